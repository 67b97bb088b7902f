#pragma once
// AES-256 in CBC mode without padding, whose output is exactly as long as its input.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;

namespace postlift::crypto {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAesKeySize = 32;
using AesBlock = std::array<unsigned char, kAesBlockSize>;
using AesKey = std::array<unsigned char, kAesKeySize>;

// One CBC chain over a byte stream fed in pieces. Full blocks follow CBC; a last partial block of r
// bytes is XORed with the first r bytes of AES-encrypt(previous ciphertext block), in both directions.
// Library failures throw std::runtime_error.
class CbcTailCipher {
public:
    enum class Direction { Encrypt, Decrypt };

    // The key is copied into OpenSSL's context only; the caller wipes its own copy.
    CbcTailCipher(Direction direction, const AesKey& key, const AesBlock& iv);
    ~CbcTailCipher();
    CbcTailCipher(const CbcTailCipher&) = delete;
    CbcTailCipher& operator=(const CbcTailCipher&) = delete;

    // Appends the result of every block completed by in to out; a partial block waits for more input.
    void Update(std::string_view in, std::string& out);

    // Appends the result of the waiting partial block (the tail), if any. Call once, at the end.
    void Finish(std::string& out);

private:
    struct ContextFree {
        void operator()(evp_cipher_ctx_st* context) const;
    };
    using Context = std::unique_ptr<evp_cipher_ctx_st, ContextFree>;

    static Context NewBlockContext(const AesKey& key, bool encrypt);
    static AesBlock Transform(evp_cipher_ctx_st* context, const AesBlock& block);
    void ProcessPending(std::string& out);

    Direction m_direction;
    Context m_encryptor;
    Context m_decryptor;  // only when deciphering: the tail always uses the encrypting direction
    AesBlock m_previous{};
    AesBlock m_pending{};
    std::size_t m_pendingSize = 0;
};

}  // namespace postlift::crypto
