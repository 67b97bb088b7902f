/*
 * Logs in connections one after another on a background thread and parks each finished one in a
 * list that the caller empties when it suits.
 */
#include "engine/upload/lane_opener.h"

namespace postlift::engine {

LaneOpener::LaneOpener(std::int32_t count, MakeConnection make, OnFailure onFailure)
    : m_thread([this, count, make = std::move(make), onFailure = std::move(onFailure)](std::stop_token stop) {
          Open(stop, count, make, onFailure);
      }) {}

LaneOpener::~LaneOpener() = default;

void LaneOpener::Open(std::stop_token stop, std::int32_t count, const MakeConnection& make,
                      const OnFailure& onFailure) {
    for (std::int32_t opened = 0; opened < count && !stop.stop_requested(); ++opened) {
        auto connection = make(stop);
        if (connection->Connect() != ImapConnection::ConnectResult::Connected) {
            // A connect cut short by the stop is not reported; otherwise opened counts those that
            // succeeded before this one.
            if (!stop.stop_requested()) onFailure(opened, connection->LastError());
            return;
        }
        // Locked only after the login, so TakeOpened never waits out a connect.
        const std::lock_guard lock(m_mutex);
        m_opened.push_back(std::move(connection));
    }
}

std::vector<std::unique_ptr<ImapConnection>> LaneOpener::TakeOpened() {
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_opened, {});
}

}  // namespace postlift::engine
