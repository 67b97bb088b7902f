/*
 * Covers small text helpers for trimming, replacing, parsing integers and comparing. They work on
 * bytes and treat only ASCII as having blanks or letter case, so UTF-8 text passes through
 * unharmed; several rows exist to hold that line.
 */
#include "common/text_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

TEST(TextUtils, TrimAndBlank) {
    // Trimming removes control characters as well as blanks: 0x01 and 0x1F go, while the blank
    // between the letters stays.
    EXPECT_EQ(Trim("\x01 a b \x1f\r\n"), "a b");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(Trim("\xe3\x80\x80x\xe3\x80\x80"), "\xe3\x80\x80x\xe3\x80\x80");  // U+3000 is text, not a blank
    EXPECT_TRUE(IsBlank(" \t\r\n", true));
    // The flag decides whether blanks are ignored. Without it only an empty text is blank, so a
    // single space is not.
    EXPECT_FALSE(IsBlank(" ", false));
    EXPECT_TRUE(IsBlank("", false));
    EXPECT_TRUE(HasText(" x ", true));
    EXPECT_FALSE(HasText("\t", true));
}

struct ReplaceRow {
    const char* name;
    const char* text;
    const char* oldText;
    const char* newText;
    bool caseSensitive;
    bool replaceAll;
    const char* expected;
};

TEST(TextUtils, ReplaceString) {
    // The search goes on behind the inserted text. That is why replacing "a" by "aa" in "aa" ends
    // with four letters instead of matching its own output forever. An empty old text would match
    // everywhere, so it changes nothing.
    const ReplaceRow rows[] = {
        {"first only, any case", "aXa xa", "xa", "-", false, false, "a- xa"},
        {"all, any case", "aXa xa", "xa", "-", false, true, "a- -"},
        {"case-sensitive skips other case", "aXa xa", "xa", "-", true, true, "aXa -"},
        {"replacement holding the old text", "aa", "a", "aa", false, true, "aaaa"},
        {"empty old text changes nothing", "abc", "", "x", false, true, "abc"},
        {"not found", "abc", "d", "x", false, true, "abc"},
        {"template", "id=<client_id>&s=<scope>", "<client_id>", "my id", true, true, "id=my id&s=<scope>"},
        {"UTF-8 untouched by folding", "\xc3\xa9\xc3\x89", "\xc3\x89", "E", false, true,
         "\xc3\xa9"
         "E"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReplaceString(row.text, row.oldText, row.newText, row.caseSensitive, row.replaceAll), row.expected);
    }
}

struct IntegerRow {
    const char* name;
    const char* text;
    std::optional<std::int32_t> expected;  // empty: does not parse
};

TEST(TextUtils, TryParseInteger) {
    // The sign comes before the hex prefix, so "-$10" is -16. Hex has the same upper limit as
    // decimal: "$80000000" is 2147483648 and is refused rather than wrapped to a negative number.
    // Blanks may lead but not trail.
    const IntegerRow rows[] = {
        {"decimal", "42", 42},
        {"dollar hex", "$FF", 255},
        {"0x hex, lower case", "0xff", 255},
        {"0X hex", "0X1a", 26},
        {"leading blanks and sign", " \t-12", -12},
        {"plus sign", "+7", 7},
        {"negative hex", "-$10", -16},
        {"largest", "2147483647", 2147483647},
        {"smallest", "-2147483648", INT32_MIN},
        {"one past largest", "2147483648", std::nullopt},
        {"hex past largest", "$80000000", std::nullopt},
        {"very long number", "99999999999999999999999", std::nullopt},
        {"trailing text", "12abc", std::nullopt},
        {"trailing blank", "12 ", std::nullopt},
        {"hex digit in decimal", "1f", std::nullopt},
        {"prefix alone", "$", std::nullopt},
        {"0x alone", "0x", std::nullopt},
        {"sign alone", "-", std::nullopt},
        {"empty", "", std::nullopt},
        {"fraction", "1.5", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::int32_t value = 99;
        const bool parsed = TryParseInteger(row.text, value);
        // A mismatch ends the test here, because the next comparison would otherwise dereference
        // an empty optional.
        ASSERT_EQ(parsed, row.expected.has_value());
        if (parsed) {
            EXPECT_EQ(value, *row.expected);
        }
    }
}

struct CompareRow {
    const char* name;
    const char* a;
    const char* b;
    int sign;
};

TEST(TextUtils, CompareTextAscii) {
    // Folding to upper case matters for characters between the two alphabets: "_" is 0x5F, above
    // "A" at 0x41 but below "a" at 0x61. Bytes have to compare as unsigned, since 0xC3 in a signed
    // char would be negative and sort before "z".
    const CompareRow rows[] = {
        {"upper case equals the mark", "ABC.eml", "abc.eml", 0},
        {"before the mark", "abb.eml", "abc.eml", -1},
        {"after the mark", "abd.eml", "abc.eml", 1},
        {"prefix sorts first", "abc.em", "abc.eml", -1},
        {"longer sorts after", "abc.eml1", "abc.eml", 1},
        {"letters fold to upper case, so '_' sorts after 'a'", "_", "a", 1},
        {"bytes compare unsigned", "\xc3\xa9", "z", 1},
        {"non-ASCII letters do not fold", "\xc3\x84", "\xc3\xa4", -1},
        {"empty", "", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int result = CompareTextAscii(row.a, row.b);
        // Only the sign of the result is relied on, so it is reduced to -1, 0 or 1 before the
        // comparison.
        EXPECT_EQ((result > 0) - (result < 0), row.sign);
        // SameTextAscii has to agree with a comparison result of zero on every row.
        EXPECT_EQ(SameTextAscii(row.a, row.b), row.sign == 0);
    }
}

}  // namespace
