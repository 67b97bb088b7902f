/*
 * Checks the parsing of FTP directory listings on fixed text, without a server. Tables of single
 * lines go through the LIST and MLSD line parsers, and whole bodies go through ParseFtpListing,
 * which splits them into lines, skips what is no entry and counts what it drops. Modification
 * times are checked through one-line listings. The last table covers IsBareFtpName, the rule for
 * which names are acceptable.
 */
#include "net/ftp_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace postlift::net {
namespace {

// One row for either line parser. When parsed is false, the name, kind and size are only
// placeholders, because the loops go on to the next row before comparing them.
struct LineCase {
    const char* name;
    std::string line;
    bool parsed;
    const char* entryName;
    FtpEntryKind kind;
    std::uint64_t size;
};

// Above 2^32 = 4294967296, so a size kept in 32 bits would show up as 1073741824.
constexpr std::uint64_t kFiveGiB = 5368709120ULL;

TEST(FtpListingTest, ParsesListLines) {
    // A size of ten digits pushes the columns after it to the right, so fields cannot be read at
    // fixed offsets. A device line has two numbers with a comma where the size would be, with or
    // without a space between them, and counts as size 0. A size of twenty nines exceeds 64 bits
    // and must make the line fail rather than wrap around.
    const std::vector<LineCase> cases = {
        {"vsftpd file", "-rw-r--r--    1 999      995            19 Jun 01  2009 old.eml", true, "old.eml",
         FtpEntryKind::File, 19},
        {"size above 4 GiB shifts the columns", "-rw-r--r--    1 999      995      5368709120 Dec 15 05:54 big.eml",
         true, "big.eml", FtpEntryKind::File, kFiveGiB},
        {"group name, space-padded day", "-rw-r--r--    1 999        ftptest            19 Jun  1  2009 old.eml", true,
         "old.eml", FtpEntryKind::File, 19},
        {"directory", "drwxr-xr-x    2 999      995          4096 Dec 15 05:54 sub", true, "sub",
         FtpEntryKind::Directory, 4096},
        {"link keeps its own name", "lrwxrwxrwx    1 999      995             8 Dec 15 05:54 link.eml -> 0001.eml",
         true, "link.eml", FtpEntryKind::Link, 8},
        {"name with spaces", "-rw-r--r--   1 root     root           19 Jun 01  2009 my  old mail.eml", true,
         "my  old mail.eml", FtpEntryKind::File, 19},
        {"character device", "crw-rw-rw-   1 root     root       1,   3 Dec 15 05:54 null", true, "null",
         FtpEntryKind::Other, 0},
        {"block device, no space after the comma", "brw-rw----   1 root     disk       8,0 Dec 15 05:54 sda", true,
         "sda", FtpEntryKind::Other, 0},
        {"socket", "srwxrwxrwx   1 root     root            0 Dec 15 05:54 sock", true, "sock", FtpEntryKind::Other, 0},
        {"DOS file above 4 GiB", "12-15-26  05:56AM           5368709120 big.eml", true, "big.eml", FtpEntryKind::File,
         kFiveGiB},
        {"DOS directory", "12-15-26  05:56AM       <DIR>          sub", true, "sub", FtpEntryKind::Directory, 0},
        {"DOS name with spaces, four-digit year", "12-15-2026  11:02PM                  113 a b.eml", true, "a b.eml",
         FtpEntryKind::File, 113},
        {"size not a number", "-rw-r--r--   1 root     root          1x9 Jun 01  2009 old.eml", false, "",
         FtpEntryKind::Other, 0},
        {"size beyond 64 bits", "-rw-r--r--   1 root     root  99999999999999999999 Jun 01  2009 old.eml", false, "",
         FtpEntryKind::Other, 0},
        {"no name", "-rw-r--r--   1 root     root           19 Jun 01  2009", false, "", FtpEntryKind::Other, 0},
        {"short mode", "-rw 1 root root 19 Jun 01 2009 x.eml", false, "", FtpEntryKind::Other, 0},
        {"prose", "Permission denied", false, "", FtpEntryKind::Other, 0},
        {"DOS without a name", "12-15-26  05:56AM           5368709120", false, "", FtpEntryKind::Other, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh entry for each row, so no value from the row before can satisfy a comparison.
        FtpEntry entry;
        ASSERT_EQ(ParseFtpListLine(row.line, entry), row.parsed);
        // A refused line promises nothing about the entry, so its fields are not looked at.
        if (!row.parsed) continue;
        EXPECT_EQ(entry.name, row.entryName);
        EXPECT_EQ(entry.kind, row.kind);
        EXPECT_EQ(entry.size, row.size);
    }
}

TEST(FtpListingTest, ParsesMlsdLines) {
    // The name starts after the first space, so "type=file;size=1; a; b .eml" gives "a; b .eml". A
    // directory's sizd fact is no size and leaves 0. The cdir row turns a full path into ".", a
    // name that whole listings skip. Without a type, without a name or with a negative size, the
    // line is refused.
    const std::vector<LineCase> cases = {
        {"pyftpdlib file", "modify=20261215055600;perm=radfwMT;size=113;type=file;unique=fe00ga746fb; link.eml", true,
         "link.eml", FtpEntryKind::File, 113},
        {"size above 4 GiB", "type=file;size=5368709120;modify=20261215055500; big.eml", true, "big.eml",
         FtpEntryKind::File, kFiveGiB},
        {"facts in any case", "Type=DIR;Sizd=4096; sub", true, "sub", FtpEntryKind::Directory, 0},
        {"slink with target", "type=OS.unix=slink:;size=8;modify=20261215055500;UNIX.mode=0777; link.eml", true,
         "link.eml", FtpEntryKind::Link, 8},
        {"symlink", "modify=20261215055500;perm=adfrw;size=8;type=OS.unix=symlink;unique=FE00UA742A2; link.eml", true,
         "link.eml", FtpEntryKind::Link, 8},
        {"name with ; and spaces", "type=file;size=1; a; b .eml", true, "a; b .eml", FtpEntryKind::File, 1},
        {"current directory", "type=cdir;sizd=4096;modify=20261215055500; /x/export", true, ".",
         FtpEntryKind::Directory, 0},
        {"parent directory", "type=pdir;sizd=4096; ..", true, "..", FtpEntryKind::Directory, 0},
        {"unknown type", "type=OS.unix=chr-1/3;size=0; null", true, "null", FtpEntryKind::Other, 0},
        {"no type", "size=19;modify=20090601100000; old.eml", false, "", FtpEntryKind::Other, 0},
        {"bad size", "type=file;size=-1; old.eml", false, "", FtpEntryKind::Other, 0},
        {"no name", "type=file;size=1;", false, "", FtpEntryKind::Other, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        FtpEntry entry;
        ASSERT_EQ(ParseFtpMlsdLine(row.line, entry), row.parsed);
        if (!row.parsed) continue;
        EXPECT_EQ(entry.name, row.entryName);
        EXPECT_EQ(entry.kind, row.kind);
        EXPECT_EQ(entry.size, row.size);
    }
}

// Keeps the order of the listing, so the comparisons below check the order as well as the names.
std::vector<std::string> Names(const FtpListing& listing) {
    std::vector<std::string> names;
    for (const auto& entry : listing.entries) names.push_back(entry.name);
    return names;
}

TEST(FtpListingTest, ReadsModificationTimes) {
    int thisYear = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    // A LIST line for a recent file carries a time instead of a year, so the expected value needs
    // the current year.
    DecodeDateTime(NowLocal(), thisYear, month, day, hour, minute, second, millisecond);
    // January 1 at 00:00 is never ahead of the present within the current year, so that row holds
    // on any day the test runs. Of the two-digit years, 26 means 2026 and 99 means 1999. On the
    // 12-hour clock, 05:56PM is 17:56 and 12:05AM is 00:05. The number 1797314040 is 2026-12-15
    // 05:54:00 UTC in seconds since 1970, and a fraction of a second is left out.
    const struct {
        const char* name;
        std::string line;
        FtpListFormat format;
        TDateTime expected;
    } cases[] = {
        {"older than half a year: the year", "-rw-r--r--   1 root root 19 Jun 01  2009 a.eml", FtpListFormat::List,
         EncodeDateTime(2009, 6, 1, 0, 0, 0, 0)},
        {"recent: this year's time", "-rw-r--r--   1 root root 19 Jan  1 00:00 a.eml", FtpListFormat::List,
         EncodeDateTime(thisYear, 1, 1, 0, 0, 0, 0)},
        {"DOS afternoon", "12-15-26  05:56PM  19 a.eml", FtpListFormat::List,
         EncodeDateTime(2026, 12, 15, 17, 56, 0, 0)},
        {"DOS past midnight, last century", "01-02-99  12:05AM  19 a.eml", FtpListFormat::List,
         EncodeDateTime(1999, 1, 2, 0, 5, 0, 0)},
        {"MLSD in UTC, shown in local time", "type=file;size=19;modify=20261215055400; a.eml", FtpListFormat::Mlsd,
         FromTimeT(1797314040)},
        {"MLSD with a fraction", "type=file;size=19;modify=20261215055400.123; a.eml", FtpListFormat::Mlsd,
         FromTimeT(1797314040)},
        {"MLSD without the fact", "type=file;size=19; a.eml", FtpListFormat::Mlsd, 0},
        {"unknown month", "-rw-r--r--   1 root root 19 Foo 01  2009 a.eml", FtpListFormat::List, 0},
    };
    for (const auto& c : cases) {
        const auto listing = ParseFtpListing(c.line, c.format);
        // A time that is absent or unreadable gives 0 but does not cost the entry, so each row
        // yields exactly one.
        ASSERT_EQ(listing.entries.size(), 1U) << c.name;
        EXPECT_DOUBLE_EQ(listing.entries[0].modified, c.expected) << c.name;
    }
}

TEST(FtpListingTest, WholeListingSkipsDotsAndTotalAndAcceptsBothLineEnds) {
    // Mixes CR LF with bare LF, has an empty line in the middle and ends without a line break, so
    // the last file must be found at the end of the text.
    const std::string body =
        "total 12\r\n"
        "drwxr-xr-x    3 999      995          4096 Dec 15 05:54 .\r\n"
        "drwxr-xr-x    3 999      995          4096 Dec 15 05:54 ..\n"
        "-rw-r--r--    1 999      995            19 Jun 01  2009 old.eml\r\n"
        "\n"
        "-rw-r--r--    1 999      995      5368709120 Dec 15 05:54 big.eml";
    const FtpListing listing = ParseFtpListing(body, FtpListFormat::List);
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"old.eml", "big.eml"}));
    // The total line, the empty line and the two dot entries are passed over without being
    // counted: dropped is for entries the caller would miss.
    EXPECT_EQ(listing.dropped, 0u);

    const FtpListing mlsd = ParseFtpListing(
        "type=cdir;sizd=4096; .\r\ntype=pdir;sizd=4096; ..\r\ntype=file;size=3; a.eml\r\n", FtpListFormat::Mlsd);
    EXPECT_EQ(Names(mlsd), (std::vector<std::string>{"a.eml"}));
    EXPECT_EQ(mlsd.dropped, 0u);
}

// A server may list names that would leave the target folder or break a command line: they never come back
// as entries, and the caller learns how many were dropped.
TEST(FtpListingTest, HostileNamesAreDroppedAndCounted) {
    // Everything up to the name is valid, so each line stands or falls by its name alone.
    const std::string unixLine = "-rw-r--r--   1 root     root           19 Jun 01  2009 ";
    const std::string body = unixLine + "../x.eml\r\n" +            //
                             unixLine + "a/b.eml\r\n" +             //
                             unixLine + "a\\b.eml\r\n" +            //
                             unixLine + "c\rd.eml\r\n" +            // a CR inside the name
                             unixLine + "evil\r\nDELE x.eml\r\n" +  // CR LF inside: the rest is a line of its own
                             unixLine + std::string("nul\0.eml", 8) + "\r\n" +  //
                             unixLine + "tab\t.eml\r\n" +                       //
                             unixLine + "ok.eml\r\n";
    const FtpListing listing = ParseFtpListing(body, FtpListFormat::List);
    // "evil" is harmless: a bare name the server merely does not have.
    EXPECT_EQ(Names(listing), (std::vector<std::string>{"evil", "ok.eml"}));
    // The seven are the names with "../", a slash, a backslash, a lone CR, a NUL and a tab, plus
    // "DELE x.eml", which is a line of its own after the CR LF and does not parse.
    EXPECT_EQ(listing.dropped, 7u);

    const FtpListing mlsd = ParseFtpListing(
        "type=file;size=1; ../x.eml\r\ntype=file;size=1; a/b.eml\r\n"
        "type=file;size=1; ok.eml\r\n",
        FtpListFormat::Mlsd);
    EXPECT_EQ(Names(mlsd), (std::vector<std::string>{"ok.eml"}));
    EXPECT_EQ(mlsd.dropped, 2u);

    // ".." inside a name harms only what is joined to a local folder: a directory is only browsed into.
    const FtpListing dotted = ParseFtpListing(
        "drwxr-xr-x   2 root     root         4096 Jun 01  2009 2010..2012\r\n" + unixLine + "a..b.eml\r\n",
        FtpListFormat::List);
    EXPECT_EQ(Names(dotted), (std::vector<std::string>{"2010..2012"}));
    EXPECT_EQ(dotted.dropped, 1u);
}

TEST(FtpListingTest, BareNames) {
    struct Row {
        const char* name;
        std::string text;
        bool bare;
    };
    // Bytes from 0x80 up must pass, or names in UTF-8 and Shift_JIS would be lost. Where char is
    // signed these bytes are negative, so a plain comparison with 0x20 would refuse them. Two dots
    // are refused anywhere in the name, not only when they are the whole of it, and DEL counts as
    // a control character.
    const std::vector<Row> rows = {
        {"plain", "0001.eml", true},
        {"UTF-8", "\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB.eml", true},
        {"Shift_JIS bytes", "\x83\x81\x81\x5B\x83\x8B.eml", true},
        {"leading dot", ".hidden", true},
        {"empty", "", false},
        {"dot dot", "..", false},
        {"dot dot inside", "a..eml", false},
        {"slash", "a/b", false},
        {"backslash", "a\\b", false},
        {"NUL", std::string("a\0b", 3), false},
        {"LF", "a\nb", false},
        {"DEL", "a\x7F", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IsBareFtpName(row.text), row.bare);
    }
}

}  // namespace
}  // namespace postlift::net
