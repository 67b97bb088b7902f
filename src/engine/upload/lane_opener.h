#pragma once
// Upload connections opened beside the one already uploading: each costs its set-up round trips (TLS, greeting,
// login), which the upload does not wait for. It takes each connection into its pipeline once it is logged in.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/imap_connection.h"

namespace postlift::engine {

class LaneOpener {
public:
    // Makes a connection, not connected yet, whose stop check also asks `stop`.
    using MakeConnection = std::function<std::unique_ptr<ImapConnection>(std::stop_token stop)>;
    // Called on the opener's thread when a connection cannot be opened; no more are tried after it.
    using OnFailure = std::function<void(std::int32_t opened, const std::string& why)>;

    // Opens up to count connections, one after another, on a thread of its own.
    LaneOpener(std::int32_t count, MakeConnection make, OnFailure onFailure);
    // Ends the connection being opened and waits for the thread; connections not taken are closed.
    ~LaneOpener();
    LaneOpener(const LaneOpener&) = delete;
    LaneOpener& operator=(const LaneOpener&) = delete;

    // The connections logged in since the last call.
    [[nodiscard]] std::vector<std::unique_ptr<ImapConnection>> TakeOpened();

private:
    void Open(std::stop_token stop, std::int32_t count, const MakeConnection& make, const OnFailure& onFailure);

    std::mutex m_mutex;
    std::vector<std::unique_ptr<ImapConnection>> m_opened;
    // Last: stopped and joined before the rest goes.
    std::jthread m_thread;
};

}  // namespace postlift::engine
