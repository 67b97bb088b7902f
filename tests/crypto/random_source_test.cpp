#include "crypto/random_source.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kAlphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

TEST(RandomAlnumStringTest, GivesCountCharactersFromTheAlphabet) {
    struct Row {
        const char* name;
        std::int32_t count;
        std::size_t expectedLength;
    };
    const Row rows[] = {{"negative", -1, 0}, {"zero", 0, 0}, {"one", 1, 1}, {"key salt", 16, 16}, {"long", 5000, 5000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = RandomAlnumString(row.count);
        EXPECT_EQ(text.size(), row.expectedLength);
        EXPECT_EQ(text.find_first_not_of(kAlphanumerics), std::string::npos);
    }
    EXPECT_NE(RandomAlnumString(16), RandomAlnumString(16));
}

// "byte % 62" without rejection would make the first 8 characters 25% more frequent; a chi-square
// test over 62 * 2000 picks tells that apart from uniform with a wide margin (61 degrees of freedom:
// mean 61, and values above 150 have a probability far below one in a million).
TEST(RandomAlnumStringTest, PicksCharactersUniformly) {
    constexpr int kPerCharacter = 2000;
    const std::string text = RandomAlnumString(static_cast<std::int32_t>(kAlphanumerics.size() * kPerCharacter));
    std::array<int, 256> counts{};
    for (const char c : text) ++counts[static_cast<unsigned char>(c)];
    double chiSquare = 0;
    for (const char c : kAlphanumerics) {
        const double difference = counts[static_cast<unsigned char>(c)] - kPerCharacter;
        chiSquare += difference * difference / kPerCharacter;
    }
    EXPECT_LT(chiSquare, 150.0);
}

}  // namespace
