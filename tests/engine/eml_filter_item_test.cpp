/*
 * Pins down the text form of a filter rule: one line of name=value pairs joined by semicolons,
 * which DataString writes and the string constructor reads. Written lines are compared as exact
 * text and read lines through the getters, while a round trip ties the two together, so that
 * escaping done on one side must be undone on the other. Two further tests cover the quoted,
 * comma-separated target names and the display text of the mail type.
 */
#include "engine/core/eml_filter_item.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The semicolon inside the match string would end its pair, so it goes out as \s: a;b becomes
// a\sb. Enabled set to true is written as -1, and ConvGroup, not set here, still appears as 0.
TEST(EmlFilterItem, WritesTheDocumentedLine) {
    TEmlFilterItem rule;
    rule.SetEnabled(true);
    rule.SetCaption("Work");
    rule.SetTarget("To,Cc");
    rule.SetMatchStr("a;b");
    rule.SetImap4Label("Label1");
    rule.SetMatchType(1);
    rule.SetMailType(0);
    EXPECT_EQ(
        rule.DataString(),
        "Enabled=-1;Caption=Work;Target=To,Cc;MatchStr=a\\sb;Imap4Label=Label1;ConvGroup=0;matchtype=1;mailtype=0");
}

struct ReadCase {
    const char* name;
    std::string line;
    bool enabled;
    std::string caption;
    std::vector<std::string> targets;
    std::string matchStr;
    std::string label;
    bool convertGroup;
    int matchType;
    int mailType;
};

// Absent or unparsable values read as enabled, match type 1 and mail type 0, whereas a
// default-constructed rule writes Enabled=0 and matchtype=0.
TEST(EmlFilterItem, ReadsLinesWithDefaultsForAbsentPairs) {
    const std::vector<ReadCase> cases = {
        {"caption only", "Caption=x", true, "x", {}, "", "", false, 1, 0},
        {"empty line", "", true, "", {}, "", "", false, 1, 0},
        {"full line",
         "Enabled=0;Caption=C;Target=From;MatchStr=m;Imap4Label=L;ConvGroup=-1;matchtype=2;mailtype=1",
         false,
         "C",
         {"From"},
         "m",
         "L",
         true,
         2,
         1},
        {"unparsable numbers take defaults", "matchtype=x;mailtype=;Enabled=maybe", true, "", {}, "", "", false, 1, 0},
        {"escape letters in either case", "Caption=a\\Sb\\Tc", true, "a;b\tc", {}, "", "", false, 1, 0},
        {"names without case", "CAPTION=up;MATCHTYPE=0", true, "up", {}, "", "", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TEmlFilterItem rule(c.line);
        EXPECT_EQ(rule.Enabled(), c.enabled);
        EXPECT_EQ(rule.Caption(), c.caption);
        EXPECT_EQ(rule.TargetList(), c.targets);
        EXPECT_EQ(rule.MatchStr(), c.matchStr);
        EXPECT_EQ(rule.Imap4Label(), c.label);
        EXPECT_EQ(rule.ConvertGroup(), c.convertGroup);
        EXPECT_EQ(rule.MatchType(), c.matchType);
        EXPECT_EQ(rule.MailType(), c.mailType);
    }
}

// A backslash must itself be escaped, or the two characters \n in the second string would come
// back as a line break. The caption holds both ; and = to show that a value may contain either
// separator.
TEST(EmlFilterItem, EveryFieldSurvivesTheLineRoundTrip) {
    const std::vector<std::string> matchStrings = {
        "a;b\\c\twith\r\nbreaks", "\\n is not a break", "back\bspace", "=;\\s\\\\", "日本語;件名",
    };
    for (const auto& matchStr : matchStrings) {
        SCOPED_TRACE(matchStr);
        TEmlFilterItem rule;
        rule.SetEnabled(false);
        rule.SetCaption("cap;tion=1");
        rule.SetTarget("To,\"a,b\",header");
        rule.SetMatchStr(matchStr);
        rule.SetImap4Label("親/子");
        rule.SetConvertGroup(true);
        rule.SetMatchType(2);
        rule.SetMailType(2);

        const TEmlFilterItem back(rule.DataString());
        EXPECT_EQ(back.Enabled(), false);
        EXPECT_EQ(back.Caption(), "cap;tion=1");
        EXPECT_EQ(back.TargetList(), (std::vector<std::string>{"To", "a,b", "header"}));
        EXPECT_EQ(back.MatchStr(), matchStr);
        EXPECT_EQ(back.Imap4Label(), "親/子");
        EXPECT_TRUE(back.ConvertGroup());
        EXPECT_EQ(back.MatchType(), 2);
        EXPECT_EQ(back.MailType(), 2);
    }
}

TEST(EmlFilterItem, LeavesOutEmptyPairs) {
    TEmlFilterItem rule;
    EXPECT_EQ(rule.DataString(), "Enabled=0;ConvGroup=0;matchtype=0;mailtype=0");
}

TEST(EmlFilterItem, TargetQuoting) {
    struct Case {
        const char* name;
        std::string target;
        std::vector<std::string> names;
        std::string joined;
    };
    // Joining puts quotes back just where a name needs them: a,b gets them and To does not. A
    // trailing comma yields an empty last name, so "To," gives two names, whereas the empty string
    // gives none.
    const std::vector<Case> cases = {
        {"plain names", "To,Cc,Bcc", {"To", "Cc", "Bcc"}, "To,Cc,Bcc"},
        {"blanks belong to names", " To , Cc", {" To ", " Cc"}, " To , Cc"},
        {"comma is quoted", "\"a,b\",c", {"a,b", "c"}, "\"a,b\",c"},
        {"inner quote doubled", "\"say \"\"hi\"\"\"", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {"empty", "", {}, ""},
        {"trailing comma", "To,", {"To", ""}, "To,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEmlFilterItem rule;
        rule.SetTarget(c.target);
        EXPECT_EQ(rule.TargetList(), c.names);
        EXPECT_EQ(rule.Target(), c.joined);
    }
}

TEST(EmlFilterItem, MailTypeStr) {
    // Values outside 0 to 2, here 7 and -1, fall back to the text for 0.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "全て"}, {1, "受信"}, {2, "送信"}, {7, "全て"}, {-1, "全て"}};
    for (const auto& [mailType, text] : cases) {
        TEmlFilterItem rule;
        rule.SetMailType(mailType);
        EXPECT_EQ(rule.MailTypeStr(), text) << mailType;
    }
}

}  // namespace
