#include "app/cli_progress.h"

#include <algorithm>
#include <iostream>

#include "common/format.h"
#include "engine/core/upload_state.h"

namespace postlift::app {
namespace {

constexpr std::size_t kBarWidth = 20;
// Carriage return and "erase line": the bar line is rewritten in place.
constexpr char kClearLine[] = "\r\033[K";

std::string Size(int64_t bytes) { return FormatSize(true, true, false, bytes); }

}  // namespace

void ProgressConsole::Status(const std::string& text, engine::StatusHide hide) {
    if (hide.InStatusLine()) m_lastStatus = text;
    if (m_chatter == Chatter::Quiet || (!hide.InStatusLine() && m_chatter != Chatter::Verbose)) return;
    // The upload pass repeats its waiting text every second while the listing catches up.
    if (text == m_lastText) return;
    m_lastText = text;
    Print(text);
}

void ProgressConsole::BeginPass(const std::vector<int64_t>& itemSizes) {
    m_offsets.assign(1, 0);
    // Sizes 100 and 50 give the offsets 0, 100, 150. A negative size counts as 0, so the offsets
    // never fall.
    for (const int64_t size : itemSizes) m_offsets.push_back(m_offsets.back() + std::max<int64_t>(size, 0));
    m_itemsDone = 0;
    m_bytesDone = 0;
    m_passStart = std::chrono::steady_clock::now();
    m_inPass = true;
    Print({});
}

void ProgressConsole::ItemState(int32_t itemIndex, int32_t state, int64_t doneSize) {
    if (!m_inPass || itemIndex < 0 || static_cast<std::size_t>(itemIndex) + 1 >= m_offsets.size()) return;
    const auto index = static_cast<std::size_t>(itemIndex);
    // Items are taken in index order, so every item before this one is finished.
    std::size_t done = index;
    int64_t bytes = m_offsets[index];
    if (state == engine::StateIndex(engine::UploadState::Uploaded)) {
        done = index + 1;
        bytes = m_offsets[index + 1];
    } else if (state == engine::StateIndex(engine::UploadState::AttemptBegins) ||
               state == engine::StateIndex(engine::UploadState::AttemptFailed)) {
        bytes += std::clamp<int64_t>(doneSize, 0, m_offsets[index + 1] - m_offsets[index]);
    }
    m_itemsDone = std::max(m_itemsDone, done);
    m_bytesDone = std::max(m_bytesDone, bytes);
    Print({});
}

void ProgressConsole::EndPass() {
    if (!m_inPass) return;
    m_inPass = false;
    if (m_showBar) std::cerr << kClearLine << std::flush;
}

void ProgressConsole::Print(const std::string& line) {
    const bool bar = m_showBar && m_inPass;
    if (line.empty() && !bar) return;
    std::string out = bar ? kClearLine : "";
    if (!line.empty()) out += line + "\n";
    if (bar) out += Bar();
    std::cerr << out << std::flush;
}

std::string ProgressConsole::Bar() const {
    const std::size_t total = m_offsets.size() - 1;
    const int64_t totalBytes = m_offsets.back();
    const std::size_t filled = total == 0 ? kBarWidth : kBarWidth * m_itemsDone / total;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_passStart).count();
    std::string bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                      FormatCount(static_cast<int64_t>(m_itemsDone)) + "/" + FormatCount(static_cast<int64_t>(total)) +
                      "  " + Size(m_bytesDone) + " / " + Size(totalBytes);
    if (seconds >= 1.0) bar += "  " + Size(static_cast<int64_t>(static_cast<double>(m_bytesDone) / seconds)) + "/s";
    return bar;
}

}  // namespace postlift::app
