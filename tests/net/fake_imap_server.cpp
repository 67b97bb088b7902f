/*
 * Plays a fixed script of sends and expectations to a single client on a loopback socket, from a
 * thread of its own. Received bytes go both into a buffer that the expecting steps consume and
 * into a full record. The first expectation that is not met ends the script and leaves a message
 * in the error list. That list is filled without a lock, so it is to be read through Finish, which
 * joins the thread first.
 */
#include "net/fake_imap_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "support/loopback_port.h"

namespace postlift::test {
namespace {

// Bounds every wait of the server, so that a client that never closes fails the test instead of hanging it.
constexpr timeval kSafetyTimeout{10, 0};

// A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error return, where SIGPIPE would by default end the whole test process.
void SendAll(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;  // the client went away, as some tests intend
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

// Lines are given without their CR LF: the script runner adds it when sending and strips it before
// comparing.
ScriptStep Send(std::string line) { return {ScriptStep::Action::Send, std::move(line), 0}; }
ScriptStep Expect(std::string line) { return {ScriptStep::Action::Expect, std::move(line), 0}; }
ScriptStep ExpectBytes(std::size_t count) { return {ScriptStep::Action::ExpectBytes, {}, count}; }
ScriptStep Drop() { return {ScriptStep::Action::Drop, {}, 0}; }
ScriptStep Call(std::function<void()> call) { return {ScriptStep::Action::Call, {}, 0, std::move(call)}; }

FakeImapServer::FakeImapServer(std::vector<ScriptStep> script)
    : m_script(std::move(script)), m_listener(ListenOnLoopback(m_port, 1)) {
    // On Linux the receive time-out of a listening socket also limits accept, so the thread cannot
    // wait forever for a client. It has to be set before the thread starts.
    if (!m_listener.Valid() ||
        ::setsockopt(m_listener.Get(), SOL_SOCKET, SO_RCVTIMEO, &kSafetyTimeout, sizeof(kSafetyTimeout)) != 0) {
        ADD_FAILURE() << "the fake server cannot listen on 127.0.0.1";
        return;
    }
    m_thread = std::thread([this] { Run(); });
}

FakeImapServer::~FakeImapServer() {
    // Destroying a std::thread that is still joinable would terminate the process. After Finish
    // there is nothing left to join.
    if (m_thread.joinable()) m_thread.join();
}

std::vector<std::string> FakeImapServer::Finish() {
    if (m_thread.joinable()) m_thread.join();
    return m_errors;
}

void FakeImapServer::Run() {
    const platform::UniqueFd connection(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.Valid()) {
        m_errors.push_back("no client connected");
        return;
    }
    ::setsockopt(connection.Get(), SOL_SOCKET, SO_RCVTIMEO, &kSafetyTimeout, sizeof(kSafetyTimeout));
    RunScript(connection.Get());
}

void FakeImapServer::RunScript(int connection) {
    for (const auto& step : m_script) {
        switch (step.action) {
            case ScriptStep::Action::Send:
                SendAll(connection, step.text + "\r\n");
                break;
            case ScriptStep::Action::Expect: {
                std::size_t end = 0;
                while ((end = m_pending.find("\r\n")) == std::string::npos) {
                    if (!ReceiveMore(connection)) {
                        m_errors.push_back("expected \"" + step.text + "\", the client sent \"" + m_pending + "\"");
                        return;
                    }
                }
                const std::string line = m_pending.substr(0, end);
                // Only the line and its two end bytes are removed. With "a1 NOOP\r\na2" pending,
                // end is 7, nine bytes go, and "a2" stays for the next step.
                m_pending.erase(0, end + 2);
                if (line != step.text) {
                    m_errors.push_back("expected \"" + step.text + "\", the client sent \"" + line + "\"");
                    return;
                }
                break;
            }
            case ScriptStep::Action::ExpectBytes:
                while (m_pending.size() < step.count) {
                    if (!ReceiveMore(connection)) {
                        m_errors.push_back("expected " + std::to_string(step.count) + " bytes, got " +
                                           std::to_string(m_pending.size()));
                        return;
                    }
                }
                // The block may end in the middle of a line: a count of 5 with "hello)\r\n"
                // pending stores "hello" and leaves ")\r\n", which a following Expect reads as the
                // line ")".
                m_blocks.push_back(m_pending.substr(0, step.count));
                m_pending.erase(0, step.count);
                break;
            case ScriptStep::Action::Drop:
                return;
            case ScriptStep::Action::Call:
                // Runs on the server's thread, and the script goes no further until it returns.
                step.call();
                break;
        }
    }
    // A completed script keeps reading until the client closes, so late bytes still reach the
    // record. They are not reported as errors, but a client that stays silent without closing is.
    while (ReceiveMore(connection)) {
    }
}

bool FakeImapServer::ReceiveMore(int connection) {
    char buffer[64 * 1024];
    const ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        m_errors.push_back("the client neither sent nor closed within the safety time-out");
    }
    // Zero means the client closed, which is no error in itself. A time-out inside an expecting
    // step therefore leaves two messages, one from here and one from the step.
    if (count <= 0) return false;
    m_pending.append(buffer, static_cast<std::size_t>(count));
    m_received.append(buffer, static_cast<std::size_t>(count));
    return true;
}

}  // namespace postlift::test
