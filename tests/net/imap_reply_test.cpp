/*
 * Table-driven checks for three parsers that work on successive stages of a server's answer. The
 * first splits a line into kind, tag, status, code, text and data; the second tells whether a line
 * ends by announcing a counted literal; the third reads the data of a LIST reply, in the form the
 * first hands out for untagged lines. A literal reaches the third parser inside the same string,
 * after the announcement and its CRLF. Rows run under a trace of their name or line, so a failure
 * tells which input broke.
 */
#include "net/imap_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "net/imap_list.h"

namespace {

using postlift::net::ImapReply;
using postlift::net::ImapReplyKind;
using postlift::net::ListEntry;
using postlift::net::LiteralAtEnd;
using postlift::net::ParseImapReply;
using postlift::net::ParseListReply;

// The expected reply is filled by position, in the order kind, tag, status, code, text, data.
// Reordering the fields of ImapReply would silently shift these strings, as five of them share a
// type.
struct ReplyRow {
    const char* name;
    std::string line;
    ImapReply expected;
};

TEST(ParseImapReply, ClassifiesLines) {
    using K = ImapReplyKind;
    // An example: "A1 OK [APPENDUID 1797313247 1] Append completed." gives tag "A1", status "OK",
    // the code without its brackets, and the rest as text. An untagged line without a status word
    // puts what follows "* " into data and leaves text empty. A malformed line is kept whole in
    // text, so that it can still be shown.
    const ReplyRow rows[] = {
        {"continuation with text", "+ OK", {K::Continuation, "", "", "", "OK", ""}},
        {"empty continuation", "+ ", {K::Continuation, "", "", "", "", ""}},
        {"bare plus", "+", {K::Continuation, "", "", "", "", ""}},
        {"base64 challenge", "+ eyJzIjoiNDAxIn0=", {K::Continuation, "", "", "", "eyJzIjoiNDAxIn0=", ""}},
        {"greeting with capabilities",
         "* OK [CAPABILITY IMAP4rev1 LITERAL+] Dovecot ready.",
         {K::Untagged, "", "OK", "CAPABILITY IMAP4rev1 LITERAL+", "Dovecot ready.", ""}},
        {"PREAUTH", "* PREAUTH welcome", {K::Untagged, "", "PREAUTH", "", "welcome", ""}},
        {"BYE", "* BYE Server shutting down", {K::Untagged, "", "BYE", "", "Server shutting down", ""}},
        {"status word in lower case", "* ok fine", {K::Untagged, "", "OK", "", "fine", ""}},
        {"untagged data",
         "* LIST (\\HasNoChildren) \"/\" INBOX",
         {K::Untagged, "", "", "", "", "LIST (\\HasNoChildren) \"/\" INBOX"}},
        {"untagged number", "* 3 EXISTS", {K::Untagged, "", "", "", "", "3 EXISTS"}},
        {"tagged OK with a code",
         "A1 OK [APPENDUID 1797313247 1] Append completed.",
         {K::TaggedOk, "A1", "OK", "APPENDUID 1797313247 1", "Append completed.", ""}},
        {"tagged NO with TRYCREATE",
         "A2 NO [TRYCREATE] Mailbox doesn't exist: x",
         {K::TaggedNo, "A2", "NO", "TRYCREATE", "Mailbox doesn't exist: x", ""}},
        {"tagged BAD", "A3 BAD Error in IMAP command", {K::TaggedBad, "A3", "BAD", "", "Error in IMAP command", ""}},
        {"tagged OK without text", "A4 OK", {K::TaggedOk, "A4", "OK", "", "", ""}},
        {"unclosed code is text", "A5 NO [ALERT oops", {K::TaggedNo, "A5", "NO", "", "[ALERT oops", ""}},
        {"empty line", "", {K::Malformed, "", "", "", "", ""}},
        {"lone star", "*", {K::Malformed, "", "", "", "*", ""}},
        {"tag without status", "A1", {K::Malformed, "", "", "", "A1", ""}},
        {"tagged PREAUTH", "A1 PREAUTH x", {K::Malformed, "", "", "", "A1 PREAUTH x", ""}},
        {"tag with a forbidden character", "A(1 OK x", {K::Malformed, "", "", "", "A(1 OK x", ""}},
        {"not IMAP", "SSH-2.0-OpenSSH", {K::Malformed, "", "", "", "SSH-2.0-OpenSSH", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ImapReply reply = ParseImapReply(row.line);
        // The fields are compared one by one with EXPECT, so one wrong row reports each differing
        // field and the later rows still run.
        EXPECT_EQ(reply.kind, row.expected.kind);
        EXPECT_EQ(reply.tag, row.expected.tag);
        EXPECT_EQ(reply.status, row.expected.status);
        EXPECT_EQ(reply.code, row.expected.code);
        EXPECT_EQ(reply.text, row.expected.text);
        EXPECT_EQ(reply.data, row.expected.data);
    }
}

// For a row with literal false, size is a placeholder that the test does not compare.
struct LiteralRow {
    const char* line;
    bool literal;
    std::uint64_t size;
};

TEST(LiteralAtEnd, FindsTheAnnouncedSize) {
    // 18446744073709551615 is the largest 64-bit unsigned value, so it is the last size accepted;
    // one more must be refused. A size of 0 is a valid literal, which is why the result is a bool
    // and the size comes back separately.
    const LiteralRow rows[] = {
        {"* LIST () \"/\" {8}", true, 8},
        {"* LIST () \"/\" {0}", true, 0},
        {"* X {18446744073709551615}", true, 18446744073709551615ULL},
        {"* X {18446744073709551616}", false, 0},  // does not fit: refused, not wrapped
        {"* LIST () \"/\" {8+}", false, 0},        // servers never send non-synchronizing literals
        {"* LIST () \"/\" {}", false, 0},
        {"* LIST () \"/\" {x}", false, 0},
        {"* LIST () \"/\" INBOX", false, 0},
        {"}", false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        std::uint64_t size = 0;
        EXPECT_EQ(LiteralAtEnd(row.line, size), row.literal);
        // What a refused line leaves in size is not part of the checked contract.
        if (row.literal) {
            EXPECT_EQ(size, row.size);
        }
    }
}

// The expected entry counts only when parsed is true; the failing rows leave it empty.
struct ListRow {
    const char* name;
    std::string data;
    bool parsed;
    ListEntry expected;
};

TEST(ParseListReply, ReadsAttributesDelimiterAndName) {
    // The literal row counts bytes: With, a blank and "quote" in its quotes make 4 + 1 + 7 = 12,
    // so the quotes inside are content and not syntax. It is an ordinary string because \r\n must
    // be real control characters, which a raw string would not give. In the Japanese row, ZeVnLIqe
    // is base64 for six bytes, the UTF-16 units 65E5 672C 8A9E. NIL without quotes means no
    // delimiter and gives an empty string.
    const ListRow rows[] = {
        {"atom name", R"(LIST (\HasNoChildren) "/" INBOX)", true, {R"((\HasNoChildren))", "/", "INBOX"}},
        {"quoted name with a space",
         R"(LIST (\Noselect \HasChildren) "." "Sent Items")",
         true,
         {R"((\Noselect \HasChildren))", ".", "Sent Items"}},
        {"escapes in the quoted name", R"(LIST () "/" "a\"b\\c")", true, {"()", "/", "a\"b\\c"}},
        {"escaped delimiter", R"(LIST () "\\" Top)", true, {"()", "\\", "Top"}},
        {"NIL delimiter", R"(LIST (\HasNoChildren) NIL Flat)", true, {R"((\HasNoChildren))", "", "Flat"}},
        {"quoted \"NIL\" is a name", R"(LIST () "/" "NIL")", true, {"()", "/", "NIL"}},
        {"literal name", "LIST () \"/\" {12}\r\nWith \"quote\"", true, {"()", "/", "With \"quote\""}},
        {"Japanese name", R"(LIST () "/" "Work/&ZeVnLIqe-")", true, {"()", "/", "Work/日本語"}},
        {"blanks of a quoted name kept", "LIST () \"/\" \" Padded \"", true, {"()", "/", " Padded "}},
        {"name that is no modified UTF-7 kept as sent", R"(LIST () "/" "a&b")", true, {"()", "/", "a&b"}},
        {"keyword in lower case", R"(list () "/" INBOX)", true, {"()", "/", "INBOX"}},
        {"three parts", R"(LIST (\HasNoChildren) "/")", false, {}},
        {"not LIST", R"(LSUB () "/" INBOX)", false, {}},
        {"unterminated quote", R"(LIST () "/" "INBOX)", false, {}},
        {"unbalanced attributes", R"(LIST (\HasNoChildren "/" INBOX)", false, {}},
        {"literal longer than the data", "LIST () \"/\" {20}\r\nshort", false, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ListEntry entry;
        // ASSERT rather than EXPECT: with the wrong result the entry says nothing useful, so the
        // test ends here.
        ASSERT_EQ(ParseListReply(row.data, entry), row.parsed);
        if (!row.parsed) continue;
        EXPECT_EQ(entry.attributes, row.expected.attributes);
        EXPECT_EQ(entry.delimiter, row.expected.delimiter);
        EXPECT_EQ(entry.name, row.expected.name);
    }
}

}  // namespace
