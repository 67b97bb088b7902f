#pragma once
// The string cipher: self-checking AES-256-CBC containers keyed by a pass phrase and a random salt.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>

// Container layout (no header, no length field; 40 + N bytes for N plaintext bytes, N > 0):
//   0  salt, 8 random bytes
//   8  IV, 16 random bytes
//   24 MD5 of the whole plaintext, enciphered as the first block of the CBC chain
//   40 the plaintext, continuing the same chain, unpadded: a last partial block of r bytes is XORed
//      with the first r bytes of AES-encrypt(previous ciphertext block)
// Key: the first 32 bytes of SHA-512(salt || pass phrase as UTF-16LE). Each call builds and wipes its
// own key and cipher state, so an instance keeps nothing but the pass phrase; any thread.
class TQuarnAES {
public:
    explicit TQuarnAES(std::string password) : FPassword(std::move(password)) {}
    ~TQuarnAES();  // wipes the pass phrase
    TQuarnAES(const TQuarnAES&) = delete;
    TQuarnAES& operator=(const TQuarnAES&) = delete;

    // Writes the container of the whole source (from its start, whatever its position) at
    // encodeStream's position; give an empty stream. False for an empty source or any failure, after
    // which the output may hold part of a container. Never throws.
    [[nodiscard]] bool EncodeStream(std::istream& sourceStream, std::ostream& encodeStream) const;

    // Reads a container from encodeStream's position and writes the plaintext to decodeStream (expected
    // empty), then reads all of decodeStream back for the check. Returns decodeStream's size; -1 when
    // the check block does not match (the written bytes stay); -2 when encodeStream's total size is 40
    // bytes or less. Throws std::ios_base::failure when fewer than 40 bytes follow the position or a
    // stream fails, std::runtime_error when OpenSSL fails.
    [[nodiscard]] std::int64_t DecodeStream(std::istream& encodeStream, std::iostream& decodeStream) const;

    // Enciphers a file into another (created or truncated). The written file's size; -1 when the source
    // is no regular file, names the same file as the target, or encoding fails. Never throws.
    [[nodiscard]] std::int64_t EncodeFile(const std::string& sourceFileName, const std::string& encodeFileName) const;

    // DecodeStream from a file into another (created or truncated); -3 when the source is no regular
    // file. On -1 the export file keeps the bytes that failed the check. Throws as DecodeStream, and
    // std::ios_base::failure when the export file cannot be created or is the source itself.
    [[nodiscard]] std::int64_t DecodeFile(const std::string& encodeFileName, const std::string& exportFileName) const;

    // Base64 (one line, padded) of the container of the text's UTF-16LE bytes; empty for an empty text
    // or on failure. Never throws.
    [[nodiscard]] std::string EncodeString(const std::string& sourceStr) const;

    // The deciphered text up to its first NUL character; empty on any failure. Never throws.
    [[nodiscard]] std::string DecodeString(const std::string& encodeStr) const;

private:
    std::string FPassword;
};
