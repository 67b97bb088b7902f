#pragma once
// postlift-cli started as a child that a test can feed, watch while it runs, and interrupt.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"
#include "support/process_runner.h"

namespace postlift::test {

// One running program with standard input from a string and its output collected as it comes. Killed and reaped
// on destruction unless Finish reaped it.
class CliChild {
public:
    CliChild() = default;
    CliChild(const CliChild&) = delete;
    CliChild& operator=(const CliChild&) = delete;
    ~CliChild();

    // argv[0] is a path; input is written to the program's standard input, which is then closed.
    [[nodiscard]] bool Start(const std::vector<std::string>& argv, std::string_view input);
    // Collects output until standard error holds text; false at the time-out or when the program ended first.
    [[nodiscard]] bool WaitForError(std::string_view text, std::chrono::milliseconds timeout);
    void Signal(int signalNumber);
    // Collects the rest of the output and reaps the program. False when it outlived the time-out or died from a
    // signal.
    [[nodiscard]] bool Finish(ProcessResult& result, std::chrono::milliseconds timeout);

    [[nodiscard]] const std::string& Error() const { return m_result.err; }

private:
    // One poll round over the open output pipes; false when none is open any more.
    bool Collect(std::chrono::milliseconds wait);

    pid_t m_pid = -1;
    platform::UniqueFd m_out;
    platform::UniqueFd m_err;
    ProcessResult m_result;
};

}  // namespace postlift::test
