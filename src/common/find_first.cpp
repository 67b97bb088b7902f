#include "common/find_first.h"

#include <system_error>

namespace fs = std::filesystem;
using postlift::common::FileAttribute;

TFindFirst::TFindFirst(std::string findPath, bool findFile, bool findDir) : FFindFile(findFile), FFindDir(findDir) {
    const fs::path path(std::move(findPath));
    FFolder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    FPattern = path.filename().string();
    if (FPattern == "*.*" || FPattern == "*") {
        FPatternKind = PatternKind::All;
    } else if (FPattern.find_first_of("*?") != std::string::npos) {
        FPatternKind = PatternKind::Mask;
        FMask.emplace(FPattern);
    } else {
        FPatternKind = PatternKind::ExactName;
    }
}

bool TFindFirst::NameMatches(const std::string& name) const {
    if (name.empty() || name == "." || name == "..") return false;
    switch (FPatternKind) {
        case PatternKind::All:
            return true;
        case PatternKind::Mask:
            return FMask->IsValid() && FMask->Matches(name);
        case PatternKind::ExactName:
            return name == FPattern;
    }
    return false;
}

bool TFindFirst::Accept(const fs::directory_entry& entry) {
    std::error_code error;
    std::string name = entry.path().filename().string();
    if (!NameMatches(name)) return false;
    const bool isDir = entry.is_directory(error);
    if (isDir ? !FFindDir : !FFindFile) return false;

    FSR = {};
    FSR.name = std::move(name);
    FSR.isDir = isDir;
    if (!isDir) {
        const std::uintmax_t size = entry.file_size(error);
        FSR.size = error ? 0 : static_cast<std::int64_t>(size);
    }
    // A dangling link has no target to ask, so it reports on the link itself.
    fs::file_status status = entry.status(error);
    if (error) status = entry.symlink_status(error);
    FSR.readOnly = !error && (status.permissions() & fs::perms::owner_write) == fs::perms::none;
    const fs::file_time_type written = entry.last_write_time(error);
    if (!error) {
        FSR.lastWriteTime =
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
    }
    return true;
}

bool TFindFirst::FileFind() {
    std::error_code error;
    if (FPatternKind == PatternKind::ExactName) {
        // One entry at most: look it up instead of reading through a folder of many files.
        if (FFirstFind) return false;
        FFirstFind = true;
        const fs::directory_entry entry(FFolder / FPattern, error);
        if (error || !fs::exists(entry.symlink_status(error))) return false;
        return Accept(entry);
    }
    const fs::directory_iterator end;
    if (!FFirstFind) {
        FFirstFind = true;
        FIterator = fs::directory_iterator(FFolder, fs::directory_options::skip_permission_denied, error);
    } else if (FIterator != end) {
        FIterator.increment(error);
    }
    for (; !error && FIterator != end; FIterator.increment(error)) {
        if (Accept(*FIterator)) return true;
    }
    FIterator = end;
    return false;
}

bool TFindFirst::SearchType(std::uint32_t attr) const {
    std::uint32_t own = 0;
    if (FSR.readOnly) own |= FileAttribute::ReadOnly;
    if (FSR.isDir) own |= FileAttribute::Directory;
    return (own & attr) != 0;
}

bool TFindFirst::SearchIsDir() const { return FSR.isDir; }

TDateTime TFindFirst::SearchDateTime() const {
    return FSR.lastWriteTime ? postlift::common::FromSystemTime(*FSR.lastWriteTime) : 0;
}

const postlift::common::SearchRecord& TFindFirst::SearchRec() const { return FSR; }
