// The container layout checked against the openssl command-line tool, so that the format is proven
// by a second implementation of SHA-512, MD5 and AES-256-CBC rather than by our own code twice.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/utf.h"
#include "crypto/quarn_aes.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kHeaderSize = kSaltSize + kBlockSize;

// Runs openssl with fixed arguments, without a shell; true when it exits with 0.
bool RunOpenssl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "openssl");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "openssl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : bytes) {
        hex += kDigits[static_cast<unsigned char>(byte) >> 4];
        hex += kDigits[static_cast<unsigned char>(byte) & 0x0F];
    }
    return hex;
}

// Written out by hand from the UTF-16 literal, independently of the program's UTF conversions.
std::string Utf16LeOf(std::u16string_view text) {
    std::string bytes;
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::string Plaintext(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>((i * 31 + 7) % 256);
    return bytes;
}

class ContainerFormatTest : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    // openssl dgst over bytes, as raw digest bytes.
    std::string Digest(const char* algorithm, const std::string& bytes) {
        m_folder.Write("digest-in", bytes);
        EXPECT_TRUE(RunOpenssl({"dgst", algorithm, "-binary", "-out", PathOf("digest-out"), PathOf("digest-in")}));
        return m_folder.Read("digest-out");
    }

    // openssl enc without padding, hex key and IV on the command line.
    std::string Cipher(const std::vector<std::string>& mode, const std::string& bytes) {
        m_folder.Write("cipher-in", bytes);
        std::vector<std::string> arguments = mode;
        arguments.insert(arguments.end(), {"-nopad", "-in", PathOf("cipher-in"), "-out", PathOf("cipher-out")});
        EXPECT_TRUE(RunOpenssl(arguments));
        return m_folder.Read("cipher-out");
    }

    postlift::test::TempFolder m_folder;
};

struct FormatRow {
    const char* name;
    std::size_t length;
    std::u16string passPhrase;
};

const FormatRow kRows[] = {
    {"two whole blocks", 32, u"pass phrase"},
    {"non-ASCII pass phrase", 48, u"\u65E5\u672C\u8A9E\u30D1\u30B9"},
    {"tail only", 5, u"pass phrase"},
    {"blocks and a tail", 37, u"pass phrase"},
    {"past one chunk, with a tail", 8192 + 16 + 7, u"pass phrase"},
};

// Bytes 24.. decipher with plain AES-256-CBC under SHA-512(salt || UTF-16LE pass phrase)[0..32) and
// the container's IV to MD5(plaintext) || plaintext; a tail of r bytes is the ciphertext XOR the
// first r bytes of AES-encrypt(last whole ciphertext block).
TEST_F(ContainerFormatTest, EncipheredContainerDeciphersWithOpenssl) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string plain = Plaintext(row.length);
        std::istringstream source(plain);
        std::ostringstream sealed;
        ASSERT_TRUE(TQuarnAES(postlift::common::Utf16ToUtf8(row.passPhrase)).EncodeStream(source, sealed));
        const std::string container = sealed.str();
        ASSERT_EQ(container.size(), kHeaderSize + kBlockSize + row.length);

        const std::string salt = container.substr(0, kSaltSize);
        const std::string iv = container.substr(kSaltSize, kBlockSize);
        const std::string key = Digest("-sha512", salt + Utf16LeOf(row.passPhrase)).substr(0, 32);
        ASSERT_EQ(key.size(), 32u);
        const std::size_t wholeLength = kBlockSize + row.length / kBlockSize * kBlockSize;
        const std::string whole = container.substr(kHeaderSize, wholeLength);
        const std::string deciphered = Cipher({"enc", "-d", "-aes-256-cbc", "-K", Hex(key), "-iv", Hex(iv)}, whole);
        EXPECT_EQ(deciphered, Digest("-md5", plain) + plain.substr(0, wholeLength - kBlockSize));

        const std::string tail = container.substr(kHeaderSize + wholeLength);
        if (tail.empty()) continue;
        const std::string mask =
            Cipher({"enc", "-e", "-aes-256-ecb", "-K", Hex(key)}, whole.substr(whole.size() - kBlockSize));
        std::string tailPlain = tail;
        for (std::size_t i = 0; i < tail.size(); ++i) tailPlain[i] = static_cast<char>(tail[i] ^ mask[i]);
        EXPECT_EQ(tailPlain, plain.substr(wholeLength - kBlockSize));
    }
}

// The other direction: a container assembled with openssl from a chosen salt and IV decodes.
TEST_F(ContainerFormatTest, ContainerMadeWithOpensslDecodes) {
    const std::u16string passPhrase = u"\u30D1\u30B9 phrase";
    const std::string salt = "\x01\x02\x03\x04\x05\x06\x07\x08";
    const std::string iv = "0123456789abcdef";
    const std::string plain = Plaintext(64);
    const std::string key = Digest("-sha512", salt + Utf16LeOf(passPhrase)).substr(0, 32);
    const std::string body =
        Cipher({"enc", "-e", "-aes-256-cbc", "-K", Hex(key), "-iv", Hex(iv)}, Digest("-md5", plain) + plain);

    std::istringstream container(salt + iv + body);
    std::stringstream decoded;
    EXPECT_EQ(TQuarnAES(postlift::common::Utf16ToUtf8(passPhrase)).DecodeStream(container, decoded), 64);
    EXPECT_EQ(decoded.str(), plain);
}

}  // namespace
