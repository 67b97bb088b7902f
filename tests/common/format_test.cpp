/*
 * Checks the display text for sizes, counts and short dates. The size rows sit on both sides of
 * each unit's threshold, where rounding and the choice of unit are easiest to get wrong. The digit
 * separator comes from the global C++ locale, so the tests that change it use a fixture that puts
 * the old locale back. The date tests show how the distance from a base day selects one of three
 * patterns.
 */
#include "common/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <locale>
#include <string>

namespace {

struct SizeRow {
    const char* name;
    bool useMB;
    bool useGB;
    bool noSpace;
    std::int64_t size;
    const char* expected;
};

TEST(Format, FormatSize) {
    // A unit changes only once its limit is exceeded, and KB round up: 1,025 bytes give 2 KB. MB
    // divide by 1,024,000 but add one only if the size is not a multiple of 1,024. So 1,536,000,
    // which is 1,500 times 1,024, stays at 1 MB, while 2,048,001 leaves 1 over and becomes 3 MB.
    // GB work alike, with 1,024,000,000 and a remainder modulo 1,024,000.
    const SizeRow rows[] = {
        {"zero", true, false, false, 0, "0 B"},
        {"1024 is still bytes, not grouped", true, false, false, 1'024, "1024 B"},
        {"one byte more rounds up to 2 KB", true, false, false, 1'025, "2 KB"},
        {"1,024,000 is still KB", true, false, false, 1'024'000, "1,000 KB"},
        {"one byte more is 2 MB", true, false, false, 1'024'001, "2 MB"},
        {"MB rounds up on the remainder modulo 1,024", true, false, false, 1'536'000, "1 MB"},
        {"2,048,001", true, false, false, 2'048'001, "3 MB"},
        {"without MB", false, false, false, 1'500'000, "1,465 KB"},
        {"GB without MB skips to KB", false, true, false, 1'500'000, "1,465 KB"},
        {"1,024,000,000 is still MB", true, true, false, 1'024'000'000, "1,000 MB"},
        {"one byte more is 2 GB", true, true, false, 1'024'000'001, "2 GB"},
        {"GB rounds up on the remainder modulo 1,024,000", true, true, false, 5'000'000'000, "5 GB"},
        {"GB, exact multiple of 1,024,000", true, true, false, 2'048'000'000 + 1'024'000, "2 GB"},
        {"no space", true, false, true, 1'025, "2KB"},
        {"no space, bytes", false, false, true, 7, "7B"},
        {"largest", true, true, false, std::numeric_limits<std::int64_t>::max(), "9,007,199,255 GB"},
        {"negative is empty", true, true, false, -1, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatSize(row.useMB, row.useGB, row.noSpace, row.size), row.expected);
    }
}

TEST(Format, FormatCount) {
    // The sign must not count as a digit, or -100 would gain a separator. The smallest value is
    // included because its positive counterpart does not fit in 64 bits.
    const struct {
        std::int64_t value;
        const char* expected;
    } rows[] = {
        {0, "0"},
        {999, "999"},
        {1'000, "1,000"},
        {1'234'567, "1,234,567"},
        {-1'234, "-1,234"},
        {-100, "-100"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(FormatCount(row.value), row.expected);
    }
}

// Installs a global locale whose numbers use the given separator and grouping, for one test.
class GlobalNumpunct : public ::testing::Test {
protected:
    struct Punct : std::numpunct<char> {
        Punct(char separator, std::string grouping) : m_separator(separator), m_grouping(std::move(grouping)) {}
        char do_thousands_sep() const override { return m_separator; }
        std::string do_grouping() const override { return m_grouping; }
        char m_separator;
        std::string m_grouping;
    };

    void Install(char separator, std::string grouping) {
        // The locale takes ownership of the facet, which is created with a reference count of
        // zero, so it must not be deleted here.
        std::locale::global(std::locale(std::locale::classic(), new Punct(separator, std::move(grouping))));
    }
    void TearDown() override { std::locale::global(m_saved); }

private:
    // Captured when the fixture is constructed, before a test can call Install.
    std::locale m_saved = std::locale();
};

TEST_F(GlobalNumpunct, SeparatorComesFromTheGlobalLocale) {
    // "\3" is a byte with the value 3, meaning groups of three digits; the character '3' would
    // mean groups of 51.
    Install('.', "\3");
    EXPECT_EQ(FormatCount(1'234'567), "1.234.567");
    EXPECT_EQ(FormatSize(true, false, false, 1'500'000'000), "1.465 MB");
}

TEST_F(GlobalNumpunct, LocaleWithoutGroupingFallsBackToComma) {
    // With no grouping the locale's own separator is dropped too, so the result has commas, not
    // points.
    Install('.', "");
    EXPECT_EQ(FormatCount(1'234'567), "1,234,567");
}

TEST_F(GlobalNumpunct, NonAsciiSeparatorByteFallsBackToComma) {
    // 0xE2 starts a multi-byte UTF-8 character. Inserted alone it would make the text ill-formed.
    Install('\xe2', "\3");
    EXPECT_EQ(FormatCount(1'234), "1,234");
}

struct DateRow {
    const char* name;
    bool blankZero;
    TDateTime date;
    const char* expected;
};

TEST(Format, FormatShortDateTime) {
    const TDateTime base = EncodeDateTime(2024, 5, 10, 15, 0, 0, 0);
    // The calendar day decides, not the time elapsed: 23:59 on the 9th is only about 15 hours
    // before the base, yet it takes the second pattern. Another year takes the last one. With
    // blankZero set, zero and negative dates give an empty text.
    const DateRow rows[] = {
        {"same day", false, EncodeDateTime(2024, 5, 10, 9, 5, 0, 0), "9:05"},
        {"same day, midnight", false, EncodeDateTime(2024, 5, 10, 0, 0, 0, 0), "0:00"},
        {"day before", false, EncodeDateTime(2024, 5, 9, 23, 59, 0, 0), "5/09 23:59"},
        {"same year", false, EncodeDateTime(2024, 1, 2, 8, 7, 0, 0), "1/02 08:07"},
        {"other year", false, EncodeDateTime(2023, 12, 31, 23, 59, 0, 0), "2023/12/31 23:59"},
        {"zero blanked", true, 0, ""},
        {"negative blanked", true, -1.5, ""},
        {"zero formatted like any date", false, 0, "1899/12/30 00:00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatShortDateTime(row.blankZero, "h:nn", "m/dd hh:nn", row.date, base, "yyyy/mm/dd hh:nn"),
                  row.expected);
    }
}

TEST(Format, FormatShortDateTimeWithoutBaseUsesNow) {
    // A base of zero or below stands for the current time. The one-letter patterns come out
    // unchanged, so the result names the pattern that was chosen.
    EXPECT_EQ(FormatShortDateTime(true, "T", "Y", NowLocal(), 0, "O"), "T");
    EXPECT_EQ(FormatShortDateTime(true, "T", "Y", EncodeDateTime(2001, 1, 1, 0, 0, 0, 0), -1, "O"), "O");
}

}  // namespace
