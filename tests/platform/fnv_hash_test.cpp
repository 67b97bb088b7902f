#include "platform/fnv_hash.h"

#include <gtest/gtest.h>

namespace postlift::platform {
namespace {

TEST(Fnv1a64Hex, MatchesPublishedVectors) {
    // Test vectors of the FNV reference (Fowler, Noll, Vo: "FNV-1a 64 bit" test suite).
    const struct {
        const char* input;
        const char* hash;
    } rows[] = {
        {"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(Fnv1a64Hex(row.input), row.hash);
    }
}

}  // namespace
}  // namespace postlift::platform
