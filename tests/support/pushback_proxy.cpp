/*
 * Starts a Python proxy as a child process and learns its port from the first line the child
 * prints. From then on the test steers it only through a rules file in the object's own temp
 * folder. Each steering call replaces the whole file, so new rules displace the former ones
 * instead of adding to them. The destructor ends the child and waits for it, and only afterwards
 * is the folder member destroyed.
 */
#include "support/pushback_proxy.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace postlift::test {
namespace {

// The proxy reads the rules at every APPEND: never half a file.
void WriteRules(const std::filesystem::path& file, const std::string& rules) {
    // The temporary name lies in the same folder, hence on the same file system, which lets the
    // rename swap the file in one step.
    const auto written = std::filesystem::path(file.string() + ".new");
    WriteBytes(written, rules);
    std::filesystem::rename(written, file);
}

}  // namespace

PushbackProxy::PushbackProxy(std::uint16_t upstreamPort, const std::filesystem::path& tlsDir) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::vector<std::string> args{
        POSTLIFT_TEST_PYTHON, (std::filesystem::path(POSTLIFT_TEST_SERVERS_DIR) / "pushback_proxy.py").string(),
        "--upstream-port=" + std::to_string(upstreamPort), "--tls-dir=" + tlsDir.string(),
        "--rules=" + (m_folder / "rules.json").string()};
    // These pointers lead into the strings of args, which must stay alive and unchanged until the
    // spawn has returned.
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both pipe ends are close-on-exec, but the duplicate made here is not, so the child keeps
    // just its stdout.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const bool spawned = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (!spawned) {
        m_pid = -1;
        ::close(out[0]);
        return;
    }
    // The first line is the port it listens on.
    std::string line;
    // Reading stops at the newline or at end of file. The second can occur only because the parent
    // has closed its own write end; a child that dies silently then leaves the line empty, and
    // atoi turns that into port 0.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    m_port = static_cast<std::uint16_t>(std::atoi(line.c_str()));
}

PushbackProxy::~PushbackProxy() {
    // This guard matters: kill with a pid of -1 would signal every process the test is permitted
    // to reach.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

void PushbackProxy::Answer(const std::string& answer, int count, int forward) {
    // With count -1 and forward 1, the first APPEND is relayed and every later one gets the
    // answer.
    const nlohmann::json rules = {{"answer", answer}, {"count", count}, {"forward", forward}};
    WriteRules(m_folder / "rules.json", rules.dump());
}

void PushbackProxy::AnswerWhereHeld(const std::string& match, const std::string& answer) {
    const nlohmann::json rules = {{"match", match}, {"answer", answer}, {"count", -1}};
    WriteRules(m_folder / "rules.json", rules.dump());
}

void PushbackProxy::RelayEverything() { WriteRules(m_folder / "rules.json", "{}"); }

}  // namespace postlift::test
