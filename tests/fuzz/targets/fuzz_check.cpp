/*
 * Writes the failed condition and its place to stderr before aborting, so it never returns.
 */
#include "fuzz/targets/fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace postlift::fuzz {

void FailCheck(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace postlift::fuzz
