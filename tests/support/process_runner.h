#pragma once
// Runs a helper program for a test and collects what it printed.

#include <chrono>
#include <string>
#include <vector>

namespace postlift::test {

// What a program that ran to its end left behind.
struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program from an argument vector (found through PATH, no shell) with stdin on /dev/null.
class ProcessRunner {
public:
    explicit ProcessRunner(std::chrono::milliseconds timeout = std::chrono::seconds(60)) : m_timeout(timeout) {}

    // True when the program exited by itself, whatever its exit code. False when it could not be started,
    // died from a signal, or still held its output open at the time-out (it is killed then).
    [[nodiscard]] bool Run(const std::vector<std::string>& argv, ProcessResult& result);
    [[nodiscard]] const std::string& LastError() const { return m_lastError; }

private:
    std::chrono::milliseconds m_timeout;
    std::string m_lastError;
};

}  // namespace postlift::test
