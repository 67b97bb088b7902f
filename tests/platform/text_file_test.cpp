/*
 * Checks the way from file bytes to lines: DecodeText turns bytes into UTF-8 and reports the
 * encoding found, EncodeText goes back with it, and SplitLines and SplitLineViews cut the text. A
 * byte order mark decides first; without one, valid UTF-8 counts as UTF-8 and other bytes as
 * CP932. What cannot be decoded becomes U+FFFD, the bytes EF BF BD, so the result stays valid
 * UTF-8.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "common/utf.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

using namespace std::string_literals;

namespace postlift::platform {
namespace {

struct DecodeRow {
    const char* name;
    std::string bytes;
    std::string text;
    TextEncoding encoding;
};

TEST(DecodeText, DetectsEncodingAndDecodes) {
    // Literals are split after a mark because a hex escape swallows all hex digits after it:
    // "\xBFa" would be one escape. In the surrogate row, 3D D8 00 DE holds the units D83D and
    // DE00, together U+1F600, or F0 9F 98 80 in UTF-8.
    const DecodeRow rows[] = {
        {"ascii", "key=value", "key=value", TextEncoding::Utf8},
        {"empty", "", "", TextEncoding::Utf8},
        {"utf8 without bom", "\xE6\x97\xA5\xE6\x9C\xAC", "日本", TextEncoding::Utf8},
        {"nul is data", "a\0b"s, "a\0b"s, TextEncoding::Utf8},
        {"utf8 bom removed",
         "\xEF\xBB\xBF"
         "a=1",
         "a=1", TextEncoding::Utf8Bom},
        {"utf8 bom, bad byte after it",
         "\xEF\xBB\xBF"
         "a\xFF",
         "a\xEF\xBF\xBD", TextEncoding::Utf8Bom},
        {"utf16le",
         "\xFF\xFE"
         "a\0\xE5\x65"s,
         "a日", TextEncoding::Utf16Le},
        {"utf16be",
         "\xFE\xFF"
         "\0a\x65\xE5"s,
         "a日", TextEncoding::Utf16Be},
        {"utf16le surrogate pair",
         "\xFF\xFE"
         "\x3D\xD8\x00\xDE"s,
         "\xF0\x9F\x98\x80", TextEncoding::Utf16Le},
        {"utf16le odd length",
         "\xFF\xFE"
         "a\0b"s,
         "a\xEF\xBF\xBD", TextEncoding::Utf16Le},
        {"cp932", "\x93\xFA\x96\x7B", "日本", TextEncoding::Cp932},
        {"cp932 half-width katakana", "\xB1\xB2", "ｱｲ", TextEncoding::Cp932},
        {"cp932 cut off lead byte", "\x93\xFA\x93", "日\xEF\xBF\xBD", TextEncoding::Cp932},
    };
    for (const DecodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        TextEncoding encoding = TextEncoding::Utf8;
        const std::string text = DecodeText(row.bytes, encoding);
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(encoding, row.encoding);
    }
}

TEST(DecodeText, UndecodableCp932GivesValidUtf8) {
    // Every byte value in every position: whatever iconv makes of it, no crash and valid UTF-8 out.
    std::string bytes;
    for (int first = 0x80; first <= 0xFF; ++first) {
        // These lie on and around the limits of a CP932 second byte, which runs from 40 to 7E and
        // from 80 to FC, so valid and invalid pairs are mixed.
        for (const int second : {0x00, 0x3F, 0x40, 0x7F, 0x80, 0xA0, 0xFC, 0xFF}) {
            bytes += static_cast<char>(first);
            bytes += static_cast<char>(second);
        }
    }
    TextEncoding encoding = TextEncoding::Utf8;
    const std::string text = DecodeText(bytes, encoding);
    EXPECT_EQ(encoding, TextEncoding::Cp932);
    EXPECT_TRUE(common::IsValidUtf8(text));
    // Some pairs have no character, so at least one replacement must appear.
    EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(EncodeText, RoundTripsThroughEveryEncoding) {
    const std::string text = "[日本]\r\nkey=ｱ値 x\0y"s;
    for (const TextEncoding encoding :
         {TextEncoding::Utf8Bom, TextEncoding::Utf16Le, TextEncoding::Utf16Be, TextEncoding::Cp932}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        const std::string bytes = EncodeText(text, encoding);
        // Utf8 is not among the encodings of the loop, so a result that was never set would fail
        // the comparison.
        TextEncoding detected = TextEncoding::Utf8;
        EXPECT_EQ(DecodeText(bytes, detected), text);
        EXPECT_EQ(detected, encoding);
    }
    // Without a mark to add, UTF-8 output is the text itself.
    EXPECT_EQ(EncodeText(text, TextEncoding::Utf8), text);
}

// A text that begins with U+FEFF (left by a file with two marks) keeps it: it is not read back as a mark.
TEST(EncodeText, LeadingZeroWidthNoBreakSpaceReadsBack) {
    const std::string text = "\xEF\xBB\xBF[A]\r\nk=v\r\n";
    for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Utf8Bom, TextEncoding::Utf16Le}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        TextEncoding detected = TextEncoding::Utf8;
        // Decoding removes one leading mark, so even the plain Utf8 output needs another in front
        // for this text to survive. The detected encoding may then differ from the one asked for
        // and is not compared.
        EXPECT_EQ(DecodeText(EncodeText(text, encoding), detected), text);
    }
}

TEST(EncodeText, Cp932WritesKnownBytesAndQuestionMarkForTheRest) {
    EXPECT_EQ(EncodeText("日本", TextEncoding::Cp932), "\x93\xFA\x96\x7B");
    // The four bytes are a single character without a CP932 code, so they give one question mark,
    // not four.
    EXPECT_EQ(EncodeText("a\xF0\x9F\x98\x80"
                         "b",
                         TextEncoding::Cp932),
              "a?b");
}

struct SplitRow {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

TEST(SplitLines, EndsLinesAtCrLfLfAndLoneCr) {
    // A CR directly before LF forms one end with it; elsewhere it ends a line by itself. So
    // "\r\r\n" is a lone CR and then CRLF, two empty lines, while "\n\r" is two ends with an empty
    // line between.
    const SplitRow rows[] = {
        {"empty text", "", {}},
        {"no line end", "a", {"a"}},
        {"final line end adds nothing", "a\r\n", {"a"}},
        {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"cr only file", "[s]\rk=v\r", {"[s]", "k=v"}},
        {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
        {"cr then crlf", "\r\r\n", {"", ""}},
        {"blank lines kept", "a\n\n\nb", {"a", "", "", "b"}},
        {"nul is data", "a\0b\nc"s, {"a\0b"s, "c"}},
    };
    for (const SplitRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SplitLines(row.text), row.lines);
    }
}

TEST(SplitLines, KeepsAVeryLongLineWhole) {
    const std::string longLine(3'000'000, 'x');
    const std::vector<std::string> lines = SplitLines(longLine + "\nb");
    // Stops the test here, since lines[0] must exist below.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], longLine);
}

TEST(SplitLineViews, LinesAndEndsRebuildTheText) {
    const std::string text = "a\r\nb\n\rc\r\r\nd";
    std::string rebuilt;
    // The ends are kept apart from the text, so a caller can change one line and write the others
    // back unchanged. The last line, "d", has an empty end.
    for (const TextLine& line : SplitLineViews(text)) {
        rebuilt.append(line.text).append(line.end);
    }
    EXPECT_EQ(rebuilt, text);
}

TEST(ReadTextFile, ReadsDecodesAndFailsWithoutAFile) {
    const test::TempFolder folder;
    test::WriteBytes(folder / "a.txt",
                     "\xFF\xFE"
                     "x\0"s);
    std::string text = "untouched";
    TextEncoding encoding = TextEncoding::Utf8;
    ASSERT_TRUE(ReadTextFile(folder / "a.txt", text, encoding));
    EXPECT_EQ(text, "x");
    EXPECT_EQ(encoding, TextEncoding::Utf16Le);

    text = "untouched";
    EXPECT_FALSE(ReadTextFile(folder / "missing.txt", text, encoding));
    // A folder exists but is not readable as a file; it must fail like a missing one and leave the
    // caller's text alone.
    EXPECT_FALSE(ReadTextFile(folder.Path(), text, encoding));
    EXPECT_EQ(text, "untouched");
}

}  // namespace
}  // namespace postlift::platform
