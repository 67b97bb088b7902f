#pragma once
// postlift.lst as an upload pass changes it: changes gathered and written together, so that a run of small
// messages costs one write of the file per many messages instead of two per message.

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>

#include "engine/progress/progress_files.h"

namespace postlift::engine {

class UploadMarkJournal {
public:
    // Stores a change (one atomic rewrite of the file); false when it could not.
    using Writer = std::function<bool(const UploadMarkChange&)>;
    // A write is due after `uploads` uploaded names or `age` since the last write; 1 writes every upload.
    UploadMarkJournal(Writer writer, std::size_t uploads, std::chrono::milliseconds age);

    void EnterFlight(const std::string& name);
    void LeaveFlight(const std::string& name);
    // The name is uploaded: it becomes the mark once written, and true is returned. Names come in upload order.
    // After HoldMark the name stays in flight instead, and false is returned.
    [[nodiscard]] bool Uploaded(const std::string& name);
    // An item's outcome could not be recorded (a stop cut its retries short, or its record failed): the mark must
    // never pass it, or no later run would list it again. Every name uploaded after it stays in flight, so that
    // the next run, which lists them again, finds them on the server instead of sending them twice.
    void HoldMark() { m_markHeld = true; }

    // Whether the name is in flight, written or not.
    [[nodiscard]] bool InFlight(const std::string& name) const { return m_inFlight.count(name) > 0; }
    [[nodiscard]] bool HasUploads() const { return !m_change.uploaded.empty(); }
    [[nodiscard]] bool WriteDue() const;
    // Writes the changes gathered; on failure they stay gathered.
    [[nodiscard]] bool Write();

private:
    Writer m_writer;
    std::size_t m_uploadsPerWrite;
    std::chrono::milliseconds m_maxAge;
    UploadMarkChange m_change;
    std::size_t m_uploads = 0;
    std::chrono::steady_clock::time_point m_lastWrite = std::chrono::steady_clock::now();
    std::set<std::string> m_inFlight;
    bool m_markHeld = false;
};

}  // namespace postlift::engine
