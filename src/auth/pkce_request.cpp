#include "auth/pkce_request.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "crypto/random_source.h"
#include "crypto/scoped_cleanse.h"

namespace postlift::auth {
namespace {

constexpr std::size_t kVerifierBytes = 32;  // 43 characters once encoded (RFC 7636 section 4.1)
constexpr std::int32_t kStateLength = 32;

// Base64url without padding (RFC 7636 appendix A).
[[nodiscard]] std::string Base64Url(const unsigned char* bytes, std::size_t size) {
    // Four characters per started group of three bytes: 32 bytes give 44, and 43 once the single
    // "=" is dropped. The NUL that EVP_EncodeBlock appends lands on the string's own terminator.
    std::string text(4 * ((size + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

// The S256 challenge of a verifier; empty when the digest fails.
[[nodiscard]] std::string CodeChallenge(const std::string& verifier) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
    return Base64Url(digest.data(), length);
}

}  // namespace

PkceRequest::~PkceRequest() { OPENSSL_cleanse(verifier.data(), verifier.size()); }

bool MakePkceRequest(PkceRequest& request) {
    std::array<unsigned char, kVerifierBytes> randomBytes{};
    const crypto::ScopedCleanse wipeRandom(randomBytes.data(), randomBytes.size());
    try {
        crypto::FillRandom(randomBytes);
    } catch (const std::runtime_error&) {
        // Nothing has been written yet, so the request keeps its former values.
        return false;
    }
    // The old verifier is wiped before the assignment, which could release its buffer with the
    // text still in it.
    OPENSSL_cleanse(request.verifier.data(), request.verifier.size());
    request.verifier = Base64Url(randomBytes.data(), randomBytes.size());
    request.challenge = CodeChallenge(request.verifier);
    request.state = ::RandomAlnumString(kStateLength);
    return !request.challenge.empty() && !request.state.empty();
}

bool StateMatches(const PkceRequest& request, const std::string& state) {
    return state.size() == request.state.size() && CRYPTO_memcmp(state.data(), request.state.data(), state.size()) == 0;
}

}  // namespace postlift::auth
