#pragma once
// How long a status text stays in the status line. The info event carries it as the hideSec number: 0 keeps the
// text until the next one, a positive number clears it after that many seconds, a negative one puts it in the
// history only.

#include <chrono>
#include <cstdint>

namespace postlift::engine {

class StatusHide {
public:
    [[nodiscard]] static constexpr StatusHide UntilNext() { return StatusHide(0); }
    [[nodiscard]] static constexpr StatusHide HistoryOnly() { return StatusHide(-1); }
    [[nodiscard]] static constexpr StatusHide After(std::chrono::seconds time) {
        return StatusHide(time.count() > 0 ? static_cast<std::int32_t>(time.count()) : 1);
    }
    // What a front end reads from the event's number.
    [[nodiscard]] static constexpr StatusHide FromSeconds(std::int32_t hideSec) { return StatusHide(hideSec); }

    [[nodiscard]] constexpr std::int32_t Seconds() const { return m_seconds; }
    [[nodiscard]] constexpr bool InStatusLine() const { return m_seconds >= 0; }
    // Zero when the text stays until the next one.
    [[nodiscard]] constexpr std::chrono::milliseconds ClearAfter() const {
        return std::chrono::seconds(m_seconds > 0 ? m_seconds : 0);
    }

private:
    constexpr explicit StatusHide(std::int32_t seconds) : m_seconds(seconds) {}
    std::int32_t m_seconds;
};

}  // namespace postlift::engine
