#include "app/cli_secret_input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <iostream>

namespace postlift::app {
namespace {

constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal state to put back; read by the signal handler, so plain data written before it is installed.
termios g_savedTerminal{};

extern "C" void RestoreTerminalAndDie(int signalNumber) {
    // Only async-signal-safe calls: put echo back, then end the way the signal would have.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Echo off on the terminal of standard input for its lifetime; a signal that ends the program restores it first.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) return;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalAndDie;
        ::sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            ::sigaction(kEndingSignals[i], &action, &m_oldActions[i]);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        m_handlersSet = true;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    ~EchoOff() {
        if (m_active) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        if (!m_handlersSet) return;
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            ::sigaction(kEndingSignals[i], &m_oldActions[i], nullptr);
    }

private:
    std::array<struct sigaction, kEndingSignals.size()> m_oldActions{};
    bool m_active = false;
    bool m_handlersSet = false;
};

}  // namespace

bool ReadSecretLine(const std::string& prompt, std::string& secret) {
    secret.clear();
    if (::isatty(STDIN_FILENO) == 0) {
        if (!std::getline(std::cin, secret)) return false;
    } else {
        std::cerr << prompt << std::flush;
        const EchoOff echoOff;
        const bool read = static_cast<bool>(std::getline(std::cin, secret));
        std::cerr << '\n';  // the Enter key was not echoed
        if (!read) return false;
    }
    if (!secret.empty() && secret.back() == '\r') secret.pop_back();
    return true;
}

}  // namespace postlift::app
