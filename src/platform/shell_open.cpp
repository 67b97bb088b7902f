/*
 * Opens a file by running xdg-open as a child process, then either waits for its exit status or
 * passes the pid to the child reaper.
 */
#include "platform/shell_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cerrno>

#include "platform/child_reaper.h"

extern char** environ;

bool ShellOpen(const std::string& file, [[maybe_unused]] const std::string& params, bool inThread,
               [[maybe_unused]] const std::string& verb) {
    if (file.empty()) {
        return false;
    }
    std::string program = "xdg-open";
    // A name that begins with "-" would be taken for an option.
    std::string argument = file.front() == '-' ? "./" + file : file;
    std::array<char*, 3> argv{program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns an error number instead of setting errno, so any nonzero result means
    // there is no child to wait for.
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    if (inThread) {
        postlift::platform::ChildReaper::Process().Add(pid);
        return true;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // A child ended by a signal counts as a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
