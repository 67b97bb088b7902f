/*
 * Applies AES-256 in CBC to a byte stream and appends as many bytes as it was given. Update
 * gathers input in m_pending and passes each full block to ProcessPending, which moves the chain
 * value in m_previous on; how the input is cut into pieces does not change the result. Finish must
 * come last, because it handles the partial block without advancing the chain.
 */
#include "crypto/cbc_tail_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace postlift::crypto {
namespace {

AesBlock Xor(const AesBlock& a, const AesBlock& b) {
    AesBlock result{};
    std::transform(a.begin(), a.end(), b.begin(), result.begin(),
                   [](unsigned char x, unsigned char y) { return static_cast<unsigned char>(x ^ y); });
    return result;
}

}  // namespace

void CbcTailCipher::ContextFree::operator()(evp_cipher_ctx_st* context) const { EVP_CIPHER_CTX_free(context); }

// Single blocks through ECB with padding off: the chain and the tail rule are built here, not by OpenSSL.
CbcTailCipher::Context CbcTailCipher::NewBlockContext(const AesKey& key, bool encrypt) {
    Context context(EVP_CIPHER_CTX_new());
    // Padding has to be off: otherwise OpenSSL holds back a block when deciphering, and the length
    // check in Transform would fail.
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        throw std::runtime_error("AES-256 is not available");
    }
    return context;
}

AesBlock CbcTailCipher::Transform(evp_cipher_ctx_st* context, const AesBlock& block) {
    AesBlock result{};
    int length = 0;
    // One context serves many blocks, since ECB carries nothing over from one to the next.
    if (EVP_CipherUpdate(context, result.data(), &length, block.data(), static_cast<int>(block.size())) != 1 ||
        length != static_cast<int>(result.size())) {
        throw std::runtime_error("AES-256 failed");
    }
    return result;
}

CbcTailCipher::CbcTailCipher(Direction direction, const AesKey& key, const AesBlock& iv)
    : m_direction(direction),
      m_encryptor(NewBlockContext(key, true)),
      m_decryptor(direction == Direction::Decrypt ? NewBlockContext(key, false) : nullptr),
      m_previous(iv) {}

CbcTailCipher::~CbcTailCipher() {
    OPENSSL_cleanse(m_previous.data(), m_previous.size());
    // m_pending can still hold plaintext after m_pendingSize is back to 0, so the whole array is
    // wiped.
    OPENSSL_cleanse(m_pending.data(), m_pending.size());
}

void CbcTailCipher::Update(std::string_view in, std::string& out) {
    while (!in.empty()) {
        // At least 1, because a full block is processed at once. With 10 bytes waiting and 20
        // coming in, 6 complete a block and 14 wait.
        const std::size_t take = std::min(in.size(), kAesBlockSize - m_pendingSize);
        std::copy_n(in.begin(), take, m_pending.begin() + static_cast<std::ptrdiff_t>(m_pendingSize));
        m_pendingSize += take;
        in.remove_prefix(take);
        if (m_pendingSize == kAesBlockSize) ProcessPending(out);
    }
}

void CbcTailCipher::ProcessPending(std::string& out) {
    AesBlock result{};
    if (m_direction == Direction::Encrypt) {
        result = Transform(m_encryptor.get(), Xor(m_pending, m_previous));
        m_previous = result;
    } else {
        result = Xor(Transform(m_decryptor.get(), m_pending), m_previous);
        // The chain carries ciphertext in both directions: the output when enciphering, the input
        // when deciphering. It is replaced only after the XOR has used the old value.
        m_previous = m_pending;
    }
    out.append(reinterpret_cast<const char*>(result.data()), result.size());
    m_pendingSize = 0;
}

void CbcTailCipher::Finish(std::string& out) {
    if (m_pendingSize == 0) return;
    // For input shorter than one block m_previous is still the IV. XOR with the same mask undoes
    // itself, so one path serves both directions.
    const AesBlock mask = Transform(m_encryptor.get(), m_previous);
    for (std::size_t i = 0; i < m_pendingSize; ++i) out += static_cast<char>(m_pending[i] ^ mask[i]);
    m_pendingSize = 0;
}

}  // namespace postlift::crypto
