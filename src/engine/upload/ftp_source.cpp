#include "engine/upload/ftp_source.h"

#include <algorithm>

#include "common/text_utils.h"
#include "engine/progress/progress_files.h"

namespace postlift::engine {

FtpSource::FtpSource(std::string directory, std::filesystem::path localFolder)
    : m_directory(std::move(directory)), m_localFolder(std::move(localFolder)) {}

FtpSource::OpenResult FtpSource::Open(const net::FtpLogin& login, bool sourceIsOurs) {
    if (!m_client.Connect(login)) return OpenResult::NotConnected;
    return FetchProgressFiles(sourceIsOurs) ? OpenResult::Opened : OpenResult::ProgressFilesUnreadable;
}

bool FtpSource::FetchProgressFiles(bool sourceIsOurs) {
    if (!Ready() || !m_client.ChangeDir(m_directory)) return false;
    std::vector<net::FtpEntry> entries;
    std::size_t dropped = 0;
    if (!m_client.List(entries, dropped)) return false;
    // The mark too: another run may have moved it since the listing, and it holds the in-flight names.
    for (const char* progressFile : {kSkipListFileName, kUploadMarkFileName}) {
        // The last entry of that name wins, as when the server lists a name twice in different letter case.
        const auto entry = std::find_if(entries.rbegin(), entries.rend(), [progressFile](const auto& candidate) {
            return candidate.kind == net::FtpEntryKind::File && SameTextAscii(candidate.name, progressFile);
        });
        if (entry != entries.rend() && !m_client.Download(entry->name, m_localFolder / progressFile)) return false;
        if (sourceIsOurs) RemovePartialUpload(entries, progressFile);
    }
    return true;
}

void FtpSource::RemovePartialUpload(const std::vector<net::FtpEntry>& entries, const std::string& progressFile) {
    // The whole file is the one of that name.
    const std::string partial = net::FtpClient::PartialUploadName(progressFile);
    const bool left = std::any_of(entries.begin(), entries.end(), [&partial](const auto& entry) {
        return entry.kind == net::FtpEntryKind::File && entry.name == partial;
    });
    if (left) (void)m_client.Delete(partial);
}

bool FtpSource::PutProgressFile(const std::filesystem::path& localPath) {
    return Ready() && m_client.ChangeDir(m_directory) && m_client.Upload(localPath, localPath.filename().string());
}

bool FtpSource::DeleteFile(const std::string& name) {
    return Ready() && m_client.ChangeDir(m_directory) && m_client.Delete(name);
}

}  // namespace postlift::engine
