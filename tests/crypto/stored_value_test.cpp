/*
 * Checks the text form in which credentials and tokens are stored: a random key salt of 16
 * characters followed by a base64 container, enciphered under the key salt joined with a machine
 * part. Decoding returns short text unchanged, deciphers longer text and gives an empty string on
 * failure. One table lists the three ways of storing, which differ in their machine part, and
 * several tests run the same expectations over it.
 */
#include "crypto/stored_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/utf.h"
#include "crypto/machine_key.h"
#include "crypto/quarn_aes.h"
#include "platform/temp_dir.h"

namespace {

using postlift::crypto::DecodeBoundValue;
using postlift::crypto::EncodeBoundValue;

// Also the longest stored text that is passed through as plain, since anything enciphered is
// longer than its key salt.
constexpr std::size_t kKeySaltLength = 16;
const std::string kJapanese = "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89";  // five units

std::string ExecutablePath() { return postlift::platform::GetExecutablePath().string(); }

std::size_t Utf16Length(const std::string& text) { return postlift::common::Utf8ToUtf16(text).size(); }

// One way of storing values, with the machine part its pass phrase must use.
struct CodecRow {
    const char* name;
    std::function<std::string(const std::string&)> encode;
    std::function<std::string(const std::string&)> decode;
    // A function rather than a string, so the machine is queried when a test runs and not while
    // the table is built before main.
    std::function<std::string()> machinePart;
};

// The flag of the token calls chooses between the hardware key and no machine part. In the latter
// case the key salt alone is the pass phrase, so the token can be read on another machine.
const CodecRow kCodecs[] = {
    {"credential", EncodeCredential, DecodeCredential, [] { return GetMachineId(ExecutablePath()); }},
    {"token bound to the hardware key", [](const std::string& v) { return EncodeToken(v, true); },
     [](const std::string& s) { return DecodeToken(s, true); }, [] { return GetHardwareKey(ExecutablePath()); }},
    {"token not bound", [](const std::string& v) { return EncodeToken(v, false); },
     [](const std::string& s) { return DecodeToken(s, false); }, [] { return std::string(); }},
};

// Key salt of 16 characters, then base64 of a 40 + 2L byte container: 16 + 4 * ceil((40 + 2L) / 3).
TEST(StoredValueTest, StoredTextLengthAndKeySalt) {
    for (const auto& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        const std::string one = codec.encode("a");
        // One unit gives a 42-byte container and 56 base64 characters, plus 16 for the key salt.
        EXPECT_EQ(one.size(), 72u);
        EXPECT_EQ(codec.encode("0123456789").size(), 96u);
        EXPECT_EQ(one.substr(0, kKeySaltLength)
                      .find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
                  std::string::npos);
        // An empty value gets no key salt, so it stays empty in storage and takes the pass-through
        // on decoding.
        EXPECT_EQ(codec.encode(""), "");
    }
}

// Decoding the rest with "key salt + machine part" as pass phrase proves how the phrase is built.
TEST(StoredValueTest, RoundTripAndPassPhrase) {
    const std::string values[] = {"user@example.com", kJapanese, std::string(500, 't')};
    for (const auto& codec : kCodecs) {
        SCOPED_TRACE(codec.name);
        for (const auto& value : values) {
            const std::string stored = codec.encode(value);
            EXPECT_EQ(codec.decode(stored), value);
            // A round trip alone would also succeed if both directions built the same wrong
            // phrase; rebuilding it here pins the order, key salt first. Cutting by bytes works
            // because the key salt is ASCII.
            const TQuarnAES cipher(stored.substr(0, kKeySaltLength) + codec.machinePart());
            EXPECT_EQ(cipher.DecodeString(stored.substr(kKeySaltLength)), value);
        }
    }
}

// Defaults and hand-typed short values pass through; "characters" are UTF-16 units, not bytes.
TEST(StoredValueTest, ValuesOfSixteenCharactersOrFewerComeBackUnchanged) {
    struct Row {
        const char* name;
        std::string stored;
        std::string expected;
    };
    std::string sixteenKana;
    // Three bytes each, 48 in total: a limit counted in bytes would try to decipher this text and
    // lose it.
    for (int i = 0; i < 16; ++i) sixteenKana += "\xE3\x81\x82";
    // In the last row one character is left after the key salt, too little for a single byte, so
    // the result is empty. Plain text of 17 characters or more is thus not returned as typed.
    const Row rows[] = {
        {"empty", "", ""},
        {"default address", "@gmail.com", "@gmail.com"},
        {"sixteen characters", "0123456789abcdef", "0123456789abcdef"},
        {"sixteen kana, 48 bytes", sixteenKana, sixteenKana},
        {"seventeen characters are deciphered", "0123456789abcdefg", ""},
    };
    for (const auto& codec : kCodecs) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(codec.name) + ": " + row.name);
            ASSERT_LE(Utf16Length(row.stored), 17u);
            EXPECT_EQ(codec.decode(row.stored), row.expected);
        }
    }
}

TEST(StoredValueTest, ValueFromAnotherMachineReadsAsEmpty) {
    const std::string here = "0123456789abcdef0123456789abcdef";
    const std::string there = "fedcba9876543210fedcba9876543210";
    // The bound functions take the machine part as an argument, so a second machine can be
    // imitated with another string.
    const std::string stored = EncodeBoundValue("secret", here);
    EXPECT_EQ(DecodeBoundValue(stored, here), "secret");
    EXPECT_EQ(DecodeBoundValue(stored, there), "");
    // The flag must be the same for encoding and decoding; a mismatch reads as empty in both
    // directions.
    EXPECT_EQ(DecodeToken(EncodeToken("token", true), false), "");
    EXPECT_EQ(DecodeToken(EncodeToken("token", false), true), "");
}

// Whatever the settings file holds, decoding ends with an empty value: no crash, no exception.
TEST(StoredValueTest, DamagedStoredTextReadsAsEmpty) {
    const std::string valid = EncodeCredential("secret value");
    // Shows that the undamaged text decodes, so an empty result below comes from the damage.
    ASSERT_EQ(DecodeCredential(valid), "secret value");
    // The first 16 characters stand in the key salt's place. The groups added after them put
    // padding in the middle of the text again and again.
    std::string oneMegabyte = "ABCDEFGHIJKLMNOP";
    while (oneMegabyte.size() < (1u << 20)) oneMegabyte += "QUJDRA==";
    struct Row {
        const char* name;
        std::string stored;
    };
    // Cutting to 20 characters leaves four of base64, or 3 bytes, far below the 40 a container
    // needs. Other rows replace characters in the middle, so the key salt is intact and the damage
    // lies in the base64 part.
    const Row rows[] = {
        {"garbage", "this is not an enciphered value at all"},
        {"truncated", valid.substr(0, valid.size() - 5)},
        {"cut to the key salt and a little", valid.substr(0, 20)},
        {"extended", valid + "QUJD"},
        {"non-base64 characters", valid.substr(0, 30) + "*%$ \t" + valid.substr(35)},
        {"one megabyte of base64", oneMegabyte},
        {"ill-formed UTF-8", valid.substr(0, 20) + "\xFF\xFE\xC0" + valid.substr(23)},
        {"encoded surrogate", valid.substr(0, 20) + "\xED\xA0\x80" + valid.substr(21)},
        {"NUL characters", std::string(40, '\0')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeCredential(row.stored), "");
        // Rows made from a credential also have the wrong machine part for the token calls, so
        // what counts here is that damaged text ends quietly for them too.
        EXPECT_EQ(DecodeToken(row.stored, true), "");
        EXPECT_EQ(DecodeToken(row.stored, false), "");
    }
}

}  // namespace
