#include "crypto/md5_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Md5HexRow {
    const char* name;
    std::string text;
    const char* expected;
};

// Digests from the test suite of RFC 1321, appendix A.5.
TEST(Md5HexTest, MatchesReferenceDigests) {
    const Md5HexRow rows[] = {
        {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"one letter", "a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Md5Hex(row.text), row.expected);
    }
}

// Ids must not depend on how a non-ASCII character is encoded: each UTF-16 unit above 127 is "?".
TEST(Md5HexTest, NonAsciiUnitsHashAsQuestionMarks) {
    const Md5HexRow rows[] = {
        {"Latin-1 letter", "caf\xC3\xA9", "caf?"},
        {"Japanese",
         "\xE6\x97\xA5\xE6\x9C\xAC"
         "ext4",
         "??ext4"},
        {"surrogate pair is two units", "x\xF0\x9F\x98\x80y", "x??y"},
        {"ill-formed byte", "a\xFFz", "a?z"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Md5Hex(row.text), Md5Hex(row.expected));
    }
}

}  // namespace
