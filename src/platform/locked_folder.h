#pragma once
// Private working folders that announce their owner's life with a lock on the folder itself, so that folders of
// processes that died (kill -9, power loss) can be told apart and removed.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_lock.h"

namespace postlift::platform {

// Creates parent/name, or name_1, name_2 ... when taken, with mode 0700 and already locked by `lock` when it
// appears under that name. Empty on failure.
[[nodiscard]] std::filesystem::path CreateLockedFolder(const std::filesystem::path& parent, const std::string& name,
                                                       FolderLock& lock);

// Removes the folders in parent whose names `ours` accepts (or that stage such a name for CreateLockedFolder), that
// belong to this user and that no process holds locked.
void RemoveAbandonedFolders(const std::filesystem::path& parent, const std::function<bool(std::string_view)>& ours);

}  // namespace postlift::platform
