/*
 * Starts a program through posix_spawn with its three standard streams on pipes, then gathers its
 * output with poll. Start hands over the input and keeps the read ends; WaitForError and Finish
 * both loop over Collect, which appends to m_result and drops a pipe once it ends. m_pid is
 * positive just while there is a child to reap, and Signal and the destructor rely on that. Start
 * has to succeed before the other calls mean anything.
 */
#include "app/cli_child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace postlift::test {
namespace {

using Clock = std::chrono::steady_clock;

bool MakePipe(platform::UniqueFd& readEnd, platform::UniqueFd& writeEnd) {
    std::array<int, 2> fds{};
    // Close-on-exec: the child keeps only its dup2 copies, so the pipes end with it.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) return false;
    readEnd = platform::UniqueFd(fds[0]);
    writeEnd = platform::UniqueFd(fds[1]);
    return true;
}

// File actions for posix_spawn, destroyed with their owner.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
};

}  // namespace

CliChild::~CliChild() {
    // A pid of 0 or -1 must not reach kill, which would signal the caller's process group or every
    // process it may signal.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

bool CliChild::Start(const std::vector<std::string>& argv, std::string_view input) {
    platform::UniqueFd inRead, inWrite, outWrite, errWrite;
    if (!MakePipe(inRead, inWrite) || !MakePipe(m_out, outWrite) || !MakePipe(m_err, errWrite)) return false;
    SpawnActions actions;
    ::posix_spawn_file_actions_adddup2(actions.Get(), inRead.Get(), STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.Get(), outWrite.Get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.Get(), errWrite.Get(), STDERR_FILENO);
    // posix_spawn wants mutable char pointers, so they point into this copy, which must stay
    // unchanged until the call returns.
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    if (::posix_spawn(&m_pid, pointers[0], actions.Get(), nullptr, pointers.data(), environ) != 0) {
        // The pid is unspecified after a failed spawn, so it is reset for the destructor.
        m_pid = -1;
        return false;
    }
    // The input is a line or two, well below a pipe's capacity, so this write cannot block.
    const bool written = ::write(inWrite.Get(), input.data(), input.size()) == static_cast<ssize_t>(input.size());
    // Closing the write end gives the child end of file after the input.
    return written && inWrite.Close();
}

bool CliChild::Collect(std::chrono::milliseconds wait) {
    std::array<pollfd, 2> fds{{{m_out.Get(), POLLIN, 0}, {m_err.Get(), POLLIN, 0}}};
    const std::array<std::string*, 2> sinks{&m_result.out, &m_result.err};
    const std::array<platform::UniqueFd*, 2> owners{&m_out, &m_err};
    if (!m_out.Valid() && !m_err.Valid()) return false;
    // A time-out returns 0 and leaves every revents at 0, so the loop below reads nothing and the
    // round still counts as true.
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0) return errno == EINTR;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        // Any event leads to a read, a hang-up too: data still buffered comes first, then a count
        // of 0 marks the end.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        std::array<char, 65536> buffer{};
        const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
        if (count > 0) {
            sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            *owners[i] = platform::UniqueFd();  // a closed descriptor is -1, which poll skips
        }
    }
    return true;
}

bool CliChild::WaitForError(std::string_view text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (m_result.err.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !Collect(left)) return false;
    }
    return true;
}

void CliChild::Signal(int signalNumber) {
    if (m_pid > 0) ::kill(m_pid, signalNumber);
}

bool CliChild::Finish(ProcessResult& result, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (!Collect(left)) break;
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // Cleared before the exit check, so that even after a death by signal the destructor cannot
    // kill a reused pid. The collected output is handed over in that case as well.
    m_pid = -1;
    result = m_result;
    if (!WIFEXITED(status)) return false;
    result.exitCode = WEXITSTATUS(status);
    return true;
}

}  // namespace postlift::test
