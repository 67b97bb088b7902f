/*
 * Exercises a list of "name=value" lines used as a small settings store. Readers take the first
 * line whose name matches, ignoring case, and fall back to the caller's default when the line is
 * missing or its value does not parse. Writers replace, append or remove such a line and leave the
 * order of the others alone. Typed values pass through text both ways, so the tests also fix those
 * text forms and what they lose.
 */
#include "common/string_list_def.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

TStringListDef ListOf(std::initializer_list<const char*> lines) {
    TStringListDef list;
    for (const char* line : lines) list.Add(line);
    return list;
}

TEST(StringListDef, ReadStringFindsTheFirstLineIgnoringCase) {
    const TStringListDef list = ListOf({"caption=abc", "Caption=def", "Empty=", "NoSeparator", "Expr=a=b"});
    EXPECT_EQ(list.ReadString("Caption", "x"), "abc");
    EXPECT_EQ(list.ReadString("EMPTY", "x"), "");  // present but empty is not the default
    EXPECT_EQ(list.ReadString("Missing", "x"), "x");
    EXPECT_EQ(list.ReadString("NoSeparator", "x"), "x");  // a line without "=" has no name
    EXPECT_EQ(list.ReadString("Expr", "x"), "a=b");       // the name ends at the first "="
    EXPECT_TRUE(list.KeyExists("CAPTION"));
    EXPECT_TRUE(list.NameExists("empty"));
    EXPECT_FALSE(list.KeyExists("NoSeparator"));
}

// The two results tell a parsed value from a fallback: they are equal when the value was
// understood, and differ when the default came through.
struct BoolRow {
    const char* name;
    const char* value;  // nullptr: key absent
    bool whenDefaultFalse;
    bool whenDefaultTrue;
};

TEST(StringListDef, ReadBool) {
    // Any number other than zero is true, including fractions and "$" hex. Words other than true
    // and false are not understood, and neither is "nan", although common C parsers accept it as a
    // number.
    const BoolRow rows[] = {
        {"minus one", "-1", true, true},
        {"one", "1", true, true},
        {"two and a half", "2.5", true, true},
        {"TRUE", "TRUE", true, true},
        {"blank before number", " 1", true, true},
        {"hex", "$10", true, true},
        {"zero", "0", false, false},
        {"zero fraction", "0.0", false, false},
        {"false", "false", false, false},
        {"yes is not a value", "yes", false, true},
        {"empty", "", false, true},
        {"nan is not a number", "nan", false, true},
        {"absent", nullptr, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TStringListDef list;
        // An absent key is tested by adding no line at all, which is not the same as the "Flag="
        // line of the empty row.
        if (row.value != nullptr) list.Add(std::string("Flag=") + row.value);
        EXPECT_EQ(list.ReadBool("Flag", false), row.whenDefaultFalse);
        EXPECT_EQ(list.ReadBool("Flag", true), row.whenDefaultTrue);
    }
}

TEST(StringListDef, ReadInteger) {
    // A number must fill the whole value: "12abc" gives the default, not 12. A blank before it is
    // allowed, as in " -12".
    const TStringListDef list = ListOf({"Dollar=$FF", "Hex=0xFF", "Bad=12abc", "Neg= -12", "Empty="});
    EXPECT_EQ(list.ReadInteger("Dollar", 7), 255);
    EXPECT_EQ(list.ReadInteger("Hex", 7), 255);
    EXPECT_EQ(list.ReadInteger("Bad", 7), 7);
    EXPECT_EQ(list.ReadInteger("Neg", 7), -12);
    EXPECT_EQ(list.ReadInteger("Empty", 7), 7);
    EXPECT_EQ(list.ReadInteger("Missing", -7), -7);
}

TEST(StringListDef, WriteStringReplacesAppendsAndRemoves) {
    TStringListDef list = ListOf({"A=1", "MatchStr=abc", "matchstr=second", "B=2"});
    list.WriteString("A", "one");
    list.WriteString("C", "3");
    // "A" is rewritten in place, and the new "C" goes to the end.
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"A=one", "MatchStr=abc", "matchstr=second", "B=2", "C=3"}));

    list.WriteString("MatchStr", "");  // removes the first such line only
    // Removing the first line uncovers the duplicate behind it, so a name can still have a value
    // after an empty write.
    EXPECT_EQ(list.ReadString("MatchStr", "d"), "second");
    list.WriteString("MatchStr", "");
    EXPECT_EQ(list.ReadString("MatchStr", "d"), "d");
    // An empty value for an unknown name must not leave a "Missing=" line behind.
    list.WriteString("Missing", "");
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"A=one", "B=2", "C=3"}));
}

TEST(StringListDef, TypedWritersUseTheListTextForms) {
    TStringListDef list;
    list.WriteBool("On", true);
    list.WriteBool("Off", false);
    list.WriteInteger("Neg", -42);
    // The text form stops at seconds, and the 999 ms are cut off rather than rounded up to
    // 13:05:10.
    list.WriteDateTime("When", EncodeDateTime(2024, 2, 29, 13, 5, 9, 999));
    EXPECT_EQ(list.Lines(), (std::vector<std::string>{"On=-1", "Off=0", "Neg=-42", "When=2024/02/29 13:05:09"}));
    EXPECT_TRUE(list.ReadBool("On", false));
    EXPECT_DOUBLE_EQ(list.ReadDateTime("When", 0), EncodeDateTime(2024, 2, 29, 13, 5, 9, 0));
}

TEST(StringListDef, ReadDateTimeFallsBackToTheDefault) {
    const TStringListDef list = ListOf({"Bad=2024/13/01 00:00:00", "DateOnly=2024/01/02"});
    // The extra millisecond would vanish if the default were passed through the text form, so it
    // proves that the default is returned as given.
    const TDateTime fallback = EncodeDateTime(2000, 1, 1, 0, 0, 0, 1);
    EXPECT_DOUBLE_EQ(list.ReadDateTime("Bad", fallback), fallback);
    EXPECT_DOUBLE_EQ(list.ReadDateTime("Missing", fallback), fallback);  // kept to the millisecond
    EXPECT_DOUBLE_EQ(list.ReadDateTime("DateOnly", fallback), EncodeDateTime(2024, 1, 2, 0, 0, 0, 0));
}

TEST(StringListDef, StringsFromIndexDef) {
    TStringListDef list = ListOf({"a=1", "plain"});
    // Access by index returns the whole line, with or without "=". An index below zero or at the
    // count gives the default.
    EXPECT_EQ(list.StringsFromIndexDef(0, "d"), "a=1");
    EXPECT_EQ(list.StringsFromIndexDef(1, "d"), "plain");
    EXPECT_EQ(list.StringsFromIndexDef(2, "d"), "d");
    EXPECT_EQ(list.StringsFromIndexDef(-1, "d"), "d");
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.StringsFromIndexDef(0, "d"), "d");
}

}  // namespace
