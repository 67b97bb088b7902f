/*
 * Exercises TQuarnAES through its stream, file and string calls, mostly by enciphering, optionally
 * damaging the container, and deciphering again. Decoding returns the plaintext length, or -1 when
 * the check fails, -2 when the container is too short and -3 when the input file cannot be used.
 * The plaintext is written out before the check is decided, so a caller must look at the result
 * before using the output. The string calls report failure as empty text instead.
 */
#include "crypto/quarn_aes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

// Salt of 8 bytes, IV of 16 and enciphered check block of 16. The plaintext then adds exactly its
// own length, because the tail is not padded.
constexpr std::size_t kEmptyContainerSize = 40;
// Ends in non-ASCII characters, so the tests also cover the phrase's conversion to UTF-16 before
// the key is derived.
const std::string kPassPhrase = "correct horse \xE3\x83\x90\xE3\x83\x83\xE3\x83\x86\xE3\x83\xAA\xE3\x83\xBC";

std::string SomeBytes(std::size_t length) {
    // Seeding with the length makes the bytes repeatable: equal lengths give equal content on each
    // run.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(length));
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string Encode(const TQuarnAES& cipher, const std::string& plain) {
    std::istringstream source(plain);
    std::ostringstream container;
    EXPECT_TRUE(cipher.EncodeStream(source, container));
    return container.str();
}

std::int64_t Decode(const TQuarnAES& cipher, const std::string& container, std::string& plain) {
    std::istringstream source(container);
    std::stringstream output;
    const std::int64_t result = cipher.DecodeStream(source, output);
    // Copied whatever the result is, so tests can inspect what a failed decoding left behind.
    plain = output.str();
    return result;
}

TEST(QuarnAesStreamTest, RoundTripsAnyLengthIntoFortyBytesMore) {
    struct Row {
        std::string name;
        std::size_t length;
    };
    // The fixed lengths lie on and beside the 16-byte block and 8192-byte chunk limits, where the
    // handling of the tail changes.
    std::vector<Row> rows = {
        {"one byte", 1},
        {"short of a block", 15},
        {"one block", 16},
        {"block and a byte", 17},
        {"short of a chunk", 8191},
        {"one chunk", 8192},
        {"chunk and a byte", 8193},
        {"chunks and a tail", 3 * 8192 + 9},
    };
    // Default-constructed, so it starts from the same seed on each run. The chosen length goes
    // into the row name, so a failure tells which one to repeat.
    std::mt19937 generator;
    // Starts at 1 because an empty source is refused.
    std::uniform_int_distribution<std::size_t> anyLength(1, 70000);
    for (int i = 0; i < 3; ++i) {
        const std::size_t length = anyLength(generator);
        rows.push_back({"random length " + std::to_string(length), length});
    }
    const TQuarnAES cipher(kPassPhrase);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string plain = SomeBytes(row.length);
        const std::string container = Encode(cipher, plain);
        EXPECT_EQ(container.size(), kEmptyContainerSize + row.length);
        std::string decoded;
        EXPECT_EQ(Decode(cipher, container, decoded), static_cast<std::int64_t>(row.length));
        EXPECT_EQ(decoded, plain);
    }
}

TEST(QuarnAesStreamTest, EachEncodingDrawsNewSaltAndIv) {
    const TQuarnAES cipher(kPassPhrase);
    const std::string plain = SomeBytes(50);
    const std::string first = Encode(cipher, plain);
    const std::string second = Encode(cipher, plain);
    // The salt is bytes 0 to 7 and the IV bytes 8 to 23. If both were reused, equal plaintexts
    // would give equal containers.
    EXPECT_NE(first.substr(0, 8), second.substr(0, 8));
    EXPECT_NE(first.substr(8, 16), second.substr(8, 16));
    std::string decoded;
    EXPECT_EQ(Decode(cipher, second, decoded), 50);
    EXPECT_EQ(decoded, plain);
}

TEST(QuarnAesStreamTest, EmptySourceIsNotEnciphered) {
    const TQuarnAES cipher(kPassPhrase);
    std::istringstream source("");
    std::ostringstream container;
    EXPECT_FALSE(cipher.EncodeStream(source, container));
    // Not even the salt and IV may be written when the call returns false.
    EXPECT_TRUE(container.str().empty());
}

TEST(QuarnAesStreamTest, WrongPassPhraseFailsTheCheck) {
    const std::string container = Encode(TQuarnAES(kPassPhrase), "secret");
    std::string decoded;
    // One trailing space is enough to change the key, so the phrase must not be trimmed.
    EXPECT_EQ(Decode(TQuarnAES(kPassPhrase + " "), container, decoded), -1);
    EXPECT_EQ(Decode(TQuarnAES(""), container, decoded), -1);
}

// The source is enciphered from its start; the container is read from the input's position.
TEST(QuarnAesStreamTest, StreamPositions) {
    const TQuarnAES cipher(kPassPhrase);
    std::istringstream source("0123456789");
    // The encoder rewinds: all ten characters come back below although the source stood at the
    // fifth.
    source.seekg(4);
    std::ostringstream container;
    ASSERT_TRUE(cipher.EncodeStream(source, container));

    std::istringstream prefixed("junk" + container.str());
    prefixed.seekg(4);
    std::stringstream plain;
    EXPECT_EQ(cipher.DecodeStream(prefixed, plain), 10);
    EXPECT_EQ(plain.str(), "0123456789");

    std::istringstream misplaced(container.str());
    // The container has 50 bytes, so reading starts at offset 11 with 39 left, one short of salt,
    // IV and check block. That throws, whereas a stream of 40 bytes or fewer in total returns -2.
    misplaced.seekg(static_cast<std::streamoff>(container.str().size() - 39));
    std::stringstream unused;
    EXPECT_THROW((void)cipher.DecodeStream(misplaced, unused), std::ios_base::failure);
}

class QuarnAesTamperTest : public ::testing::Test {
protected:
    const TQuarnAES m_cipher{kPassPhrase};
    const std::string m_plain = SomeBytes(37);  // two blocks and a tail
    // Members are initialised in declaration order, so this one must stay below the cipher and the
    // plaintext it uses.
    const std::string m_container = Encode(m_cipher, m_plain);
};

// Salt and IV change the key or the first block; every later byte the check block or the plaintext.
TEST_F(QuarnAesTamperTest, AnyChangedByteFailsTheCheck) {
    // The 77 offsets cover the salt (0 to 7), IV (8 to 23), check block (24 to 39), two whole
    // blocks (40 to 71) and the tail (72 to 76).
    for (std::size_t offset = 0; offset < m_container.size(); ++offset) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        std::string tampered = m_container;
        // Flipping a bit is sure to change the byte; storing a fixed value could match what was
        // already there.
        tampered[offset] = static_cast<char>(tampered[offset] ^ 0x01);
        std::string decoded;
        EXPECT_EQ(Decode(m_cipher, tampered, decoded), -1);
    }
}

TEST_F(QuarnAesTamperTest, ContainersOfFortyBytesOrLessAreRejected) {
    std::string decoded;
    // Forty bytes would mean an empty plaintext, which the encoder does not produce.
    EXPECT_EQ(Decode(m_cipher, m_container.substr(0, kEmptyContainerSize), decoded), -2);
    EXPECT_EQ(Decode(m_cipher, "", decoded), -2);
    EXPECT_TRUE(decoded.empty());
}

// The container has no length field, so a cut or an addition shows up only because the MD5 of the
// deciphered bytes no longer matches the check block.
TEST_F(QuarnAesTamperTest, ShortenedOrExtendedContainersFailTheCheck) {
    std::string decoded;
    EXPECT_EQ(Decode(m_cipher, m_container.substr(0, kEmptyContainerSize + 1), decoded), -1);
    EXPECT_EQ(decoded.size(), 1u);  // deciphered, then compared
    EXPECT_EQ(Decode(m_cipher, m_container.substr(0, m_container.size() - 1), decoded), -1);
    EXPECT_EQ(Decode(m_cipher, m_container + "x", decoded), -1);
}

class QuarnAesFileTest : public ::testing::Test {
protected:
    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    postlift::test::TempFolder m_folder;
    const TQuarnAES m_cipher{kPassPhrase};
};

TEST_F(QuarnAesFileTest, RoundTripThroughFiles) {
    const std::string plain = SomeBytes(20000);
    m_folder.Write("plain.bin", plain);
    m_folder.Write("out.bin", SomeBytes(30000));  // longer old content must not survive
    EXPECT_EQ(m_cipher.EncodeFile(PathOf("plain.bin"), PathOf("sealed.bin")), 20040);
    EXPECT_EQ(std::filesystem::file_size(PathOf("sealed.bin")), 20040u);
    EXPECT_EQ(m_cipher.DecodeFile(PathOf("sealed.bin"), PathOf("out.bin")), 20000);
    EXPECT_EQ(m_folder.Read("out.bin"), plain);
}

// The 9 bytes of "some text" make a container of 49. With the wrong phrase the output file still
// receives 9 bytes, so after -1 the caller has to discard it.
TEST_F(QuarnAesFileTest, FailedCheckKeepsTheDecipheredBytes) {
    m_folder.Write("plain.bin", "some text");
    ASSERT_EQ(m_cipher.EncodeFile(PathOf("plain.bin"), PathOf("sealed.bin")), 49);
    EXPECT_EQ(TQuarnAES("other").DecodeFile(PathOf("sealed.bin"), PathOf("out.bin")), -1);
    EXPECT_EQ(m_folder.Read("out.bin").size(), 9u);
}

TEST_F(QuarnAesFileTest, MissingOrUnusableFiles) {
    m_folder.Write("plain.bin", "keep me");
    m_folder.Write("empty.bin", "");
    EXPECT_EQ(m_cipher.DecodeFile(PathOf("missing.bin"), PathOf("out.bin")), -3);
    // A folder given as input is reported like a missing file.
    EXPECT_EQ(m_cipher.DecodeFile(m_folder.Path().string(), PathOf("out.bin")), -3);
    EXPECT_EQ(m_cipher.EncodeFile(PathOf("missing.bin"), PathOf("sealed.bin")), -1);
    // EncodeFile uses -1 for each failure here, including an empty source, for which EncodeStream
    // returns false.
    EXPECT_EQ(m_cipher.EncodeFile(PathOf("empty.bin"), PathOf("sealed.bin")), -1);
    EXPECT_EQ(m_cipher.EncodeFile(PathOf("plain.bin"), PathOf("no-such-folder/sealed.bin")), -1);
    // Enciphering a file onto itself would truncate the source before reading it.
    EXPECT_EQ(m_cipher.EncodeFile(PathOf("plain.bin"), PathOf("plain.bin")), -1);
    EXPECT_EQ(m_folder.Read("plain.bin"), "keep me");
}

TEST(QuarnAesStringTest, RoundTripsText) {
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"ASCII", "p@ssw0rd"},
        {"Japanese", "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89"},
        {"outside the BMP", "key \xF0\x9F\x94\x91"},
        {"long token", std::string(3000, 'x')},
    };
    const TQuarnAES cipher(kPassPhrase);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cipher.DecodeString(cipher.EncodeString(row.text)), row.text);
    }
}

// UTF-16LE containers of 40 + 2L bytes, in base64 with padding.
TEST(QuarnAesStringTest, TextLengthsGiveContainerLengths) {
    const TQuarnAES cipher(kPassPhrase);
    // One UTF-16 unit makes 42 bytes, or 14 base64 groups of 4 characters. Ten units make 60
    // bytes, or 20 groups.
    EXPECT_EQ(cipher.EncodeString("a").size(), 56u);
    EXPECT_EQ(cipher.EncodeString("0123456789").size(), 80u);
    EXPECT_EQ(cipher.EncodeString("\xE6\x97\xA5").size(), 56u);  // one UTF-16 unit
    // An empty text stays empty, so from DecodeString alone an empty value and a failure look the
    // same.
    EXPECT_EQ(cipher.EncodeString(""), "");
}

TEST(QuarnAesStringTest, FailuresGiveEmptyText) {
    const TQuarnAES cipher(kPassPhrase);
    const std::string encoded = cipher.EncodeString("value");
    EXPECT_EQ(cipher.DecodeString(""), "");
    EXPECT_EQ(cipher.DecodeString("not base64 at all!"), "");
    // Cutting four characters removes a whole group, so the rest is still well-formed base64. The
    // container shrinks from 50 bytes to 48, and the check has to catch it.
    EXPECT_EQ(cipher.DecodeString(encoded.substr(0, encoded.size() - 4)), "");
    EXPECT_EQ(TQuarnAES("other").DecodeString(encoded), "");
}

TEST(QuarnAesStringTest, DecodingStopsAtNul) {
    const TQuarnAES cipher(kPassPhrase);
    // The explicit length keeps the part after the NUL in the input. Data that may contain NULs
    // needs the stream or file calls, which return it whole.
    EXPECT_EQ(cipher.DecodeString(cipher.EncodeString(std::string("ab\0cd", 5))), "ab");
}

}  // namespace
