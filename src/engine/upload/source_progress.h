#pragma once
// The progress records of an upload pass's source: the mark and skip list as the pass found them, the journal that
// records its uploads and in-flight names, and the names recorded in flight ahead of the pipeline. Each write of
// a progress file goes back to an FTP source at once.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/progress_file_problem.h"
#include "engine/progress/progress_files.h"
#include "engine/progress/upload_mark_journal.h"

namespace postlift::engine {

class FtpSource;

class SourceProgress {
public:
    // folder: where the progress files are on this machine; ftp: the FTP source they belong to, or null. Only
    // while the source is locked by the pass.
    SourceProgress(const std::filesystem::path& folder, FtpSource* ftp, ProgressStopCheck stop);

    // The records as they stand at the start; false, with the file and why, when one cannot be read.
    [[nodiscard]] bool ReadStarting(ProgressFileProblem& problem);
    // A write of the mark is due after `uploadsPerWrite` uploads or `maxDelay`.
    void BeginJournal(std::size_t uploadsPerWrite, std::chrono::milliseconds maxDelay);
    [[nodiscard]] UploadMarkJournal& Journal() { return *m_journal; }
    [[nodiscard]] const std::filesystem::path& MarkFile() const { return m_markFile; }

    // Of the records the pass started from.
    [[nodiscard]] bool LeftInFlight() const { return !m_starting.inFlight.empty(); }
    [[nodiscard]] bool InFlightAtStart(const std::string& name) const;
    [[nodiscard]] bool BelowStartingMark(const std::string& name) const;
    // Passed by a run that ended after the list was made: it may have sent it, or never seen the file.
    [[nodiscard]] bool PassedByAnotherRun(const std::string& name) const;

    // Recorded in flight ahead of its APPEND, written with the next write.
    void Reserve(const std::string& name);
    // The reserved name is being sent now: its record stays.
    void TakeReserved(const std::string& name) { m_reserved.erase(name); }
    // At the end of the pass: names reserved and never sent leave the in-flight names.
    void ReleaseReserved();

    // An uploaded name off the skip list it was on when the pass began (the list is the pass's alone).
    [[nodiscard]] bool UnlistSkipped(const std::string& name);
    [[nodiscard]] bool AppendSkipped(const std::string& name);

private:
    [[nodiscard]] bool PutBack(const std::filesystem::path& file);

    std::filesystem::path m_markFile;
    std::filesystem::path m_skipFile;
    FtpSource* m_ftp;
    ProgressStopCheck m_stop;
    UploadMarkRecord m_starting;
    std::vector<std::string> m_startingSkipList;
    std::optional<UploadMarkJournal> m_journal;
    std::set<std::string> m_reserved;
};

}  // namespace postlift::engine
