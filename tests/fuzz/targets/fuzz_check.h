#pragma once
// What a fuzz target asserts about the code under test. A failed check aborts, which libFuzzer reports as a crash
// with its input, and which fails the replay of saved inputs in the normal build.

namespace postlift::fuzz {

[[noreturn]] void FailCheck(const char* condition, const char* file, int line);

}  // namespace postlift::fuzz

// A macro, not a function: the message names the condition and where it stands.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::postlift::fuzz::FailCheck(#condition, __FILE__, __LINE__))
