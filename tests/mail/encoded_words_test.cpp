/*
 * Checks DecodeEncodedWords row by row, with Plain as the callback for the text outside decoded
 * words, so that the brackets in an expected value show which stretches were left as plain text.
 */
#include "mail/encoded_words.h"

#include <gtest/gtest.h>

namespace postlift::mail {
namespace {

std::string Plain(std::string_view text) { return "[" + std::string(text) + "]"; }

TEST(DecodeEncodedWords, ReadsHeadersAsMailersWriteThem) {
    const struct {
        const char* name;
        std::string text;
        // The bytes of adjacent words in one charset are joined before they are converted:
        // 5YaZ5w== gives E5 86 99 E7 and nJ8= gives 9C 9F, and only together do they make 写真.
        std::string decoded;
    } rows[] = {
        {"UTF-8 split after a padded word", "=?UTF-8?B?5YaZ5w==?= =?UTF-8?B?nJ8=?=", "写真"},
        {"ISO-2022-JP split inside a Q word",
         "=?ISO-2022-JP?Q?=1B$B<L=3F=3F?=\t=?iso-2022-jp?q?$G$9=1B(B?=", "写真です"},
        {"ISO-2022-JP, one word", "=?ISO-2022-JP?B?GyRCN29MPhsoQg==?=", "件名"},
        {"Shift_JIS with a vendor character", "=?Shift_JIS?B?h0CU1A==?=", "①番"},
        {"EUC-JP", "=?EUC-JP?Q?=C6=FC=CB=DC=B8=EC?=", "日本語"},
        {"ISO-8859-1", "=?ISO-8859-1?Q?caf=E9_au_lait?=", "café au lait"},
        {"Windows-1252", "=?windows-1252?Q?=93quoted=94?=", "\u201cquoted\u201d"},
        {"language suffix", "=?UTF-8*ja?B?5YaZ?=", "写"},
        {"plain text around words keeps its blanks", "Re: =?UTF-8?B?5YaZ?= photo", "[Re: ]写[ photo]"},
        {"different charsets side by side", "=?UTF-8?B?5YaZ?= =?ISO-2022-JP?B?GyRCN29MPhsoQg==?=", "写件名"},
        {"unknown encoding stays", "=?UTF-8?X?abc?=", "[=?UTF-8?X?abc?=]"},
        {"broken base64 stays", "=?UTF-8?B?5Ya*?=", "[=?UTF-8?B?5Ya*?=]"},
        {"unknown charset stays", "=?x-unknown?B?YQ==?=", "[=?x-unknown?B?YQ==?=]"},
        {"bytes the charset lacks stay", "=?UTF-8?B?/w==?=", "[=?UTF-8?B?/w==?=]"},
        {"unterminated word stays", "=?UTF-8?B?5YaZ", "[=?UTF-8?B?5YaZ]"},
        {"no words", "hello", "[hello]"},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Empty input must give an empty result rather than "[]", so Plain may not be called for
        // an empty stretch.
        EXPECT_EQ(DecodeEncodedWords(row.text, Plain), row.decoded);
    }
}

}  // namespace
}  // namespace postlift::mail
