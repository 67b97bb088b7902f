#include "engine/progress/upload_mark_journal.h"

#include <algorithm>

namespace postlift::engine {
namespace {

void Erase(std::vector<std::string>& names, const std::string& name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

}  // namespace

UploadMarkJournal::UploadMarkJournal(Writer writer, std::size_t uploads, std::chrono::milliseconds age)
    : m_writer(std::move(writer)), m_uploadsPerWrite(std::max<std::size_t>(uploads, 1)), m_maxAge(age) {}

// A name is in at most one of the two lists, so that the order in which the file applies them does not matter.
void UploadMarkJournal::EnterFlight(const std::string& name) {
    Erase(m_change.leaveFlight, name);
    m_change.enterFlight.push_back(name);
    m_inFlight.insert(name);
}

void UploadMarkJournal::LeaveFlight(const std::string& name) {
    Erase(m_change.enterFlight, name);
    m_change.leaveFlight.push_back(name);
    m_inFlight.erase(name);
}

bool UploadMarkJournal::Uploaded(const std::string& name) {
    if (m_markHeld) {
        // In flight already when it was sent; one found on the server may have been in flight since a run before.
        if (!InFlight(name)) EnterFlight(name);
        return false;
    }
    LeaveFlight(name);
    m_change.uploaded = name;
    ++m_uploads;
    return true;
}

bool UploadMarkJournal::WriteDue() const {
    return m_uploads >= m_uploadsPerWrite ||
           (m_uploads > 0 && std::chrono::steady_clock::now() - m_lastWrite >= m_maxAge);
}

bool UploadMarkJournal::Write() {
    if (m_change.enterFlight.empty() && m_change.leaveFlight.empty() && m_change.uploaded.empty()) return true;
    if (!m_writer(m_change)) return false;
    m_change = {};
    m_uploads = 0;
    m_lastWrite = std::chrono::steady_clock::now();
    return true;
}

}  // namespace postlift::engine
