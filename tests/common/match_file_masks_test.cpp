/*
 * Checks how a file name is matched against a list of masks separated by semicolons, with stars,
 * question marks, sets and quoted masks. Building the object never fails; MatchMask tries the
 * masks from left to right, stops at the first match, and throws once it reaches an ill-formed
 * one. IsFullMask tells whether the list holds a mask that accepts every name.
 */
#include "common/match_file_masks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct MatchRow {
    const char* name;
    std::string masks;
    std::string fileName;
    bool expected;
};

TEST(MatchFileMasks, MatchesTable) {
    // Masks are cut at semicolons without trimming, so "; *.vmg" demands a leading blank in the
    // name. In "a*b*c" the second star has to grow past the second "b" to reach the final "c".
    // Some literals are split in two because a hex escape swallows following hex digits: "\x82c"
    // would be read as one escape.
    const MatchRow rows[] = {
        {"mail masks, upper case", "*.eml;*.vmg", "A.EML", true},
        {"mail masks, mixed case", "*.eml;*.vmg", "b.Vmg", true},
        {"mail masks, extra extension", "*.eml;*.vmg", "c.eml.bak", false},
        {"mail masks, no dot", "*.eml;*.vmg", "eml", false},
        {"blank after separator is part of the mask", "*.eml; *.vmg", "x.vmg", false},
        {"blank mask still matches a blank name", "*.eml; *.vmg", " x.vmg", true},
        {"first mask unaffected by the blank", "*.eml; *.vmg", "x.eml", true},
        {"star alone makes the list full", "*.txt;*", "noext", true},
        {"star-dot-star matches a name without dot", "*.*", "noext", true},
        {"empty piece matches nothing", "a;;b", "b", true},
        {"empty list matches nothing", "", "a", false},
        {"no wildcard needs the whole name", "readme", "README", true},
        {"no wildcard, longer name", "readme", "readme.txt", false},
        {"question mark takes one code point", "a?c",
         "a\xe3\x81\x82"
         "c",
         true},
        {"question mark needs a character", "a?c", "ac", false},
        {"star matches the empty run", "a*b", "ab", true},
        {"star backtracks", "a*b*c", "aXbYbZc", true},
        {"last character must match", "a*b", "abc", false},
        {"range, other case", "[a-c]*.eml", "B1.eml", true},
        {"outside the range", "[a-c]*.eml", "d1.eml", false},
        {"negated set", "[!a-c]x", "dx", true},
        {"negated set, other case", "[!a-c]x", "Ax", false},
        {"dash at the end is literal", "[a-]", "-", true},
        {"set of UTF-8 characters", "[\xe3\x81\x82\xe3\x81\x84]", "\xe3\x81\x84", true},
        {"only ASCII letters fold", "\xc3\x89", "\xc3\xa9", false},
        {"quoted mask may hold a separator", "\"a;b\";c", "a;b", true},
        {"mask after a quoted one", "\"a;b\";c", "c", true},
        {"quote unpacked", "\"a;b\";c", "a", false},
        {"doubled quote inside quotes", "\"x\"\"y\"", "x\"y", true},
        {"ill-formed bytes match only themselves", "a\xff", "a\xfe", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(TMatchFileMasks(row.masks).MatchMask(row.fileName), row.expected);
    }
}

TEST(MatchFileMasks, FullMask) {
    // Quotes are removed before the test for a full mask, but blanks are not: " *" only accepts
    // names that start with a blank.
    EXPECT_TRUE(TMatchFileMasks("*.txt;*").IsFullMask());
    EXPECT_TRUE(TMatchFileMasks("\"*.*\"").IsFullMask());
    EXPECT_FALSE(TMatchFileMasks("*.eml;*.vmg").IsFullMask());
    EXPECT_FALSE(TMatchFileMasks(" *").IsFullMask());
}

TEST(MatchFileMasks, IllFormedMaskThrowsWhenReached) {
    // Parentheses matter here: braces would build a two-character string from the values 31 and
    // '?'. Thirty question marks are still accepted, and one more makes the mask ill-formed.
    const std::string thirtyOne(31, '?');
    const std::string thirty(30, '?');
    EXPECT_NO_THROW(TMatchFileMasks("[abc"));  // building never throws

    EXPECT_THROW((void)TMatchFileMasks("[abc").MatchMask("a"), std::invalid_argument);
    EXPECT_THROW((void)TMatchFileMasks(thirtyOne).MatchMask("a"), std::invalid_argument);
    // "b.txt" fails the first mask, so the search goes on to the ill-formed "[" and throws.
    EXPECT_THROW((void)TMatchFileMasks("*.eml;[").MatchMask("b.txt"), std::invalid_argument);
    EXPECT_TRUE(TMatchFileMasks("*.eml;[").MatchMask("a.eml"));  // matched before the bad mask is used
    EXPECT_TRUE(TMatchFileMasks(thirty).MatchMask(thirty));
    // Written as try and catch because the message is checked too: it has to quote the mask at
    // fault.
    try {
        (void)TMatchFileMasks("x[ab").MatchMask("x");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("x[ab"), std::string::npos) << error.what();
    }
}

// A naive recursive matcher takes exponential time here; the scan stays proportional to name x mask.
TEST(MatchFileMasks, LongNameAgainstManyStars) {
    std::string mask;
    // Together with the final "b" the mask has 29 stars and 30 letters. At 59 characters it is
    // still accepted, so the bound of thirty in the test above does not apply to the length.
    for (int i = 0; i < 29; ++i) mask += "*a";
    mask += "b";
    const std::string name(200'000, 'a');
    // The name has no "b", so the match can fail only at the very end, after the stars could have
    // been placed in a huge number of ways.
    EXPECT_FALSE(TMatchFileMasks(mask).MatchMask(name));
    EXPECT_TRUE(TMatchFileMasks(mask).MatchMask(name + "b"));
}

}  // namespace
