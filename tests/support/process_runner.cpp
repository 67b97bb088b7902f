/*
 * Starts a program with posix_spawnp and gathers its stdout and stderr through two pipes. Run
 * makes the pipes, starts the child, closes its own write ends, lets Drain read until both pipes
 * end or the time-out passes, and then waits for the exit status. Child owns the process id
 * meanwhile, so an early return from Run kills and reaps the process. Failures end up as text in
 * m_lastError, after result has been reset at the start of the call.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "platform/unique_fd.h"

extern char** environ;

namespace postlift::test {
namespace {

using platform::UniqueFd;
using Clock = std::chrono::steady_clock;

// File actions for posix_spawn, destroyed with their owner.
class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }

    [[nodiscard]] posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
};

// A started child; killed and reaped unless someone waited for it, so no path leaves it behind.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            (void)Wait(status);
        }
    }

    [[nodiscard]] bool Wait(int& status) {
        pid_t done = 0;
        while ((done = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // Marks the child as reaped, so the destructor does not signal a process id the system may
        // have given to another process.
        m_pid = -1;
        return done > 0;
    }

private:
    pid_t m_pid;
};

[[nodiscard]] bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    std::array<int, 2> fds{};
    // Close-on-exec: the child gets only the dup2 copies, so closing ours is what ends its output.
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        return false;
    }
    readEnd = UniqueFd(fds[0]);
    writeEnd = UniqueFd(fds[1]);
    return true;
}

// Reads both pipes until both are closed. False (with the reason) at the deadline or on a poll error.
[[nodiscard]] bool Drain(const UniqueFd& out, const UniqueFd& err, Clock::time_point deadline, ProcessResult& result,
                         std::string& error) {
    std::array<pollfd, 2> fds{{{out.Get(), POLLIN, 0}, {err.Get(), POLLIN, 0}}};
    // Index i means the same pipe in fds and sinks: 0 is stdout, 1 is stderr.
    const std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::size_t open = fds.size();
    while (open > 0) {
        // Worked out anew in each round, so steady output or interrupted polls cannot stretch the
        // time-out. The cast cuts to whole milliseconds: with 0.4 ms left, left is 0 and the time
        // is up.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            error = "still running at the time-out";
            return false;
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(left)) < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, not just POLLIN: a hang-up without data shows in revents
            // too, and the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            std::array<char, 65536> buffer{};
            const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll skips negative descriptors
                --open;
            }
        }
    }
    return true;
}

}  // namespace

bool ProcessRunner::Run(const std::vector<std::string>& argv, ProcessResult& result) {
    result = {};
    m_lastError.clear();
    if (argv.empty()) {
        m_lastError = "no program given";
        return false;
    }
    UniqueFd outRead;
    UniqueFd outWrite;
    UniqueFd errRead;
    UniqueFd errWrite;
    if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite)) {
        m_lastError = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    SpawnActions actions;
    ::posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.Get(), outWrite.Get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(actions.Get(), errWrite.Get(), STDERR_FILENO);

    // posix_spawnp takes char* rather than const char*, so it gets pointers into a copy. The copy
    // is complete before the first pointer is taken and is not resized afterwards, which keeps the
    // pointers valid.
    std::vector<std::string> arguments = argv;
    std::vector<char*> pointers;
    for (auto& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // The error comes back as the return value, hence strerror(rc) and not errno.
    if (const int rc = ::posix_spawnp(&pid, pointers[0], actions.Get(), nullptr, pointers.data(), environ); rc != 0) {
        m_lastError = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    Child child(pid);
    // Our copies of the write ends would keep the pipes open after the child has finished.
    outWrite = UniqueFd();
    errWrite = UniqueFd();

    std::string drainError;
    // Reading comes before waiting: a child that fills a pipe blocks until someone reads it and
    // would not reach its exit.
    if (!Drain(outRead, errRead, Clock::now() + m_timeout, result, drainError)) {
        m_lastError = argv[0] + ": " + drainError;
        return false;
    }
    int status = 0;
    if (!child.Wait(status)) {
        m_lastError = argv[0] + ": waitpid: " + std::strerror(errno);
        return false;
    }
    // Without WUNTRACED, waitpid reports only ended children, so one that did not exit was ended
    // by a signal.
    if (!WIFEXITED(status)) {
        m_lastError = argv[0] + " was killed by signal " + std::to_string(WTERMSIG(status));
        return false;
    }
    result.exitCode = WEXITSTATUS(status);
    return true;
}

}  // namespace postlift::test
