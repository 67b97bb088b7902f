#include "engine/core/server_mailboxes.h"

#include <algorithm>

#include "common/text_utils.h"

namespace postlift::engine {

bool ServerMailboxes::Contains(const std::string& name) const {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& label) { return SameTextAscii(label, name); });
}

std::string ServerMailboxes::ServerName(const std::string& name) const {
    return naming.ServerName(name, [this](const std::string& candidate) { return Contains(candidate); });
}

}  // namespace postlift::engine
