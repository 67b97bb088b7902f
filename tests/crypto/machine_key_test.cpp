/*
 * Checks how the facts about a file system turn into two identifiers. A path is queried for its
 * volume facts, these are joined into a descriptor, and MD5 of the descriptor gives either a hex
 * machine id or a 16-character hardware key. Exact values are tested with fixed descriptors; on
 * the real file system the tests look at shape, stability and difference, because its facts vary
 * between machines.
 */
#include "crypto/machine_key.h"

#include <gtest/gtest.h>

#include <string>

#include "common/utf.h"
#include "crypto/md5_hex.h"
#include "platform/temp_dir.h"
#include "platform/volume_info.h"

namespace {

using postlift::platform::VolumeInfo;

std::string ExecutablePath() { return postlift::platform::GetExecutablePath().string(); }

// The key's characters as the bytes they stand for (Latin-1), in hex.
std::string KeyBytesHex(const std::string& key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The key is UTF-8, where a digest byte of 0x80 or more takes two bytes. Going through UTF-16
    // restores one unit per digest byte: C3 94 becomes 0x00D4, printed as "d4".
    for (const char16_t unit : postlift::common::Utf8ToUtf16(key)) {
        // The masks below would drop higher bits and could hide a wrong unit.
        EXPECT_LT(unit, 0x100);
        hex += kDigits[(unit >> 4) & 0x0F];
        hex += kDigits[unit & 0x0F];
    }
    return hex;
}

TEST(MachineKeyTest, SameValuesOnEveryCall) {
    const std::string exe = ExecutablePath();
    // An empty path gives the fixed fallback id, which would pass the checks below without a
    // volume being read.
    ASSERT_FALSE(exe.empty());
    const std::string machineId = GetMachineId(exe);
    EXPECT_EQ(machineId.size(), 32u);
    EXPECT_EQ(machineId.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(GetMachineId(exe), machineId);

    const std::string hardwareKey = GetHardwareKey(exe);
    // Counted in UTF-16 units, since the byte length depends on how many digest bytes are 0x80 or
    // above.
    EXPECT_EQ(postlift::common::Utf8ToUtf16(hardwareKey).size(), 16u);
    EXPECT_EQ(GetHardwareKey(exe), hardwareKey);
}

TEST(MachineKeyTest, DependsOnTheFileSystemOfThePath) {
    EXPECT_NE(GetMachineId(ExecutablePath()), GetMachineId("/proc/self"));
    EXPECT_NE(GetHardwareKey(ExecutablePath()), GetHardwareKey("/proc/self"));
}

// After an update replaces the running executable, /proc/self/exe names a deleted file.
TEST(MachineKeyTest, ReplacedExecutableKeepsTheId) {
    // Linux adds this suffix to the link's target. Falling back to the fixed id here would make
    // credentials stored before the update unreadable, as their pass phrase contains the machine
    // id.
    EXPECT_EQ(GetMachineId(ExecutablePath() + " (deleted)"), GetMachineId(ExecutablePath()));
}

// An unusable path gives the fixed fallback descriptor "3" "" "0" "00000000" "0", never a random id.
TEST(MachineKeyTest, UnqueryablePathGivesTheFixedFallback) {
    EXPECT_EQ(GetMachineId("/no/such/folder/postlift"), "2b2d71f4c39462fda808814bde9691d2");  // MD5("30000000000")
    EXPECT_EQ(GetMachineId("/no/such/folder/postlift"), GetMachineId(""));
}

TEST(MachineDescriptorTest, JoinsTheFactsWithoutSeparators) {
    struct Row {
        const char* name;
        VolumeInfo volume;
        const char* expected;
    };
    // The serial is written as eight upper-case hex digits with leading zeros, the other numbers
    // in decimal. A zero serial and zero size after 255 therefore give nine zeros.
    const Row rows[] = {
        {"typical", {3, "NTFS", 255, 0x0A1B2C3D, 1000204886016ULL}, "3NTFS2550A1B2C3D1000204886016"},
        {"serial in upper case", {3, "ext4", 255, 0xDEADBEEF, 42}, "3ext4255DEADBEEF42"},
        {"serial zero", {3, "btrfs", 255, 0, 0}, "3btrfs255000000000"},
        {"fallback", VolumeInfo{}, "30000000000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(postlift::crypto::MachineDescriptor(row.volume), row.expected);
    }
}

// Expected digests computed with Python's hashlib: md5(descriptor.encode("utf-16-le")).
TEST(MachineDescriptorTest, HardwareKeyIsTheLatin1TextOfTheUtf16Digest) {
    struct Row {
        const char* name;
        const char* descriptor;
        const char* expectedBytes;
    };
    // In the second row the digest starts 6f 00, so the key has a NUL as its second character;
    // handling it as a C string would cut it to "o".
    const Row rows[] = {
        {"typical", "3NTFS2550A1B2C3D1000204886016", "d42524135d814cf1f695a2bf514c5082"},
        {"digest with a zero byte", "3ext42550000000D250000000000", "6f00ba898f18cf946dc789f27199f4fc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(KeyBytesHex(postlift::crypto::HardwareKeyOf(row.descriptor)), row.expectedBytes);
    }
    // Md5Hex hashes ASCII text as one byte per character, so the same descriptor gives a digest
    // unrelated to the hardware key.
    EXPECT_EQ(Md5Hex("3NTFS2550A1B2C3D1000204886016"), "9848af6db1051b417db889401b73627d");
}

// The volume facts behind the descriptor, on file systems every Linux machine has.
TEST(VolumeInfoTest, ReadsTheFileSystemHoldingThePath) {
    VolumeInfo proc;
    ASSERT_TRUE(postlift::platform::QueryVolumeInfo("/proc/self", proc));
    EXPECT_EQ(proc.m_fileSystemName, "proc");
    EXPECT_EQ(proc.m_driveType, postlift::platform::kDriveFixed);
    EXPECT_GT(proc.m_maxComponentLength, 0u);

    VolumeInfo exe;
    ASSERT_TRUE(postlift::platform::QueryVolumeInfo(ExecutablePath(), exe));
    EXPECT_FALSE(exe.m_fileSystemName.empty());
    EXPECT_GT(exe.m_totalBytes, 0u);

    // Filled with stale values to show that a failed query resets them: a caller that ignores the
    // false still gets the fallback descriptor, not a mix of old facts.
    VolumeInfo missing{3, "stale", 1, 2, 3};
    EXPECT_FALSE(postlift::platform::QueryVolumeInfo("/no/such/folder", missing));
    EXPECT_EQ(postlift::crypto::MachineDescriptor(missing), postlift::crypto::MachineDescriptor(VolumeInfo{}));
}

}  // namespace
