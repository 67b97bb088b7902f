/*
 * Runs the base64 encoder and decoder over string streams and compares their output with fixed
 * vectors, hand-built line breaks and the bytes that went in. The encoder can write one byte per
 * character or UTF-16LE, while the decoder is not told which form it gets. Its result has two
 * meanings: a value of zero or more is the number of bytes decoded, a negative one the number of
 * invalid characters. Small helpers hide the streams, so the tables can hold plain strings.
 */
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// The encoder reports bytes written, not characters, so the two-byte form counts double: "f"
// becomes "Zg==", which is 4 with oneByteChars and 8 without.
std::string EncodeText(const std::string& bytes, bool oneByteChars, std::int32_t lineLength) {
    std::istringstream source(bytes);
    std::ostringstream dest;
    const std::int64_t written = Base64EncodeStream(source, dest, oneByteChars, lineLength);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(written, static_cast<std::int64_t>(dest.str().size()));
    return dest.str();
}

// Hands back the bytes and the result separately, so a test can look at what was written even when
// the result is negative.
std::string Decode(const std::string& text, std::int64_t& result) {
    std::istringstream source(text);
    std::ostringstream dest;
    result = Base64DecodeStream(source, dest);
    return dest.str();
}

// Each character as a UTF-16LE code unit, as the two-byte form writes it.
std::string AsUtf16Le(const std::string& ascii) {
    std::string bytes;
    // The braces build a two-character string. Appending the literal "\0" would add nothing, since
    // it ends at its first NUL.
    for (const char c : ascii) bytes += std::string{c, '\0'};
    return bytes;
}

// Since 7 and 256 share no factor, the first 256 bytes take each value once before the pattern
// repeats; i = 37 gives 259 % 256 = 3.
std::string Bytes0To255(std::size_t length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(i * 7 % 256);
    return bytes;
}

// The text is the one-byte form, and tests derive the two-byte form from it. In the last row FB EF
// FF splits into the 6-bit values 62, 62, 63, 63, hence "++//".
struct VectorRow {
    const char* name;
    std::string bytes;
    std::string text;
};

// Test vectors of RFC 4648, section 10, plus bytes that need "+" and "/".
const VectorRow kVectors[] = {
    {"empty", "", ""},
    {"f", "f", "Zg=="},
    {"fo", "fo", "Zm8="},
    {"foo", "foo", "Zm9v"},
    {"foob", "foob", "Zm9vYg=="},
    {"fooba", "fooba", "Zm9vYmE="},
    {"foobar", "foobar", "Zm9vYmFy"},
    {"high bits", "\xFB\xEF\xFF", "++//"},
};

TEST(Base64Test, EncodesReferenceVectorsInBothCharacterForms) {
    for (const auto& row : kVectors) {
        SCOPED_TRACE(row.name);
        std::istringstream source(row.bytes);
        EXPECT_EQ(Base64EncodeToString(source), row.text);
        EXPECT_EQ(EncodeText(row.bytes, false, 0), AsUtf16Le(row.text));
    }
}

TEST(Base64Test, DecodesReferenceVectorsInBothCharacterForms) {
    for (const auto& row : kVectors) {
        SCOPED_TRACE(row.name);
        std::int64_t result = 0;
        EXPECT_EQ(Decode(row.text, result), row.bytes);
        EXPECT_EQ(result, static_cast<std::int64_t>(row.bytes.size()));
        EXPECT_EQ(Decode(AsUtf16Le(row.text), result), row.bytes);
        std::ostringstream viaString;
        // The string entry point must report the same count and write the same bytes as the stream
        // one.
        EXPECT_EQ(Base64DecodeString(row.text, viaString), static_cast<std::int64_t>(row.bytes.size()));
        EXPECT_EQ(viaString.str(), row.bytes);
    }
}

// The length is rounded down to a multiple of 4; a break goes before a group, never after the last.
TEST(Base64Test, BreaksLinesBeforeGroupsThatWouldPassTheLength) {
    struct Row {
        const char* name;
        std::int32_t lineLength;
        std::size_t expectedLineLength;  // 0: one line
    };
    const Row rows[] = {
        {"MIME length", 76, 76}, {"rounded down", 79, 76}, {"one group per line", 4, 4}, {"rounds to zero", 3, 0},
        {"zero", 0, 0},          {"negative", -8, 0},      {"exactly the text", 400, 0},
    };
    // 300 bytes are 100 groups of 3, so the text has 100 * 4 characters and no padding.
    const std::string bytes = Bytes0To255(300);  // 400 characters
    const std::string oneLine = EncodeText(bytes, true, 0);
    ASSERT_EQ(oneLine.size(), 400u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // With no breaks expected, the step is the whole text, so the loop below runs once and
        // adds no CR LF.
        const std::size_t step = row.expectedLineLength > 0 ? row.expectedLineLength : oneLine.size();
        std::string expected;
        for (std::size_t at = 0; at < oneLine.size(); at += step) {
            // The break is put in front of a slice, so none follows the last one. A length of 76
            // gives five full lines, 380 characters, then a line of 20.
            expected += (at > 0 ? "\r\n" : "") + oneLine.substr(at, step);
        }
        EXPECT_EQ(EncodeText(bytes, true, row.lineLength), expected);
        EXPECT_EQ(EncodeText(bytes, false, row.lineLength), AsUtf16Le(expected));
    }
}

TEST(Base64Test, LineBreaksAndUtf16DecodeToTheSameBytes) {
    // 1000 bytes leave one over after 333 groups, so these texts combine line breaks with a padded
    // last group.
    const std::string bytes = Bytes0To255(1000);
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"one line", EncodeText(bytes, true, 0)},
        {"CR LF every 76", EncodeText(bytes, true, 76)},
        {"UTF-16LE, CR LF every 76", EncodeText(bytes, false, 76)},
        {"trailing CR LF", EncodeText(bytes, true, 76) + "\r\n"},
    };
    // If the encoder ignored the line length, the rows would hold the same unbroken text and show
    // nothing about breaks.
    ASSERT_NE(rows[1].text.find("\r\n"), std::string::npos);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::int64_t result = 0;
        EXPECT_EQ(Decode(row.text, result), bytes);
        // A positive count shows that breaks between groups, and one at the end, are not taken for
        // invalid characters.
        EXPECT_EQ(result, static_cast<std::int64_t>(bytes.size()));
    }
}

// Decoding goes on past characters outside the alphabet; the result reports how many there were.
TEST(Base64Test, CountsInvalidCharacters) {
    struct Row {
        const char* name;
        std::string text;
        std::int64_t expected;
    };
    // CR and LF inside a group count separately, giving -2. The UTF-16 row passes its length of 8
    // because the literal contains NULs.
    const Row rows[] = {
        {"one", "Zm9v*mFy", -1},
        {"two in one group", "Zm9vY*F*", -2},
        {"space inside a line", "Zm9v YmFy", -1},
        {"line break inside a group", "Zm\r\n9v", -2},
        {"non-ASCII in UTF-16", std::string("Z\0m\0\xE9\0v\0", 8), -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::int64_t result = 0;
        const std::string bytes = Decode(row.text, result);
        EXPECT_EQ(result, row.expected);
        EXPECT_FALSE(bytes.empty());
    }
}

// The encoder never writes these; they must neither crash nor read past the end.
TEST(Base64Test, DecodesIncompleteEndsLeniently) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Six characters carry 36 bits: four bytes, with 4 bits dropped. A single leftover character
    // has 6 bits, too few for a byte, so it yields nothing, and a lone byte after UTF-16 units is
    // ignored.
    const Row rows[] = {
        {"unpadded last group", "Zm9vYg", "foob"},
        {"single character left", "Zm9vY", "foo"},
        {"odd byte after UTF-16",
         std::string("Z\0g\0"
                     "9",
                     5),
         "f"},
        {"only line breaks", "\r\n\r\n", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::int64_t result = 0;
        EXPECT_EQ(Decode(row.text, result), row.expected);
        // Leftovers are not counted as invalid, so the result stays the number of bytes written.
        EXPECT_EQ(result, static_cast<std::int64_t>(row.expected.size()));
    }
}

}  // namespace
