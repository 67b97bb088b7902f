#pragma once
// A scripted IMAP server for one connection on 127.0.0.1: it checks each line the client sends against the
// script, sends canned replies, and records every byte it received.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"

namespace postlift::test {

struct ScriptStep {
    enum class Action { Send, Expect, ExpectBytes, Drop, Call };
    Action action = Action::Send;
    std::string text;       // Send: the line without CR LF; Expect: the client's line without CR LF
    std::size_t count = 0;  // ExpectBytes: how many raw bytes (a literal) to take
    std::function<void()> call = {};
};

[[nodiscard]] ScriptStep Send(std::string line);
[[nodiscard]] ScriptStep Expect(std::string line);
[[nodiscard]] ScriptStep ExpectBytes(std::size_t count);
// Closes the connection at once.
[[nodiscard]] ScriptStep Drop();
// Runs `call` on the server's thread, e.g. to hold the script until another server's client has got somewhere.
[[nodiscard]] ScriptStep Call(std::function<void()> call);

// Runs the script on its own thread from construction on. After the last step the server stays silent and
// reads until the client closes (so a script that just ends is a server that hangs). A mismatch ends the
// script and closes the connection.
class FakeImapServer {
public:
    explicit FakeImapServer(std::vector<ScriptStep> script);
    FakeImapServer(const FakeImapServer&) = delete;
    FakeImapServer& operator=(const FakeImapServer&) = delete;
    ~FakeImapServer();

    [[nodiscard]] std::uint16_t Port() const { return m_port; }

    // Waits for the server thread (close the client first) and returns what went against the script.
    [[nodiscard]] std::vector<std::string> Finish();
    // After Finish: every byte the client sent, and the byte blocks that ExpectBytes steps took.
    [[nodiscard]] const std::string& Received() const { return m_received; }
    [[nodiscard]] const std::vector<std::string>& Blocks() const { return m_blocks; }

private:
    void Run();
    void RunScript(int connection);
    // Fills m_pending from the connection; false at its end or after the safety time-out.
    bool ReceiveMore(int connection);

    std::vector<ScriptStep> m_script;
    std::uint16_t m_port = 0;  // before m_listener, which sets it
    platform::UniqueFd m_listener;
    std::thread m_thread;
    std::string m_pending;  // received, not yet matched by a step
    std::string m_received;
    std::vector<std::string> m_blocks;
    std::vector<std::string> m_errors;
};

}  // namespace postlift::test
