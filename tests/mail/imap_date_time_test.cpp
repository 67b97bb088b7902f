/*
 * Checks the date-time text from two sides: FormatImap4DateTime gets an instant and an offset,
 * MakeImap4DateStr gets a loaded message and takes both from its Date field. The second test
 * repeats its table under several machine time zones, which changes TZ for the whole process while
 * it runs. IsFourDigits is checked alone, on the digits of a numeric zone among others.
 */
#include "mail/imap_date_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "mail/mime_message.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::mail {
namespace {

struct FormatRow {
    const char* name;
    std::time_t utc;
    // Minutes east of UTC, negative to the west. The instant 1275347109 is 23:05:09 UTC on 31 May
    // 2010, so +540 gives 08:05:09 on 1 June and -300 gives 18:05:09 still on 31 May.
    int offsetMinutes;
    std::string text;
};

// The limits come from the fixed width of the text. An offset of 5999 minutes still fits as +9959
// and moves the epoch by 4 days, 3 hours and 59 minutes; 6000 would need three hour digits.
// 253402300800 is the first second of year 10000. Both give an empty string.
TEST(FormatImap4DateTime, WritesTheWallTimeAtTheOffset) {
    const FormatRow rows[] = {
        {"east of utc", 1275347109, 9 * 60, "01-Jun-2010 08:05:09 +0900"},
        {"west of utc, previous day", 1275347109, -5 * 60, "31-May-2010 18:05:09 -0500"},
        {"half hours", 1275347109, 5 * 60 + 30, "01-Jun-2010 04:35:09 +0530"},
        {"epoch", 0, 0, "01-Jan-1970 00:00:00 +0000"},
        {"new year at the offset", 1262289600, 5 * 60 + 30, "01-Jan-2010 01:30:00 +0530"},
        {"before the epoch", -1, 0, "31-Dec-1969 23:59:59 +0000"},
        {"largest offset", 0, 99 * 60 + 59, "05-Jan-1970 03:59:00 +9959"},
        {"offset out of range", 0, 100 * 60, ""},
        {"year beyond 9999", 253402300800, 0, ""},
    };
    for (const FormatRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatImap4DateTime(row.utc, row.offsetMinutes), row.text);
    }
}

TEST(IsFourDigits, AcceptsExactlyFourAsciiDigits) {
    EXPECT_TRUE(IsFourDigits("0900"));
    EXPECT_TRUE(IsFourDigits("9999"));
    // The last entry is four bytes long but has no ASCII digit, so a check of the length alone
    // would let it through.
    for (const char* text : {"", "090", "09000", "09a0", "+090", " 900", "\xD9\xA0\xD9\xA1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IsFourDigits(text));
    }
}

struct DateRow {
    const char* name;
    std::string dateField;  // empty: no Date field
    std::string text;       // empty: MakeImap4DateStr fails
};

// The text follows the Date field's own zone, so the machine's time zone must not change it.
TEST(MakeImap4DateStr, ReadsLikeTheDateFieldInEveryTimeZone) {
    const DateRow rows[] = {
        {"zone with comment", "Tue, 01 Jun 2010 08:05:09 +0900 (JST)", "01-Jun-2010 08:05:09 +0900"},
        {"west of utc", "Tue, 01 Jun 2010 08:05:09 -0500", "01-Jun-2010 08:05:09 -0500"},
        {"half-hour zone", "Tue, 01 Jun 2010 08:05:09 +0530", "01-Jun-2010 08:05:09 +0530"},
        {"new year's eve", "Thu, 31 Dec 2009 23:59:59 -0800", "31-Dec-2009 23:59:59 -0800"},
        {"single-digit day", "Mon, 1 Mar 2010 00:00:00 +0000", "01-Mar-2010 00:00:00 +0000"},
        // Named zones: their offsets, not the upload time.
        {"zone named GMT", "Tue, 01 Jun 2010 08:05:09 GMT", "01-Jun-2010 08:05:09 +0000"},
        {"zone named UT", "Tue, 01 Jun 2010 08:05:09 UT", "01-Jun-2010 08:05:09 +0000"},
        {"zone named JST", "Sun, 05 Feb 2012 10:00:00 JST", "05-Feb-2012 10:00:00 +0900"},
        {"zone named jst, with a comment", "Sun, 05 Feb 2012 10:00:00 jst (Japan)", "05-Feb-2012 10:00:00 +0900"},
        {"zone named EST", "Tue, 01 Jun 2010 08:05:09 EST", "01-Jun-2010 08:05:09 -0500"},
        {"zone named PDT", "Tue, 01 Jun 2010 08:05:09 PDT", "01-Jun-2010 08:05:09 -0700"},
        {"military zone", "Tue, 01 Jun 2010 08:05:09 Z", "01-Jun-2010 08:05:09 +0000"},
        {"unknown zone: UTC", "Tue, 01 Jun 2010 08:05:09 XYZ", "01-Jun-2010 08:05:09 +0000"},
        {"no zone: UTC", "Tue, 01 Jun 2010 08:05:09", "01-Jun-2010 08:05:09 +0000"},
        {"unreadable date", "sometime +0900", ""},
        {"no Date field", "", ""},
    };
    const test::TempFolder folder;
    for (const char* zone : {"America/New_York", "Asia/Tokyo", "UTC"}) {
        // The C library takes up a new TZ at tzset, hence the call right after this line, and
        // another after the loop once tz has gone out of scope.
        const test::ScopedEnv tz("TZ", zone);
        ::tzset();
        for (const DateRow& row : rows) {
            SCOPED_TRACE(std::string(zone) + ": " + row.name);
            // An empty dateField leaves the whole line out, so that row tests a missing field and
            // not an empty one.
            const std::string date = row.dateField.empty() ? "" : "Date: " + row.dateField + "\r\n";
            MimeMessage message;
            ASSERT_TRUE(message.LoadFromFile(folder.Write("m.eml", "From: a@example.jp\r\n" + date + "\r\nbody\r\n")));
            // A marker value: a failing call must return false and also leave the caller's string
            // as it was.
            std::string text = "untouched";
            EXPECT_EQ(MakeImap4DateStr(message, text), !row.text.empty());
            EXPECT_EQ(text, row.text.empty() ? "untouched" : row.text);
        }
    }
    ::tzset();
}

}  // namespace
}  // namespace postlift::mail
