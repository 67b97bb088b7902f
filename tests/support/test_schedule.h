#pragma once
// How the tests that cut runs short at random moments choose them: the number that picks the schedule, and how
// many trials.

#include <cstdlib>
#include <string>

namespace postlift::test {

// POSTLIFT_TEST_SEED when set (`make stress` sets a new one each run and prints it), else a fixed one, so that
// `make test` plays the same schedule every time.
[[nodiscard]] inline unsigned TestSeed() {
    constexpr unsigned kFixedSeed = 20270103;
    const char* value = std::getenv("POSTLIFT_TEST_SEED");
    return value != nullptr && *value != '\0' ? static_cast<unsigned>(std::strtoul(value, nullptr, 10)) : kFixedSeed;
}

// POSTLIFT_STRESS_TRIALS when set (`make stress` sets it), else the short version's count that `make test` runs.
[[nodiscard]] inline int StressTrials(int shortVersion) {
    const char* wanted = std::getenv("POSTLIFT_STRESS_TRIALS");
    return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : shortVersion;
}

}  // namespace postlift::test
