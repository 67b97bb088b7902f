#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace postlift::platform {
namespace {

constexpr std::array kSignals = {SIGTERM, SIGHUP, SIGINT};
// Written by the handler only: async-signal-safe.
volatile std::sig_atomic_t g_writeHandle = -1;

extern "C" void NoteSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal the program has not taken yet.
    [[maybe_unused]] const auto written = ::write(g_writeHandle, &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_read = UniqueFd(ends[0]);
    m_write = UniqueFd(ends[1]);
    g_writeHandle = m_write.Get();
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    if (!m_write.Valid()) return;
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    g_writeHandle = -1;
}

int TerminationSignals::Take() noexcept {
    int last = 0;
    unsigned char byte = 0;
    while (::read(m_read.Get(), &byte, 1) == 1) last = byte;
    return last;
}

}  // namespace postlift::platform
