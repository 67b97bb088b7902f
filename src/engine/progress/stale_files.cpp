/*
 * Clears leftover temporary files from a mail folder and a backup folder, leaving each deletion to
 * platform::RemoveStaleTempFiles, which is given the path of the final file rather than that of
 * the temporary one.
 */
#include "engine/progress/stale_files.h"

#include <vector>

#include "common/match_file_masks.h"
#include "engine/core/eml_file_item.h"
#include "engine/progress/progress_files.h"
#include "platform/atomic_file.h"

namespace postlift::engine {

void RemoveStaleProgressTempFiles(const std::filesystem::path& folder, const platform::FileLock::StopCheck& stop) {
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) return;
    (void)platform::RemoveStaleTempFiles(folder / kUploadMarkFileName, stop);
    (void)platform::RemoveStaleTempFiles(folder / kSkipListFileName, stop);
}

// Names are gathered first and removed after, so that the folder does not change under the
// iterator. An error while listing ends the walk quietly, and what was found until then is still
// cleaned.
void RemoveStaleBackupCopies(const std::filesystem::path& folder, const platform::FileLock::StopCheck& stop) {
    const TMatchFileMasks masks(kMailFileMasks);
    std::vector<std::string> targets;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string target = platform::TempFileTarget(entry->path().filename().string());
        if (!target.empty() && masks.MatchMask(target)) targets.push_back(target);
    }
    for (const auto& target : targets) (void)platform::RemoveStaleTempFiles(folder / target, stop);
}

}  // namespace postlift::engine
