/*
 * Checks two layers of backslash escaping: one for plain text with line breaks, tabs and
 * backslashes, and one that joins items into a single line separated by semicolons. Most rows run
 * in both directions, so writer and reader are held to the same form.
 */
#include "common/escaping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EscapeRow {
    const char* name;
    std::string plain;
    std::string escaped;
};

TEST(Escaping, TextRoundTrips) {
    // Doubling the backslash keeps a typed backslash and "n" distinct from a real line break: the
    // first becomes two backslashes and "n", the second one backslash and "n".
    const EscapeRow rows[] = {
        {"backslash then n stays two characters", "a\\nb", "a\\\\nb"},
        {"line break, carriage return, tab", "a\r\nb\tc", "a\\r\\nb\\tc"},
        {"doubled backslash", "\\\\", "\\\\\\\\"},
        {"backslash before a real line break", "\\\n", "\\\\\\n"},
        {"semicolon is not escaped here", "a;b", "a;b"},
        {"backspace survives", "a\bb\\", "a\bb\\\\"},
        {"UTF-8 untouched", "日本\t語", "日本\\t語"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EscapeText(row.plain), row.escaped);
        EXPECT_EQ(UnescapeText(row.escaped), row.plain);
    }
}

TEST(Escaping, UnescapeReadsLettersInEitherCaseAndKeepsUnknownPairs) {
    // These rows are only read, because escaping would not give the same text back: "\R" reads as
    // a carriage return, which is written as "\r".
    const EscapeRow rows[] = {
        {"upper-case letters", "\r\n\t", "\\R\\N\\T"},
        {"unknown pair kept", "\\x", "\\x"},
        {"semicolon escape belongs to the list form", "\\s", "\\s"},
        {"lone trailing backslash kept", "a\\", "a\\"},
        {"escaped backslash before r", "\\r", "\\\\r"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(UnescapeText(row.escaped), row.plain);
    }
}

struct ListRow {
    const char* name;
    std::vector<std::string> items;
    std::string line;
};

TEST(Escaping, ListJoinsAndSplitsBack) {
    // A semicolon inside an item becomes "\s", so the splitter can cut at each semicolon it meets.
    // An empty line reads back as no items, a lone semicolon as two empty ones.
    const ListRow rows[] = {
        {"semicolon inside an item", {"a;b", "c"}, "a\\sb;c"},
        {"empty list", {}, ""},
        {"two empty items", {"", ""}, ";"},
        {"blanks kept", {" a ", "b "}, " a ;b "},
        {"every escape", {"\\;\r\n\t"}, "\\\\\\s\\r\\n\\t"},
        {"already escaped text doubles its backslashes", {"x\\sy"}, "x\\\\sy"},
        {"filter line",
         {"Enabled=-1", "Caption=Work", "Target=To,Cc", "MatchStr=a;b", "Imap4Label=Label1", "ConvGroup=0",
          "matchtype=1", "mailtype=0"},
         "Enabled=-1;Caption=Work;Target=To,Cc;MatchStr=a\\sb;Imap4Label=Label1;ConvGroup=0;matchtype=1;mailtype=0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(JoinEscaped(row.items), row.line);
        // The stale entry proves that SplitEscaped replaces the vector's content instead of
        // appending to it.
        std::vector<std::string> items{"stale"};
        SplitEscaped(row.line, items);
        EXPECT_EQ(items, row.items);
    }
}

TEST(Escaping, SplitReadsUpperCaseS) {
    std::vector<std::string> items;
    SplitEscaped("a\\Sb;\\R", items);
    EXPECT_EQ(items, (std::vector<std::string>{"a;b", "\r"}));
}

// The filter's match text is escaped on its own and then again as part of the list.
TEST(Escaping, NestedEscapingRoundTrips) {
    // The tab becomes "\t" in the first layer, and the second doubles that backslash. The
    // semicolon passes the first layer untouched and turns into "\s" in the second.
    const std::string matchText = "C:\\mail;\ttab\b";
    const std::vector<std::string> items{"MatchStr=" + EscapeText(matchText), "Caption=x"};
    std::vector<std::string> back;
    SplitEscaped(JoinEscaped(items), back);
    ASSERT_EQ(back, items);
    // 9 is the length of "MatchStr=". The inner text is unescaped only after the list has been
    // split.
    EXPECT_EQ(UnescapeText(back[0].substr(9)), matchText);
}

}  // namespace
