#include "common/version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// CMake leaves a part empty when the project version has fewer than four.
TEST(Version, HasFourNumbers) {
    EXPECT_THAT(GetFileVersionText(), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+"));
}

}  // namespace
