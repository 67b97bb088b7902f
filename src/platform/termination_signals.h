#pragma once
// SIGTERM, SIGHUP and SIGINT made readable: a program with an event loop ends its own way (its windows closed, its
// workers waited for, its temporary files removed) instead of dying where the signal found it.

#include "platform/unique_fd.h"

namespace postlift::platform {

class TerminationSignals {
public:
    // Catches the three signals for as long as the object lives; one object per process.
    TerminationSignals();
    // The default handling again.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable once one of the signals has come; -1 when none can be caught.
    [[nodiscard]] int ReadHandle() const noexcept { return m_read.Get(); }
    // Empties what the signals wrote: the number of the last one, 0 when none had come.
    int Take() noexcept;

private:
    UniqueFd m_read;
    UniqueFd m_write;
};

}  // namespace postlift::platform
