/*
 * Computes MD5 in pieces or in one call, and SHA-512 in one call. An Md5Hasher takes input from
 * construction on, and Finish ends its use, because nothing here initialises the context again.
 */
#include "crypto/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace postlift::crypto {

void Md5Hasher::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Md5Hasher::Md5Hasher() : m_context(EVP_MD_CTX_new()) {
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_md5(), nullptr) != 1) {
        throw std::runtime_error("MD5 is not available");
    }
}

void Md5Hasher::Update(std::string_view bytes) {
    if (EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()) != 1) throw std::runtime_error("MD5 failed");
}

Md5Digest Md5Hasher::Finish() {
    Md5Digest digest{};
    unsigned int length = 0;
    // The final call writes straight into the array, and the length check makes sure that it was
    // filled completely.
    if (EVP_DigestFinal_ex(m_context.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("MD5 failed");
    }
    return digest;
}

Md5Digest Md5Of(std::string_view bytes) {
    Md5Hasher hasher;
    hasher.Update(bytes);
    return hasher.Finish();
}

Sha512Digest Sha512Of(std::string_view bytes) {
    Sha512Digest digest{};
    unsigned int length = 0;
    // The one-shot call needs no context object here, unlike the hasher above.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha512(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-512 failed");
    }
    return digest;
}

}  // namespace postlift::crypto
