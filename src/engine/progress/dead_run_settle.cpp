/*
 * Polls the message counts of some mailboxes until they have stood still long enough, or until a
 * limit counted from the dead run's last write has passed. ReadCounts takes one snapshot, and
 * WaitForDeadRunToSettle compares each snapshot with the last one and restarts the quiet period at
 * a difference. A lost connection or a stop request ends the wait early with its own result.
 */
#include "engine/progress/dead_run_settle.h"

#include <thread>

#include "net/imap_client.h"

namespace postlift::engine {
namespace {

using Clock = std::chrono::steady_clock;

// The counts in mailbox order; a mailbox the server cannot count (gone, no right) counts as empty: its messages
// cannot be looked for either.
net::ImapStatus ReadCounts(net::ImapClient& client, const std::vector<std::string>& mailboxes,
                           std::vector<std::uint32_t>& counts) {
    counts.assign(mailboxes.size(), 0);
    for (std::size_t i = 0; i < mailboxes.size(); ++i) {
        if (client.MessageCount(mailboxes[i], counts[i]) == net::ImapStatus::Disconnected) {
            return net::ImapStatus::Disconnected;
        }
    }
    return net::ImapStatus::Ok;
}

}  // namespace

SettleResult WaitForDeadRunToSettle(net::ImapClient& client, const std::vector<std::string>& mailboxes,
                                    std::chrono::milliseconds sinceLastWrite,
                                    const std::function<bool()>& stopRequested, const SettleTimes& times) {
    // With the default times and a last write 10 s ago, earliest lies 8 s back and latest 50 s
    // ahead, so only the quiet period still holds the caller.
    const auto lastWrite = Clock::now() - sinceLastWrite;
    const auto earliest = lastWrite + times.least;
    const auto latest = lastWrite + times.most;
    std::vector<std::uint32_t> counts;
    if (ReadCounts(client, mailboxes, counts) == net::ImapStatus::Disconnected) return SettleResult::Disconnected;
    auto changed = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (now >= latest || (now >= earliest && now - changed >= times.quiet)) return SettleResult::Settled;
        if (stopRequested()) return SettleResult::Stopped;
        std::this_thread::sleep_for(times.poll);
        std::vector<std::uint32_t> laterCounts;
        if (ReadCounts(client, mailboxes, laterCounts) == net::ImapStatus::Disconnected) {
            return SettleResult::Disconnected;
        }
        if (laterCounts != counts) {
            counts = std::move(laterCounts);
            changed = Clock::now();
        }
    }
}

}  // namespace postlift::engine
