/*
 * Enciphers and deciphers streams; the file and string methods only wrap the two stream methods.
 * Encoding reads its source twice, first for the MD5 and then for the ciphertext, because the
 * digest stands ahead of the data in the container; the source must therefore be able to seek.
 * Decoding writes the plaintext out first and only then hashes what was written, so output exists
 * before the check has passed. One cipher object carries the CBC chain from the check block into
 * the data, which fixes the order of the calls on it.
 */
#include "crypto/quarn_aes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/utf.h"
#include "crypto/base64.h"
#include "crypto/cbc_tail_cipher.h"
#include "crypto/digest.h"
#include "crypto/random_source.h"
#include "crypto/scoped_cleanse.h"
#include "crypto/stream_io.h"
#include "crypto/utf16le.h"

namespace {

namespace crypto = postlift::crypto;
namespace fs = std::filesystem;
using crypto::AesBlock;
using crypto::CbcTailCipher;

constexpr std::size_t kSaltSize = 8;
// Salt 8, IV 16 and check block 16: a container of this size has no plaintext, so a valid one is
// at least a byte longer.
constexpr std::int64_t kEmptyContainerSize = kSaltSize + crypto::kAesBlockSize + crypto::kMd5Size;  // 40
using Salt = std::array<unsigned char, kSaltSize>;

// The first 32 bytes of SHA-512(salt || pass phrase as UTF-16LE). Every intermediate copy is wiped.
crypto::AesKey DeriveKey(const Salt& salt, const std::string& password) {
    std::string passBytes = crypto::ToUtf16LeBytes(password);
    // Each guard is declared after its buffer, so it is destroyed first and wipes memory that is
    // still allocated.
    const crypto::ScopedCleanse passGuard(passBytes.data(), passBytes.size());
    std::string input;
    // With the full size reserved, the appends cannot reallocate and leave an unwiped copy of the
    // pass phrase in freed memory; the guard below also needs the final address.
    input.reserve(salt.size() + passBytes.size());
    input.append(crypto::AsChars(salt)).append(passBytes);
    const crypto::ScopedCleanse inputGuard(input.data(), input.size());
    crypto::Sha512Digest digest = crypto::Sha512Of(input);
    const crypto::ScopedCleanse digestGuard(digest.data(), digest.size());
    crypto::AesKey key{};
    std::copy_n(digest.begin(), key.size(), key.begin());
    return key;
}

// The key lives only until OpenSSL's contexts hold it; they wipe their copies when freed.
CbcTailCipher MakeCipher(CbcTailCipher::Direction direction, const Salt& salt, const std::string& password,
                         const AesBlock& iv) {
    crypto::AesKey key = DeriveKey(salt, password);
    const crypto::ScopedCleanse keyGuard(key.data(), key.size());
    return CbcTailCipher(direction, key, iv);
}

// MD5 of the whole stream from its start; size receives the number of bytes read.
crypto::Md5Digest DigestWholeStream(std::istream& stream, std::int64_t& size) {
    crypto::RewindForReading(stream);
    crypto::Md5Hasher hasher;
    std::string chunk;
    size = 0;
    // Only a short chunk ends the loop, so a stream of 16384 bytes takes three reads: two full
    // ones and an empty one.
    do {
        crypto::ReadUpTo(stream, crypto::kChunkSize, chunk);
        hasher.Update(chunk);
        size += static_cast<std::int64_t>(chunk.size());
    } while (chunk.size() == crypto::kChunkSize);
    return hasher.Finish();
}

// Runs the rest of source through the chain into dest. Chunks are whole blocks, so the tail rule
// applies at the very end only.
void CipherRest(std::istream& source, CbcTailCipher& cipher, std::ostream& dest) {
    std::string chunk;
    std::string out;
    do {
        // Reading goes on from the current position: EncodeStream has rewound its source,
        // DecodeStream stands just behind the check block.
        crypto::ReadUpTo(source, crypto::kChunkSize, chunk);
        out.clear();
        cipher.Update(chunk, out);
        crypto::WriteAll(dest, out);
    } while (chunk.size() == crypto::kChunkSize);
    out.clear();
    cipher.Finish(out);
    crypto::WriteAll(dest, out);
}

// Plaintext bytes as UTF-16LE text up to the first NUL unit. The appended NUL unit ends the text and
// completes an odd last byte as a unit with a zero high byte.
std::string TextUpToNul(std::string bytes) {
    // Bytes 41 00 42 become 41 00 42 00 00: the units are 0041 and 0042, and the single zero left
    // over is ignored.
    bytes.append(2, '\0');
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit =
            static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == u'\0') break;
        units += unit;
    }
    return postlift::common::Utf16ToUtf8(units);
}

}  // namespace

TQuarnAES::~TQuarnAES() { OPENSSL_cleanse(FPassword.data(), FPassword.size()); }

bool TQuarnAES::EncodeStream(std::istream& sourceStream, std::ostream& encodeStream) const {
    try {
        // Refused before anything is written; DecodeStream would turn down the resulting 40-byte
        // container anyway.
        if (crypto::StreamSize(sourceStream) == 0) return false;
        std::int64_t size = 0;
        const crypto::Md5Digest digest = DigestWholeStream(sourceStream, size);
        Salt salt{};
        AesBlock iv{};
        // A new salt and IV for each call make two containers of the same text differ, and the
        // salt changes the key as well.
        crypto::FillRandom(salt);
        crypto::FillRandom(iv);
        CbcTailCipher cipher = MakeCipher(CbcTailCipher::Direction::Encrypt, salt, FPassword, iv);
        crypto::WriteAll(encodeStream, crypto::AsChars(salt));
        crypto::WriteAll(encodeStream, crypto::AsChars(iv));
        std::string checkBlock;
        // This has to be the cipher's first input: DecodeStream deciphers the check block before
        // the data, and each CBC block depends on the one before it.
        cipher.Update(crypto::AsChars(digest), checkBlock);
        crypto::WriteAll(encodeStream, checkBlock);
        // The digest pass left the source at its end.
        crypto::RewindForReading(sourceStream);
        CipherRest(sourceStream, cipher, encodeStream);
        // Flushing here lets a write that fails late in the stream's buffer still count as a
        // failure.
        return static_cast<bool>(encodeStream.flush());
    } catch (...) {
        return false;
    }
}

std::int64_t TQuarnAES::DecodeStream(std::istream& encodeStream, std::iostream& decodeStream) const {
    if (crypto::StreamSize(encodeStream) <= kEmptyContainerSize) return -2;
    Salt salt{};
    AesBlock iv{};
    AesBlock checkBlock{};
    crypto::ReadExact(encodeStream, salt);
    crypto::ReadExact(encodeStream, iv);
    CbcTailCipher cipher = MakeCipher(CbcTailCipher::Direction::Decrypt, salt, FPassword, iv);
    crypto::ReadExact(encodeStream, checkBlock);
    std::string expected;
    // Update has to yield the whole 16-byte digest here, before any data follows, as expected is
    // compared in full below.
    cipher.Update(crypto::AsChars(checkBlock), expected);
    CipherRest(encodeStream, cipher, decodeStream);
    // The plaintext must have left the write buffer without error before it is read back.
    if (!decodeStream.flush()) throw std::ios_base::failure("plaintext could not be written");
    std::int64_t size = 0;
    // The digest covers decodeStream from its very start, so bytes it held beforehand would be
    // hashed too and the check would fail.
    const crypto::Md5Digest actual = DigestWholeStream(decodeStream, size);
    return crypto::AsChars(actual) == expected ? size : -1;
}

std::int64_t TQuarnAES::EncodeFile(const std::string& sourceFileName, const std::string& encodeFileName) const {
    try {
        // With an error_code these queries return false instead of throwing, so a target that does
        // not exist yet simply counts as a different file.
        std::error_code ec;
        // Truncating the target first would destroy a source that is the same file.
        if (!fs::is_regular_file(sourceFileName, ec) || fs::equivalent(sourceFileName, encodeFileName, ec)) return -1;
        std::ifstream source(sourceFileName, std::ios::binary);
        if (!source) return -1;
        // Opening truncates the target, and nothing here removes it when a later step fails.
        std::ofstream target(encodeFileName, std::ios::binary | std::ios::trunc);
        if (!target || !EncodeStream(source, target)) return -1;
        // The position is taken before closing, since a closed file stream reports -1; the file
        // started empty, so position and size agree.
        const std::streampos size = target.tellp();
        target.close();
        // Closing may write the last bytes, so the stream's state is tested once more afterwards.
        return target ? static_cast<std::int64_t>(size) : -1;
    } catch (...) {
        return -1;
    }
}

std::int64_t TQuarnAES::DecodeFile(const std::string& encodeFileName, const std::string& exportFileName) const {
    std::error_code ec;
    if (!fs::is_regular_file(encodeFileName, ec)) return -3;
    // Checked before the export file is opened, because truncation would destroy the container
    // about to be read.
    if (fs::equivalent(encodeFileName, exportFileName, ec)) {
        throw std::ios_base::failure("the export file is the enciphered file");
    }
    std::ifstream source(encodeFileName, std::ios::binary);
    if (!source) throw std::ios_base::failure("the enciphered file cannot be opened");
    // Opened for reading as well as writing, because DecodeStream reads the plaintext back for its
    // check.
    std::fstream target(exportFileName, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    if (!target) throw std::ios_base::failure("the export file cannot be created");
    return DecodeStream(source, target);
}

std::string TQuarnAES::EncodeString(const std::string& sourceStr) const {
    try {
        // An empty text gives an empty source, which EncodeStream refuses, so the result is empty
        // too.
        std::istringstream source(crypto::ToUtf16LeBytes(sourceStr));
        std::stringstream container;
        if (!EncodeStream(source, container)) return {};
        return Base64EncodeToString(container);
    } catch (...) {
        return {};
    }
}

std::string TQuarnAES::DecodeString(const std::string& encodeStr) const {
    try {
        std::stringstream container;
        (void)Base64DecodeString(encodeStr, container);  // invalid characters are left to the check block
        std::stringstream plain;
        // A wrong pass phrase or damaged text shows up here as -1, and one too short as -2; the
        // unverified plaintext is dropped with the local stream.
        if (DecodeStream(container, plain) < 0) return {};
        return TextUpToNul(std::move(plain).str());
    } catch (...) {
        return {};
    }
}
