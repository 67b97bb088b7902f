#pragma once
// What runs that died (kill -9, power loss) leave beside the user's files: temporary files of atomic writes and
// partial backup copies. Each is removed under the lock of the file it was meant to become, so a write under way
// in another run is never touched.

#include <filesystem>
#include <string>

#include "platform/file_lock.h"

namespace postlift::engine {

// The temporary files of postlift.lst and postlift.skp in a mail folder.
void RemoveStaleProgressTempFiles(const std::filesystem::path& folder, const platform::FileLock::StopCheck& stop);

// Partial copies of mail files ("<name>.eml.tmpXXXXXX", "<name>.vmg.tmpXXXXXX") in a backup folder.
void RemoveStaleBackupCopies(const std::filesystem::path& folder, const platform::FileLock::StopCheck& stop);

}  // namespace postlift::engine
