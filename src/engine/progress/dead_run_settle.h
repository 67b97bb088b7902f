#pragma once
// A run that died (killed, or its machine gone) may still have APPENDs on their way: a slow link delivers what
// its connections had written long after the process ended, and the server stores each one once it is whole. A
// resume that looked for those messages too early would miss them and send them a second time. So before it
// looks, it waits until the mailboxes they go to have stopped growing.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace postlift::net {
class ImapClient;
}

namespace postlift::engine {

struct SettleTimes {
    // Since the dead run last wrote its progress: the least wait, and past the most nothing more can come.
    std::chrono::milliseconds least{2000};
    std::chrono::milliseconds most{60000};
    // How long the mailboxes must keep their message counts.
    std::chrono::milliseconds quiet{1500};
    // How often the counts are read.
    std::chrono::milliseconds poll{250};
};

enum class SettleResult { Settled, Stopped, Disconnected };

// Waits until `quiet` has passed without a change of the message counts of mailboxes, at least until `least`
// and at most until `most` after the dead run's last write (`sinceLastWrite` ago). Polls stopRequested.
[[nodiscard]] SettleResult WaitForDeadRunToSettle(net::ImapClient& client, const std::vector<std::string>& mailboxes,
                                                  std::chrono::milliseconds sinceLastWrite,
                                                  const std::function<bool()>& stopRequested,
                                                  const SettleTimes& times = {});

}  // namespace postlift::engine
