/*
 * Pins down how calendar fields map to a TDateTime, a count of days from 1899-12-30 whose fraction
 * is the time of day, and how that value converts to system times and to text. Most tests walk a
 * table of rows and name the row through SCOPED_TRACE, so a failure points at its input. Decode
 * gathers the seven output fields into one struct, which lets a single comparison cover a whole
 * date. The local-time tests share a fixture because their results depend on the process-wide TZ
 * setting, which has to be put back afterwards.
 */
#include "common/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common/date_time_text.h"

namespace {

struct Fields {
    int year, month, day, hour, minute, second, millisecond;
    bool operator==(const Fields&) const = default;
};

Fields Decode(TDateTime value) {
    Fields f{};
    DecodeDateTime(value, f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond);
    return f;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Fields. Failure messages and the PrintToString trace below both use it.
void PrintTo(const Fields& f, std::ostream* os) {
    *os << f.year << '/' << f.month << '/' << f.day << ' ' << f.hour << ':' << f.minute << ':' << f.second << '.'
        << f.millisecond;
}

struct EncodeRow {
    const char* name;
    Fields fields;
    TDateTime value;
};

TEST(DateTime, EncodesAndDecodesKnownDays) {
    // Before day zero the whole part counts backwards while the fraction still runs forwards from
    // midnight: -1.25 is 1899-12-29 plus a quarter of a day, 06:00. Plain subtraction would give
    // 18:00 on the 28th.
    const EncodeRow rows[] = {
        {"day zero", {1899, 12, 30, 0, 0, 0, 0}, 0.0},
        {"1900-01-01", {1900, 1, 1, 0, 0, 0, 0}, 2.0},
        {"noon 2000-01-01", {2000, 1, 1, 12, 0, 0, 0}, 36526.5},
        {"leap day", {2024, 2, 29, 18, 0, 0, 0}, 45351.75},
        {"before day zero keeps the time positive", {1899, 12, 29, 6, 0, 0, 0}, -1.25},
        {"first valid day", {1, 1, 1, 0, 0, 0, 0}, -693593.0},
        {"last valid millisecond", {9999, 12, 31, 23, 59, 59, 999}, 2958465.0 + 86399999.0 / 86400000.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Fields& f = row.fields;
        // Encoding is compared with a tolerance of a few units in the last place, since most times
        // of day have no exact binary fraction. Decoding yields integers and must match exactly.
        EXPECT_DOUBLE_EQ(EncodeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond), row.value);
        EXPECT_EQ(Decode(row.value), f);
    }
}

TEST(DateTime, InvalidFieldsEncodeAsNoDate) {
    // Each row breaks one field and leaves the rest valid. 2023 is not a leap year, April has 30
    // days, and years run from 1 to 9999.
    const Fields rows[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0},
        {10000, 1, 1, 0, 0, 0, 0}, {2024, 1, 1, 24, 0, 0, 0}, {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 0, 1000},
    };
    for (const auto& f : rows) {
        SCOPED_TRACE(::testing::PrintToString(f));
        TDateTime value = 1;
        EXPECT_FALSE(postlift::common::TryEncodeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second,
                                                         f.millisecond, value));
        // This form reports failure as 0.0, which is also the valid value of 1899-12-30 00:00.
        // Only the bool of TryEncodeDateTime tells the two apart.
        EXPECT_EQ(EncodeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second, f.millisecond), 0.0);
    }
}

TEST(DateTime, DecodeRoundsToTheMillisecondAcrossMidnight) {
    // 1e-10 of a day is about 9 microseconds, so the time rounds up to midnight and the date has
    // to move on with it.
    EXPECT_EQ(Decode(2.0 - 1e-10), (Fields{1900, 1, 1, 0, 0, 0, 0}));
    // Rounding has to act on the signed value before day and time are split: -1.9999999999 becomes
    // -2.0, the 28th. Splitting first would round 23:59:59.99999 on the 29th up to the 30th.
    EXPECT_EQ(Decode(-2.0 + 1e-10), (Fields{1899, 12, 28, 0, 0, 0, 0}));
    EXPECT_EQ(Decode(36526.0 + 1.0 / 86400000.0), (Fields{2000, 1, 1, 0, 0, 0, 1}));
}

// The local-time conversions, pinned to UTC so that the expected values are fixed.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The text is copied because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* tz = std::getenv("TZ")) m_savedTz = tz;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }
    void TearDown() override {
        if (m_savedTz) {
            ::setenv("TZ", m_savedTz->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which is a different state from TZ set to an empty text;
    // TearDown restores either one.
    std::optional<std::string> m_savedTz;
};

TEST_F(LocalTimeTest, ConvertsTimeTBothWays) {
    // 25569 is the number of days from 1899-12-30 to 1970-01-01.
    EXPECT_DOUBLE_EQ(FromTimeT(0), 25569.0);
    EXPECT_DOUBLE_EQ(FromTimeT(1'700'000'000), EncodeDateTime(2023, 11, 14, 22, 13, 20, 0));
    EXPECT_EQ(ToTimeT(EncodeDateTime(2023, 11, 14, 22, 13, 20, 0)), 1'700'000'000);
    // A time before 1970 must survive as well: 365 days earlier is day 25204.
    EXPECT_EQ(ToTimeT(FromTimeT(-86'400 * 365)), -86'400 * 365);
}

TEST_F(LocalTimeTest, SystemTimeKeepsMilliseconds) {
    // The extra 250 ms would be lost if the conversion went through whole seconds.
    const auto time = std::chrono::system_clock::from_time_t(1'700'000'000) + std::chrono::milliseconds(250);
    EXPECT_EQ(Decode(postlift::common::FromSystemTime(time)), (Fields{2023, 11, 14, 22, 13, 20, 250}));
}

struct ParseRow {
    const char* name;
    const char* text;
    std::optional<Fields> expected;  // empty: does not parse
};

TEST(DateTimeText, ParsesTheListForm) {
    const ParseRow rows[] = {
        {"full", "2024/02/29 13:05:09", Fields{2024, 2, 29, 13, 5, 9, 0}},
        {"date only", "2024/2/3", Fields{2024, 2, 3, 0, 0, 0, 0}},
        {"no seconds, one-digit hour", "2024/02/03 7:05", Fields{2024, 2, 3, 7, 5, 0, 0}},
        {"blanks around", "  2024/02/03\t07:05:06 ", Fields{2024, 2, 3, 7, 5, 6, 0}},
        {"no such day", "2023/02/29 00:00:00", std::nullopt},
        {"other separator", "2024-02-03", std::nullopt},
        {"trailing text", "2024/02/03 07:05:06x", std::nullopt},
        {"hour out of range", "2024/02/03 25:00", std::nullopt},
        {"hour without minute", "2024/02/03 07", std::nullopt},
        {"time glued to date", "2024/02/0307:05", std::nullopt},
        {"sign", "+2024/1/1", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TDateTime value = 0;
        const bool parsed = postlift::common::TryParseDateTime(row.text, value);
        // Stops the test on a mismatch, so the dereference below never meets an empty expected
        // value.
        ASSERT_EQ(parsed, row.expected.has_value());
        if (parsed) {
            EXPECT_EQ(Decode(value), *row.expected);
        }
    }
}

TEST(DateTimeText, FormatsPatternLetters) {
    // Month to millisecond all differ, so a mixed-up pattern letter shows in the result. A single
    // letter prints without padding, a repeated one pads with zeros: "m" gives 3, "mm" gives 03.
    const TDateTime value = EncodeDateTime(2024, 3, 4, 5, 6, 7, 89);
    const struct {
        const char* pattern;
        const char* expected;
    } rows[] = {
        {"yyyy/mm/dd hh:nn:ss.zzz", "2024/03/04 05:06:07.089"},
        {"m/d h:n:s", "3/4 5:6:7"},
        {"yyyy年m月d日", "2024年3月4日"},
        {"hh:mm", "05:03"},  // "m" is always the month
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(postlift::common::FormatDateTime(row.pattern, value), row.expected);
    }
    EXPECT_EQ(postlift::common::FormatDateTime("yyyy/mm/dd", EncodeDateTime(33, 1, 2, 0, 0, 0, 0)), "0033/01/02");
}

}  // namespace
