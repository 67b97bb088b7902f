/*
 * Checks the IMAP date text in two stages: first the formatting of an instant at a given offset,
 * then the choice of that instant and offset from a message's header. The second test writes each
 * row as a small message file, loads it and compares both the text and the DateSource that
 * MakeImap4Date reports. It runs the whole table under three time zones, since only a Date field
 * without a usable zone may depend on the machine. TZ is state of the whole process, so these rows
 * cannot run beside other code that reads local time.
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
    int offsetMinutes;
    std::string text;
};

// The offset is added to the instant before the date is split up, so the day, month and year can
// change with it. 1275347109 is 31 May 2010 23:05:09 UTC, and nine hours more make 1 June
// 08:05:09. The largest offset, 5999 minutes, is 4 days, 3 hours and 59 minutes, hence 5 January
// 1970. An offset of 100 hours, or a year of five digits, gives an empty text.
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

struct DateRow {
    const char* name;
    std::string headers;  // the date fields of the message
    std::string text;     // "LOCAL" stands for the machine's offset on 1 June 2010; empty: no date
    DateSource source;
};

// The text follows the zone the field was written in, so the machine's time zone changes it only where the field
// names none: then the machine's zone is what the phone that wrote it most likely used.
TEST(MakeImap4Date, ReadsLikeTheDateFieldInEveryTimeZone) {
    const auto date = [](const std::string& value) { return "Date: " + value + "\r\n"; };
    const std::string received1 = "Received: from a.example.jp by mx.example.jp; Wed, 02 Jun 2010 10:00:00 +0900\r\n";
    // Two seconds older than received1, and folded. One row puts received1 first and another puts
    // received2 first, and both expect 10:00:00, so the newest time counts and not the place in
    // the header.
    const std::string received2 =
        "Received: from b.example.jp by a.example.jp;\r\n Wed, 02 Jun 2010 09:59:58 +0900\r\n";
    const DateRow rows[] = {
        {"zone with comment", date("Tue, 01 Jun 2010 08:05:09 +0900 (JST)"), "01-Jun-2010 08:05:09 +0900",
         DateSource::DateField},
        {"west of utc", date("Tue, 01 Jun 2010 08:05:09 -0500"), "01-Jun-2010 08:05:09 -0500", DateSource::DateField},
        {"half-hour zone", date("Tue, 01 Jun 2010 08:05:09 +0530"), "01-Jun-2010 08:05:09 +0530",
         DateSource::DateField},
        {"new year's eve", date("Thu, 31 Dec 2009 23:59:59 -0800"), "31-Dec-2009 23:59:59 -0800",
         DateSource::DateField},
        {"single-digit day", date("Mon, 1 Mar 2010 00:00:00 +0000"), "01-Mar-2010 00:00:00 +0000",
         DateSource::DateField},
        {"zone with a colon", date("Tue, 01 Jun 2010 08:05:09 +09:00"), "01-Jun-2010 08:05:09 +0900",
         DateSource::DateField},
        {"zone GMT+9", date("Tue, 01 Jun 2010 08:05:09 GMT+9"), "01-Jun-2010 08:05:09 +0900", DateSource::DateField},
        {"offset before an unknown name", date("Tue, 01 Jun 2010 08:05:09 +0200 CEST"), "01-Jun-2010 08:05:09 +0200",
         DateSource::DateField},
        {"zone UTC-05:30", date("Tue, 01 Jun 2010 08:05:09 UTC-05:30"), "01-Jun-2010 08:05:09 -0530",
         DateSource::DateField},
        // Named zones: their offsets, not the upload time.
        {"zone named GMT", date("Tue, 01 Jun 2010 08:05:09 GMT"), "01-Jun-2010 08:05:09 +0000", DateSource::DateField},
        {"zone named UT", date("Tue, 01 Jun 2010 08:05:09 UT"), "01-Jun-2010 08:05:09 +0000", DateSource::DateField},
        {"zone named JST", date("Sun, 05 Feb 2012 10:00:00 JST"), "05-Feb-2012 10:00:00 +0900", DateSource::DateField},
        {"zone named jst, with a comment", date("Sun, 05 Feb 2012 10:00:00 jst (Japan)"), "05-Feb-2012 10:00:00 +0900",
         DateSource::DateField},
        {"zone named EST", date("Tue, 01 Jun 2010 08:05:09 EST"), "01-Jun-2010 08:05:09 -0500", DateSource::DateField},
        {"zone named PDT", date("Tue, 01 Jun 2010 08:05:09 PDT"), "01-Jun-2010 08:05:09 -0700", DateSource::DateField},
        {"military zone", date("Tue, 01 Jun 2010 08:05:09 Z"), "01-Jun-2010 08:05:09 +0000", DateSource::DateField},
        // A zone not known here, or none: the machine's.
        {"unknown zone", date("Tue, 01 Jun 2010 08:05:09 CEST"), "01-Jun-2010 08:05:09 LOCAL",
         DateSource::DateFieldNoZone},
        {"no zone", date("Tue, 01 Jun 2010 08:05:09"), "01-Jun-2010 08:05:09 LOCAL", DateSource::DateFieldNoZone},
        // No date to be had from the Date field: the newest Received field's.
        {"impossible day", date("Sun, 31 Feb 2010 08:05:09 +0900") + received1 + received2,
         "02-Jun-2010 10:00:00 +0900", DateSource::Received},
        {"impossible time", received2 + date("Tue, 01 Jun 2010 25:61:09 +0900") + received1,
         "02-Jun-2010 10:00:00 +0900", DateSource::Received},
        {"no Date field", received2, "02-Jun-2010 09:59:58 +0900", DateSource::Received},
        {"unreadable date, no Received", date("sometime +0900"), "", DateSource::None},
        {"no date at all", "Received: from a by b\r\n", "", DateSource::None},
    };
    const test::TempFolder folder;
    // The offsets are those of 1 June 2010, when New York is on daylight time. A row using LOCAL
    // must therefore carry that date.
    const struct {
        const char* tz;
        const char* offset;
    } zones[] = {{"America/New_York", "-0400"}, {"Asia/Tokyo", "+0900"}, {"UTC", "+0000"}};
    for (const auto& zone : zones) {
        // TZ alone is not enough: tzset makes the C library take up the new value. This guard ends
        // with each pass, so the tzset after the loop rereads TZ as it then stands.
        const test::ScopedEnv tz("TZ", zone.tz);
        ::tzset();
        for (const DateRow& row : rows) {
            SCOPED_TRACE(std::string(zone.tz) + ": " + row.name);
            MimeMessage message;
            // The CR LF after the row's headers is the blank line that ends the header block, so a
            // row has to end its own last field.
            ASSERT_TRUE(
                message.LoadFromFile(folder.Write("m.eml", "From: a@example.jp\r\n" + row.headers + "\r\nbody\r\n")));
            // Filled beforehand, so that the result has to come from the message: rows expecting
            // DateSource::None need an empty text in spite of these values.
            Imap4Date date{1, 60, true};
            EXPECT_EQ(MakeImap4Date(message, date), row.source);
            const std::string text = date.Text();
            std::string expected = row.text;
            // In the Tokyo pass "08:05:09 LOCAL" becomes "08:05:09 +0900". Rows without the marker
            // expect the same text in all three zones.
            if (const auto local = expected.find("LOCAL"); local != std::string::npos)
                expected.replace(local, 5, zone.offset);
            EXPECT_EQ(text, expected);
        }
    }
    ::tzset();
}

}  // namespace
}  // namespace postlift::mail
