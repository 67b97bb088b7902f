#include "auth/kiwa_csv_splitter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultKey = "<default%d>";
constexpr const char* kMissing = "(missing)";

// One entry as the index operations see it; key and value with TrimQuote.
struct EntryView {
    std::string raw;
    std::string key;
    std::string value;
    bool subData;
};

struct Lookup {
    std::string key;
    std::string value;  // kMissing: GetData gives the default
};

struct SplitRow {
    const char* name;
    std::string source;
    std::vector<EntryView> entries;
    std::vector<Lookup> lookups;
    std::string defaultKeyName = kDefaultKey;
};

// The quirks are part of the contract: Google's answers are read this way, odd input included.
const std::vector<SplitRow> kRows = {
    {"token answer on one line: the last entry keeps its blanks",
     R"({"access_token": "ya29.a0Af", "expires_in": 3600, "token_type": "Bearer"})",
     {{R"("access_token": "ya29.a0Af")", "access_token", "ya29.a0Af", false},
      {R"("expires_in": 3600)", "expires_in", "3600", false},
      {R"( "token_type": "Bearer")", "token_type", "Bearer", false}},
     {{"expires_in", "3600"},
      {"token_type", "Bearer"},
      {"access_token", "ya29.a0Af"},
      {"scope", kMissing},
      {"Access_Token", kMissing}}},
    {"token answer over several lines",
     "\r\n{\n  \"access_token\": \"ya29.a0Af\",\n  \"expires_in\": 3600,\n  \"token_type\": \"Bearer\"\n}\n",
     {{R"("access_token": "ya29.a0Af")", "access_token", "ya29.a0Af", false},
      {R"("expires_in": 3600)", "expires_in", "3600", false},
      {"\n  \"token_type\": \"Bearer\"\n", "token_type", "Bearer", false}},
     {{"expires_in", "3600"}, {"token_type", "Bearer"}, {"access_token", "ya29.a0Af"}}},
    {"nested object stays whole; a blank after the colon hides it as sub-data",
     R"({"error": {"code": 400, "message": "m"}, "status": "s"})",
     {{R"("error": {"code": 400, "message": "m"})", "error", R"({"code": 400, "message": "m"})", false},
      {R"( "status": "s")", "status", "s", false}},
     {{"error", R"({"code": 400, "message": "m"})"}, {"status", "s"}}},
    {"nested object and array right after the colon are sub-data",
     R"({"error":{"code":400},"scopes":["a","b"],"n":1})",
     {{R"("error":{"code":400})", "error", R"({"code":400})", true},
      {R"("scopes":["a","b"])", "scopes", R"(["a","b"])", true},
      {R"("n":1)", "n", "1", false}},
     {{"scopes", R"(["a","b"])"}}},
    {"top-level array gets the default keys",
     R"(["x","y"])",
     {{R"("<default1>":"x")", "<default1>", "x", false}, {R"("<default2>":"y")", "<default2>", "y", false}},
     {{"<default1>", "x"}, {"<default2>", "y"}}},
    {"a blank before the bracket makes no array: entries without keys",
     R"( ["x","y"])",
     {{R"("x")", "", "x", false}, {R"("y")", "", "y", false}},
     {{"", "x"}}},
    {"entries of a non-array that begin with a bracket lose their first and last characters",
     " [[1,2],[3]]",
     {{"[1,2]", "", "1,2", false}, {"[3]", "", "3", false}},
     {{"", "1,2"}}},
    {"the default key format is never handed to printf",
     R"(["x"])",
     {{R"("%s%n1":"x")", "%s%n1", "x", false}},
     {},
     "%s%n%d"},
    {"comma inside a quoted value",
     R"({"a": "1,2", "b": 3})",
     {{R"("a": "1,2")", "a", "1,2", false}, {R"( "b": 3)", "b", "3", false}},
     {{"a", "1,2"}, {"b", "3"}}},
    {"lone closing brace in a value: no later comma splits",
     R"({"a": "}", "b": 1})",
     {{R"("a": "}", "b": 1)", "a", R"(}", "b": 1)", false}},
     {{"a", R"(}", "b": 1)"}, {"b", kMissing}}},
    {"escaped quote: commas inside strings split, commas between entries do not",
     R"({"a": "x\"y", "b": "p,q", "c": 1})",
     {{R"("a": "x\"y", "b": "p)", "a", R"(x\"y", "b": "p)", false}, {R"(q", "c": 1)", R"(q", "c")", "1", false}},
     {{"a", R"(x\"y", "b": "p)"}, {"b", kMissing}, {"c", kMissing}}},
    {"a value may hold colons",
     R"({"url": "https://h:8080/p"})",
     {{R"("url": "https://h:8080/p")", "url", "https://h:8080/p", false}},
     {{"url", "https://h:8080/p"}}},
    {"a closing quote alone stays", R"({"a": b"})", {{R"("a": b")", "a", R"(b")", false}}, {{"a", R"(b")"}}},
    {"duplicate keys: the first wins",
     R"({"k": "first", "k": "second"})",
     {{R"("k": "first")", "k", "first", false}, {R"( "k": "second")", "k", "second", false}},
     {{"k", "first"}}},
    {"trailing comma gives an empty last entry",
     R"({"a": 1,})",
     {{R"("a": 1)", "a", "1", false}, {"", "", "", false}},
     {{"a", "1"}}},
    {"other control characters are not stripped, so the braces stay",
     "\v{\"a\": 1}",
     {{"\v{\"a\": 1}", R"({"a")", "1}", false}},
     {{"a", kMissing}, {R"({"a")", "1}"}}},
    {"empty text", "", {}, {{"access_token", kMissing}, {"", kMissing}}},
    {"blanks only", " \r\n\t", {}, {{"", kMissing}}},
    {"empty object", "{}", {}, {{"", kMissing}}},
};

TEST(KiwaCsvSplitter, SplitsAndLooksUp) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const TKiwaCsvSplitter splitter(row.source, row.defaultKeyName);
        ASSERT_EQ(splitter.Count(), static_cast<std::int32_t>(row.entries.size()));
        for (std::int32_t i = 0; i < splitter.Count(); ++i) {
            SCOPED_TRACE("entry " + std::to_string(i));
            const auto& expected = row.entries[static_cast<std::size_t>(i)];
            EXPECT_EQ(splitter.DataFromIndex(i), expected.raw);
            EXPECT_EQ(splitter.KeyFromIndex(i, true), expected.key);
            EXPECT_EQ(splitter.ValueFromIndex(i, true), expected.value);
            EXPECT_EQ(splitter.ExistsSubData(i), expected.subData);
        }
        for (const auto& lookup : row.lookups) {
            EXPECT_EQ(splitter.GetData(lookup.key, kMissing), lookup.value) << "key " << lookup.key;
        }
    }
}

TEST(KiwaCsvSplitter, WithoutTrimQuoteKeysAndValuesStayAsWritten) {
    const TKiwaCsvSplitter splitter(R"({"a": "x", "b":[1]})", kDefaultKey);
    ASSERT_EQ(splitter.Count(), 2);
    EXPECT_EQ(splitter.KeyFromIndex(0, false), R"("a")");
    EXPECT_EQ(splitter.ValueFromIndex(0, false), R"( "x")");
    EXPECT_EQ(splitter.KeyFromIndex(1, false), R"( "b")");
    EXPECT_EQ(splitter.ValueFromIndex(1, false), "[1]");
}

TEST(KiwaCsvSplitter, IndexOutsideTheEntriesThrows) {
    const TKiwaCsvSplitter splitter(R"({"a": 1, "b": 2})", kDefaultKey);
    for (const std::int32_t index : {-1, 2, INT32_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_THROW((void)splitter.DataFromIndex(index), std::out_of_range);
        EXPECT_THROW((void)splitter.KeyFromIndex(index, true), std::out_of_range);
        EXPECT_THROW((void)splitter.ValueFromIndex(index, false), std::out_of_range);
        EXPECT_THROW((void)splitter.ExistsSubData(index), std::out_of_range);
    }
    EXPECT_THROW((void)TKiwaCsvSplitter("", kDefaultKey).DataFromIndex(0), std::out_of_range);
}

}  // namespace
