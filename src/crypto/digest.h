#pragma once
// MD5 and SHA-512 through OpenSSL's EVP interface. Library failures throw std::runtime_error.

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

struct evp_md_ctx_st;

namespace postlift::crypto {

inline constexpr std::size_t kMd5Size = 16;
inline constexpr std::size_t kSha512Size = 64;
using Md5Digest = std::array<unsigned char, kMd5Size>;
using Sha512Digest = std::array<unsigned char, kSha512Size>;

// An MD5 computation fed in pieces, for data read in chunks.
class Md5Hasher {
public:
    Md5Hasher();
    void Update(std::string_view bytes);
    [[nodiscard]] Md5Digest Finish();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextFree> m_context;
};

[[nodiscard]] Md5Digest Md5Of(std::string_view bytes);

// The caller wipes the result when it is key material.
[[nodiscard]] Sha512Digest Sha512Of(std::string_view bytes);

// A digest or block as char bytes, for streams and strings.
template <std::size_t N>
[[nodiscard]] std::string_view AsChars(const std::array<unsigned char, N>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), N};
}

}  // namespace postlift::crypto
