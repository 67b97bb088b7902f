#pragma once
// Status texts on standard error as they come and, during an upload on a terminal, a progress bar below them.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/status_hide.h"

namespace postlift::app {

// How many of the engine's status texts a run prints.
enum class Chatter {
    Quiet,    // none, and no progress bar: what the command prints on standard output is all
    Normal,   // those meant for the status bar
    Verbose,  // also those kept for the history only
};

// The console side of a run, on the main thread, where the engine raises its events.
class ProgressConsole {
public:
    // showBar: standard error is a terminal.
    ProgressConsole(Chatter chatter, bool showBar)
        : m_chatter(chatter), m_showBar(showBar && chatter != Chatter::Quiet) {}

    // A text for the history only is printed when verbose.
    void Status(const std::string& text, engine::StatusHide hide);
    // The upload pass starts over items of these sizes, in item-index order.
    void BeginPass(const std::vector<int64_t>& itemSizes);
    // An item's upload state (3 an attempt begins, 4 it succeeded, -1 it failed, -2 no mailbox).
    void ItemState(int32_t itemIndex, int32_t state, int64_t doneSize);
    // Takes the bar off the screen.
    void EndPass();
    // The last status text meant for the status bar, printed or not: what a failed run last said.
    [[nodiscard]] const std::string& LastStatus() const { return m_lastStatus; }

private:
    void Print(const std::string& line);
    [[nodiscard]] std::string Bar() const;

    const Chatter m_chatter;
    const bool m_showBar;
    std::string m_lastText;
    std::string m_lastStatus;
    bool m_inPass = false;
    std::vector<int64_t> m_offsets;  // bytes of the items before index i; one more entry than items
    std::size_t m_itemsDone = 0;
    int64_t m_bytesDone = 0;
    std::chrono::steady_clock::time_point m_passStart;
};

}  // namespace postlift::app
