#pragma once
// The seed of a test's random schedule: POSTLIFT_TEST_SEED when set (`make stress` sets a new one each run and
// prints it), else a fixed one, so that `make test` plays the same schedule every time.

#include <cstdlib>
#include <string>

namespace postlift::test {

[[nodiscard]] inline unsigned TestSeed() {
    constexpr unsigned kFixedSeed = 20270103;
    const char* value = std::getenv("POSTLIFT_TEST_SEED");
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : kFixedSeed;
}

}  // namespace postlift::test
