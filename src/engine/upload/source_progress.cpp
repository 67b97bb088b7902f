/*
 * Keeps the records a pass started from apart from the changes it makes: ReadStarting fills the
 * mark and skip list that the queries consult, while uploads and in-flight names go through the
 * journal. A change is written to the local file first, then stored on the FTP source if there is
 * one, and succeeds only when both do. BeginJournal must come before Reserve and Journal, which
 * dereference the journal unchecked.
 */
#include "engine/upload/source_progress.h"

#include <algorithm>

#include "engine/upload/ftp_source.h"

namespace postlift::engine {

SourceProgress::SourceProgress(const std::filesystem::path& folder, FtpSource* ftp, ProgressStopCheck stop)
    : m_markFile(folder / kUploadMarkFileName),
      m_skipFile(folder / kSkipListFileName),
      m_ftp(ftp),
      m_stop(std::move(stop)) {}

bool SourceProgress::ReadStarting(ProgressFileProblem& problem) {
    return ReadProgressFiles(m_markFile, m_skipFile, m_starting, m_startingSkipList, problem);
}

void SourceProgress::BeginJournal(std::size_t uploadsPerWrite, std::chrono::milliseconds maxDelay) {
    // The callback holds this, so the object must stay at its address while the journal lives.
    m_journal.emplace(
        [this](const UploadMarkChange& change) {
            return UpdateUploadMark(m_markFile, change, m_stop) && PutBack(m_markFile);
        },
        uploadsPerWrite, maxDelay);
}

bool SourceProgress::InFlightAtStart(const std::string& name) const {
    const auto& inFlight = m_starting.inFlight;
    return std::find(inFlight.begin(), inFlight.end(), name) != inFlight.end();
}

bool SourceProgress::BelowStartingMark(const std::string& name) const { return IsCoveredByMark(name, m_starting.mark); }

bool SourceProgress::PassedByAnotherRun(const std::string& name) const {
    // A skip-listed name is below the mark because it was given up, not uploaded.
    return BelowStartingMark(name) && !SkipListContains(m_startingSkipList, name);
}

void SourceProgress::Reserve(const std::string& name) {
    // A name already in flight stays out of m_reserved, or ReleaseReserved would drop a record it
    // did not make.
    if (m_journal->InFlight(name)) return;
    m_journal->EnterFlight(name);
    m_reserved.insert(name);
}

void SourceProgress::ReleaseReserved() {
    for (const auto& name : m_reserved) m_journal->LeaveFlight(name);
    m_reserved.clear();
}

bool SourceProgress::UnlistSkipped(const std::string& name) {
    if (!SkipListContains(m_startingSkipList, name)) return true;
    // Before the mark passes the name: the in-flight record covers a crash between the two.
    bool unlisted = false;
    return RemoveFromSkipList(m_skipFile, name, unlisted, m_stop) && (!unlisted || PutBack(m_skipFile));
}

bool SourceProgress::AppendSkipped(const std::string& name) {
    return AppendToSkipList(m_skipFile, name, m_stop) && PutBack(m_skipFile);
}

bool SourceProgress::PutBack(const std::filesystem::path& file) { return !m_ftp || m_ftp->PutProgressFile(file); }

}  // namespace postlift::engine
