/*
 * Checks how IniFile reads, edits and deletes single keys in a settings file, mostly by writing
 * exact bytes to disk, making one call and comparing the value or the whole file afterwards. The
 * fixture's IniFile outlives many rewrites of its file made behind its back, so the tests also
 * require each read to reflect what is on disk now. Reads must cope with several encodings and
 * line ends; writes must leave the other lines alone and refuse names or values that would change
 * the file's structure. The last tests cover a file that cannot be read, two writers at once and
 * the remains of a crashed write.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace postlift::platform {
namespace {

class IniFileTest : public ::testing::Test {
protected:
    // The order of these members matters: m_path is built from m_folder and m_ini from m_path. The
    // file itself does not exist until a test writes it.
    test::TempFolder m_folder;
    fs::path m_path = m_folder / "postlift.ini";
    IniFile m_ini{m_path};
};

// The repeated names are deliberate traps. The second host key must not override the first, and
// Extra stands in a second imap4 section that lookups must not reach, although the blanks and case
// of its header do not make it a different name.
const std::string kSettings =
    "; settings\r\n"
    "top=before any section\r\n"
    "[Imap4]\r\n"
    "  Host =  imap.example.com  \r\n"
    "Port=993\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"x'\r\n"
    "Lone=\"\r\n"
    "Empty=\r\n"
    "host=second key of the name\r\n"
    "[ imap4 ]\r\n"
    "Extra=in a later section of the name\r\n"
    "[Other]\r\n"
    "Host=other\r\n";

struct ReadRow {
    const char* name;
    std::string section;
    std::string key;
    std::string expected;
};

TEST_F(IniFileTest, ReadStringFollowsTheProfileRules) {
    test::WriteBytes(m_path, kSettings);
    const ReadRow rows[] = {
        {"exact names", "Imap4", "Port", "993"},
        {"names without case", "IMAP4", "PORT", "993"},
        {"blanks around names and value", " imap4 ", "host ", "imap.example.com"},
        {"first key of a name wins", "Imap4", "HOST", "imap.example.com"},
        {"double quotes stripped", "Imap4", "Quoted", "  spaced  "},
        {"single quotes stripped", "Imap4", "Single", "x"},
        {"mismatched quotes kept", "Imap4", "Mismatched", "\"x'"},
        {"lone quote kept", "Imap4", "Lone", "\""},
        {"empty value is not the default", "Imap4", "Empty", ""},
        {"later section of the same name not read", "Imap4", "Extra", "default"},
        {"other section", "other", "host", "other"},
        {"missing key", "Imap4", "User", "default"},
        {"missing section", "Ftp", "Host", "default"},
        {"key before any section", "", "top", "default"},
    };
    // The fallback is the word "default", so a key that was not found can be told from the Empty
    // key, which is found and gives an empty string.
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(m_ini.ReadString(row.section, row.key, "default"), row.expected);
    }
}

TEST_F(IniFileTest, MissingFileGivesDefaults) {
    EXPECT_EQ(m_ini.ReadString("Imap4", "Host", "d"), "d");
    EXPECT_EQ(m_ini.ReadInteger("Imap4", "Port", 993), 993);
    EXPECT_TRUE(m_ini.ReadBool("Startup", "Reload", true));
    EXPECT_FALSE(fs::exists(m_path));
}

// A value must parse as a whole or the default is returned: "12abc" gives 7, not 12. Both hex
// forms work, so $FF is 15 * 16 + 15 = 255. 4294967296 is 2^32, too large for 32 bits, and falls
// back rather than wrapping to 0. As a bool, a number other than zero is true.
TEST_F(IniFileTest, ReadIntegerAndBoolParseOrFallBack) {
    const struct {
        const char* name;
        std::string value;
        std::int32_t expected;  // with the default 7
        bool expectedBool;      // with the default true
    } rows[] = {
        {"decimal", "993", 993, true},           {"negative", "-12", -12, true}, {"dollar hex", "$FF", 255, true},
        {"0x hex", "0xFF", 255, true},           {"zero", "0", 0, false},        {"two is true", "2", 2, true},
        {"trailing text", "12abc", 7, true},     {"word", "yes", 7, true},       {"empty", "", 7, true},
        {"out of range", "4294967296", 7, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::WriteBytes(m_path, "[S]\r\nk=" + row.value + "\r\n");
        EXPECT_EQ(m_ini.ReadInteger("S", "k", 7), row.expected);
        EXPECT_EQ(m_ini.ReadBool("S", "k", true), row.expectedBool);
    }
    // The rows above use true as the default, so they cannot tell an unparsable word that reads as
    // true from one that falls back. A default of false can.
    test::WriteBytes(m_path, "[S]\r\nk=word\r\n");
    EXPECT_FALSE(m_ini.ReadBool("S", "k", false));
}

TEST_F(IniFileTest, ReadReturnsAtMost2047CodePoints) {
    std::string value;
    for (int i = 0; i < 3000; ++i) {
        value += "日";
    }
    test::WriteBytes(m_path, "[S]\r\nk=" + value + "\r\n");
    // The limit counts code points, not bytes. This character takes 3 bytes in UTF-8, so 3000 of
    // them are cut to 2047 * 3 = 6141 bytes, on a character boundary.
    EXPECT_EQ(m_ini.ReadString("S", "k", ""), value.substr(0, 2047 * 3));
}

TEST_F(IniFileTest, ReadsEveryEncodingAndLineEnd) {
    // The cap of 2047 applies to the value returned, not to the line read: a million characters
    // before k must be skipped completely, or the rest of that line could hide the key.
    const std::string longLine(1'000'000, 'x');
    // Rows that contain NUL bytes carry the s suffix, which keeps the literal's full length.
    // Without it the string would end at the first NUL and the row would test a shorter file.
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } rows[] = {
        {"utf-16le with bom", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xE5\x65\x2C\x67\r\0\n\0"s, "日本"},
        {"cp932", "[S]\r\nk=\x93\xFA\x96\x7B\r\n", "日本"},
        {"utf-8 with bom", "\xEF\xBB\xBF[S]\r\nk=v\r\n", "v"},
        {"cr line ends", "[S]\rother=1\rk=v\r", "v"},
        {"lf line ends", "[S]\nk=v\n", "v"},
        {"nul bytes elsewhere", "[S]\r\nblob=a\0b\r\n;\0\r\nk=v\r\n"s, "v"},
        {"very long line before", "[S]\r\nlong=" + longLine + "\r\nk=v\r\n", "v"},
        {"very long value", "[S]\r\nk=" + longLine + "\r\n", longLine.substr(0, 2047)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::WriteBytes(m_path, row.bytes);
        EXPECT_EQ(m_ini.ReadString("S", "k", "default"), row.expected);
    }
}

struct WriteRow {
    const char* name;
    std::string before;
    std::string section;
    std::string key;
    std::optional<std::string> value;  // nullopt: DeleteKey
    std::string after;
};

TEST_F(IniFileTest, WriteChangesOnlyTheKeyLine) {
    const std::string original =
        "; comment\r\n\r\n[Imap4]\r\n  Host = old.example  \r\n  Port=993\r\n\r\n[Ftp]\r\nHost=ftp\r\n";
    // Each row gives the whole file before and after, so a stray change to any byte shows. A new
    // key goes after the section's last key line, not after the blank line that follows: User=me
    // lands between Port=993 and the empty line. Added lines take the line end the file already
    // uses, and an empty file gets CRLF. A last line without an end is given one before something
    // is added, so "k=1" and "j=2" do not run together.
    const WriteRow rows[] = {
        {"value replaced, spacing before it kept", original, "IMAP4", "host", "new.example",
         "; comment\r\n\r\n[Imap4]\r\n  Host = new.example\r\n  Port=993\r\n\r\n[Ftp]\r\nHost=ftp\r\n"},
        {"new key after the section's last key line", original, "Imap4", "User", "me",
         "; comment\r\n\r\n[Imap4]\r\n  Host = old.example  \r\n  Port=993\r\nUser=me\r\n\r\n[Ftp]\r\nHost=ftp\r\n"},
        {"new section at the end", original, "Backup", "Folder", "/b", original + "[Backup]\r\nFolder=/b\r\n"},
        {"section without keys", "[A]\r\n[B]\r\nk=1\r\n", "A", "x", "1", "[A]\r\nx=1\r\n[B]\r\nk=1\r\n"},
        {"first of two keys", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "3", "[A]\r\nk=3\r\nK=2\r\n"},
        {"empty file", "", "A", "k", "v", "[A]\r\nk=v\r\n"},
        {"last line without line end", "[A]\r\nk=1", "A", "j", "2", "[A]\r\nk=1\r\nj=2\r\n"},
        {"new section after last line without end", "[A]\nk=1", "B", "j", "2", "[A]\nk=1\n[B]\nj=2\n"},
        {"cr line ends kept", "[A]\rk=1\r", "A", "j", "2", "[A]\rk=1\rj=2\r"},
        {"lf line ends kept", "[A]\nk=1\n", "B", "x", "y", "[A]\nk=1\n[B]\nx=y\n"},
        {"nul bytes kept", "[A]\r\nblob=a\0b\r\nk=1\r\n"s, "A", "k", "2", "[A]\r\nblob=a\0b\r\nk=2\r\n"s},
        {"value with outer blanks quoted", "", "A", "k", " v ", "[A]\r\nk=\" v \"\r\n"},
        {"value with enclosing quotes quoted", "", "A", "k", "'v'", "[A]\r\nk=\"'v'\"\r\n"},
        {"utf-8 bom kept", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "2", "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
        {"utf-16le rewritten as utf-8", "\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\xE5\x65\r\0\n\0"s, "A", "j", "1",
         "[A]\r\nk=日\r\nj=1\r\n"},
        {"cp932 rewritten as utf-8", "[A]\r\nk=\x93\xFA\r\n", "A", "j", "1", "[A]\r\nk=日\r\nj=1\r\n"},
        {"delete key", "[A]\r\nk=1\r\nj=2\r\n", "a", "K", std::nullopt, "[A]\r\nj=2\r\n"},
        {"delete last line without end", "[A]\r\nj=2\r\nk=1", "A", "k", std::nullopt, "[A]\r\nj=2\r\n"},
        {"delete missing key", "[A]\r\nj=2\r\n", "A", "k", std::nullopt, "[A]\r\nj=2\r\n"},
        {"delete every line of a repeated key", "[A]\r\nk=1\r\nj=2\r\nk=3\r\n[B]\r\nk=4\r\n", "A", "k", std::nullopt,
         "[A]\r\nj=2\r\n[B]\r\nk=4\r\n"},
    };
    for (const WriteRow& row : rows) {
        SCOPED_TRACE(row.name);
        test::WriteBytes(m_path, row.before);
        // Deleting a key that is not there counts as success, so true is expected from both calls
        // in each row.
        const bool written =
            row.value ? m_ini.WriteString(row.section, row.key, *row.value) : m_ini.DeleteKey(row.section, row.key);
        EXPECT_TRUE(written);
        EXPECT_EQ(test::ReadBytes(m_path), row.after);
        // Reads the change back through the parser. The value " v " is stored in quotes, since
        // bare outer blanks would be trimmed. For the repeated key both lines must go: if only k=1
        // were deleted, k=3 would become the first match and be returned here.
        EXPECT_EQ(m_ini.ReadString(row.section, row.key, "deleted"), row.value.value_or("deleted"));
    }
}

TEST_F(IniFileTest, WriteCreatesTheFileAndTypedValuesReadBack) {
    ASSERT_TRUE(m_ini.WriteInteger("Imap4", "Port", -993));
    ASSERT_TRUE(m_ini.WriteBool("Startup", "Reload", true));
    ASSERT_TRUE(m_ini.WriteBool("Ftp", "Passive", false));
    EXPECT_EQ(test::ReadBytes(m_path), "[Imap4]\r\nPort=-993\r\n[Startup]\r\nReload=1\r\n[Ftp]\r\nPassive=0\r\n");
    EXPECT_EQ(m_ini.ReadInteger("imap4", "port", 0), -993);
    EXPECT_TRUE(m_ini.ReadBool("Startup", "Reload", false));
    EXPECT_FALSE(m_ini.ReadBool("Ftp", "Passive", true));
}

TEST_F(IniFileTest, DeleteKeyOfMissingFileCreatesNothing) {
    EXPECT_TRUE(m_ini.DeleteKey("A", "k"));
    EXPECT_FALSE(fs::exists(m_path));
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldInjectLines) {
    const std::string original = "[A]\r\nk=1\r\n";
    // A value with a line break would add a line of its own, here Injected=1. Names are held to
    // more rules, because a key "[B]" would be read back as a section header, ";k" as a comment,
    // and "Injected=1" would split at its first equals sign. The key " " is blank once trimmed and
    // so counts as empty.
    const struct {
        const char* name;
        std::string section;
        std::string key;
        std::string value;
        bool namesRefused;  // DeleteKey refuses them too
    } rows[] = {
        {"crlf in value", "A", "k", "x\r\nInjected=1", false},
        {"lf in value", "A", "k", "x\nInjected=1", false},
        {"cr in value", "A", "k", "x\rInjected=1", false},
        {"nul in value", "A", "k", "x\0y"s, false},
        {"line break in key", "A", "k\nInjected", "1", true},
        {"line break in section", "A]\r\n[B", "k", "1", true},
        {"bracket in section", "A]x", "k", "1", true},
        {"equals in key", "A", "Injected=1", "1", true},
        {"key read as section", "A", "[B]", "1", true},
        {"key read as comment", "A", ";k", "1", true},
        {"empty key", "A", " ", "1", true},
        {"empty section", "", "k", "1", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::WriteBytes(m_path, original);
        EXPECT_FALSE(m_ini.WriteString(row.section, row.key, row.value));
        // In the other rows the names are valid and only the value is bad. DeleteKey("A", "k")
        // would succeed there and remove the line, and the comparison below would fail.
        if (row.namesRefused) {
            EXPECT_FALSE(m_ini.DeleteKey(row.section, row.key));
        }
        EXPECT_EQ(test::ReadBytes(m_path), original);
    }
    EXPECT_EQ(m_ini.ReadString("A", "Injected", "none"), "none");
}

TEST_F(IniFileTest, RefusesToReplaceAFileItCannotRead) {
    // A folder in the file's place exists but cannot be read as a file. It must not be treated
    // like a missing file, for which a write starts from nothing and succeeds.
    fs::create_directory(m_path);
    EXPECT_FALSE(m_ini.WriteString("A", "k", "v"));
    EXPECT_TRUE(fs::is_directory(m_path));
}

TEST_F(IniFileTest, ConcurrentWritersLoseNoValue) {
    constexpr int kKeysPerThread = 200;
    // Both threads edit the same section of the same file. If reading the old content and
    // replacing the file were not one locked step, a writer could put back a copy without the key
    // the other had just added.
    const auto writeKeys = [this](const std::string& prefix) {
        IniFile ini(m_path);  // each writer its own handle, as separate objects of the program would be
        for (int i = 0; i < kKeysPerThread; ++i) {
            EXPECT_TRUE(ini.WriteInteger("Keys", prefix + std::to_string(i), i));
        }
    };
    std::thread first(writeKeys, "a");
    std::thread second(writeKeys, "b");
    first.join();
    second.join();
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kKeysPerThread; ++i) {
            // The default of -1 is not among the values written, 0 to 199, so a lost key cannot
            // pass for a stored one.
            EXPECT_EQ(m_ini.ReadInteger("Keys", prefix + std::to_string(i), -1), i) << prefix << i;
        }
    }
}

TEST_F(IniFileTest, StrayTempFileOfACrashedWriteDisturbsNothing) {
    test::WriteBytes(m_path, "[A]\r\nk=old\r\nj=kept\r\n");
    // What a writer killed before its rename leaves behind: a half-written temporary file.
    test::WriteBytes(m_folder / "postlift.ini.tmpX1y2Z3", "[A]\r\nk=ne");
    // The read must ignore the stray file, and the write below must succeed beside it without
    // picking up its half-written content.
    EXPECT_EQ(m_ini.ReadString("A", "k", ""), "old");
    ASSERT_TRUE(m_ini.WriteString("A", "k", "new"));
    EXPECT_EQ(test::ReadBytes(m_path), "[A]\r\nk=new\r\nj=kept\r\n");
}

}  // namespace
}  // namespace postlift::platform
