/*
 * Checks the text rules the IMAP client needs before it builds a command: mailbox names in
 * modified UTF-7, quoted strings and the date form of APPEND. The functions take a string and
 * report by their bool result whether it can be used; the converters write to a second argument.
 * The tables pair accepted input with its exact result and list near misses that must be refused.
 */
#include "net/imap_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using postlift::net::DecodeModifiedUtf7;
using postlift::net::EncodeModifiedUtf7;
using postlift::net::IsImapDateTime;
using postlift::net::QuoteImapString;

struct Utf7Row {
    const char* name;
    std::string text;
    std::string encoded;
};

// Modified UTF-7 packs UTF-16 units into 6-bit characters between "&" and "-". The three
// characters of "日本語" are 6 bytes, or 48 bits, and give 8 characters; "ä" is 16 bits and needs 3,
// with two zero bits at the end. The emoji takes two units, a surrogate pair. A plain "&" is
// written "&-".
TEST(ModifiedUtf7, RoundTrips) {
    const Utf7Row rows[] = {
        {"plain ASCII", "INBOX/Sent Items", "INBOX/Sent Items"},
        {"Japanese", "日本語", "&ZeVnLIqe-"},
        {"Japanese inside a path", "Work/日本語/2009", "Work/&ZeVnLIqe-/2009"},
        {"ampersand", "&", "&-"},
        {"ampersand and dash", "&-", "&--"},
        {"ampersand next to non-ASCII", "A&ä", "A&-&AOQ-"},
        {"control character", "a\tb", "a&AAk-b"},
        {"outside the BMP (surrogate pair)", "😀", "&2D3eAA-"},
        {"RFC 3501 example", "~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string encoded;
        ASSERT_TRUE(EncodeModifiedUtf7(row.text, encoded));
        EXPECT_EQ(encoded, row.encoded);
        std::string decoded;
        // Decodes the expected text of the row and not the result from above, so that matching
        // mistakes in both directions cannot cancel out.
        ASSERT_TRUE(DecodeModifiedUtf7(row.encoded, decoded));
        EXPECT_EQ(decoded, row.text);
    }
}

TEST(ModifiedUtf7, EncodingRefusesTextThatIsNoUtf8) {
    std::string encoded;
    EXPECT_FALSE(
        EncodeModifiedUtf7("IN\xff"
                           "BOX",
                           encoded));
    // These are the first two of the three UTF-8 bytes of "日".
    EXPECT_FALSE(EncodeModifiedUtf7("\xe6\x97", encoded)) << "cut-off sequence";
}

// Just the encoded column matters here. In "&ZeX-" the 18 bits hold one unit and two left over,
// which are 11 and not zero. "&AOQA-" decodes to 3 bytes, which is no whole number of units.
// "&2D0-" is D83D and "&3gA-" is DE00, the two halves of a surrogate pair, each without its
// partner.
TEST(ModifiedUtf7, DecodingRefusesInvalidInput) {
    const Utf7Row rows[] = {
        {"shift never ends", "", "&ZeVnLIqe"},
        {"lone ampersand at the end", "", "abc&"},
        {"character outside the alphabet", "", "&Ze!nLIqe-"},
        {"slash instead of comma", "", "&U/BTFw-"},
        {"stray bits", "", "&ZeX-"},
        {"odd byte count", "", "&AOQA-"},
        {"unpaired high surrogate", "", "&2D0-"},
        {"unpaired low surrogate", "", "&3gA-"},
        {"raw non-ASCII byte", "", "日本"},
        {"raw control character", "", "a\tb"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string decoded = "unchanged";
        EXPECT_FALSE(DecodeModifiedUtf7(row.encoded, decoded));
    }
}

struct QuoteRow {
    const char* name;
    std::string text;
    bool quotable;
    std::string quoted;
};

// Inside the quotes a brace is ordinary text, so "{3}" does not announce a literal. Text that is
// refused has no quoted form; the client then sends non-ASCII as a literal and rejects line breaks
// and NUL.
TEST(QuoteImapString, EscapesOrRefuses) {
    const QuoteRow rows[] = {
        {"plain", "INBOX", true, "\"INBOX\""},
        {"empty", "", true, "\"\""},
        {"quote and backslash", "a\"b\\c", true, "\"a\\\"b\\\\c\""},
        {"spaces and brackets", "Sent (old) {3}", true, "\"Sent (old) {3}\""},
        {"CR", "a\rb", false, ""},
        {"LF", "a\nb", false, ""},
        {"NUL", std::string("a\0b", 3), false, ""},
        {"non-ASCII", "päss", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string quoted;
        EXPECT_EQ(QuoteImapString(row.text, quoted), row.quotable);
        // For refused text the content of the output is left open, so callers must look at the
        // result first.
        if (row.quotable) {
            EXPECT_EQ(quoted, row.quoted);
        }
    }
}

struct DateRow {
    const char* text;
    bool valid;
};

// The form has a fixed width of 26 characters: a day below 10 needs a zero or a space in front, so
// "3-Mar-2009" fails. Ranges are checked too: second 60 passes, but hour 24, minute 60 and a zone
// ending in 60 do not. Quotes or a line end around a valid date make it invalid, as the client
// adds the quotes itself.
TEST(IsImapDateTime, AcceptsOnlyTheRfc3501Form) {
    const DateRow rows[] = {
        {"03-Mar-2009 14:05:07 +0900", true},
        {" 3-Mar-2009 14:05:07 +0900", true},
        {"31-Dec-1999 23:59:59 -1230", true},
        {"01-jan-2000 00:00:00 +0000", true},  // month names are case-insensitive in the grammar
        {"30-Jun-2015 23:59:60 +0000", true},  // leap second
        {"3-Mar-2009 14:05:07 +0900", false},
        {"03-Mar-2009 14:05:07", false},
        {"2009-03-03 14:05:07 +0900", false},
        {"03-Mrz-2009 14:05:07 +0900", false},
        {"00-Mar-2009 14:05:07 +0900", false},
        {"32-Mar-2009 14:05:07 +0900", false},
        {"03-Mar-2009 24:00:00 +0900", false},
        {"03-Mar-2009 14:60:07 +0900", false},
        {"03-Mar-2009 14:05:07 +09:00", false},
        {"03-Mar-2009 14:05:07 JST", false},
        {"03-Mar-2009 14:05:07 +0960", false},
        {"\"03-Mar-2009 14:05:07 +0900\"", false},
        {"03-Mar-2009 14:05:07 +0900\r\n", false},
        {"03-Mar-09 14:05:07 +0900", false},
        {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(IsImapDateTime(row.text), row.valid);
    }
}

}  // namespace
