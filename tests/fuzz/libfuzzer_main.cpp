// The libFuzzer entry point of one target, compiled once per target with POSTLIFT_FUZZ_TARGET set to its name.

#include <cstdio>
#include <cstdlib>

#include "fuzz/targets/fuzz_targets.h"

namespace {

postlift::fuzz::FuzzFunction TargetFunction() {
    const postlift::fuzz::FuzzTarget* target = postlift::fuzz::FindFuzzTarget(POSTLIFT_FUZZ_TARGET);
    if (target == nullptr) {
        std::fprintf(stderr, "no fuzz target is named %s\n", POSTLIFT_FUZZ_TARGET);
        std::abort();
    }
    return target->run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const postlift::fuzz::FuzzFunction run = TargetFunction();
    return run(data, size);
}
