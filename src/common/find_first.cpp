#include "common/find_first.h"

#include <sys/stat.h>

#include <system_error>

namespace fs = std::filesystem;
using postlift::common::FileAttribute;

TFindFirst::TFindFirst(std::string findPath, bool findFile, bool findDir) : FFindFile(findFile), FFindDir(findDir) {
    const fs::path path(std::move(findPath));
    // A bare pattern such as "*.txt" has no folder part and searches the current directory.
    FFolder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    FPattern = path.filename().string();
    // Kept apart from the masks so that "*.*" finds names without a dot as well.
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
            // Validity is tested first, so Matches is not called on an ill-formed mask.
            return FMask->IsValid() && FMask->Matches(name);
        case PatternKind::ExactName:
            return name == FPattern;
    }
    return false;
}

bool TFindFirst::Accept(const fs::directory_entry& entry) {
    std::string name = entry.path().filename().string();
    if (!NameMatches(name)) return false;
    // One stat per entry: a folder of many thousand files is listed every run. A dangling link has no target to
    // ask, so it reports on the link itself.
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0 && ::lstat(entry.path().c_str(), &info) != 0) return false;
    const bool isDir = S_ISDIR(info.st_mode);
    if (isDir ? !FFindDir : !FFindFile) return false;

    FSR = {};
    FSR.name = std::move(name);
    FSR.isDir = isDir;
    FSR.isRegular = S_ISREG(info.st_mode);
    if (!isDir) FSR.size = static_cast<std::int64_t>(info.st_size);
    FSR.readOnly = (info.st_mode & S_IWUSR) == 0;
    FSR.lastWriteTime =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
    return true;
}

bool TFindFirst::FileFind() {
    std::error_code error;
    if (FPatternKind == PatternKind::ExactName) {
        // One entry at most: look it up instead of reading through a folder of many files.
        if (FFirstFind) return false;
        FFirstFind = true;
        const fs::directory_entry entry(FFolder / FPattern, error);
        // symlink_status looks at the link itself, so a dangling link still counts as present.
        if (error || !fs::exists(entry.symlink_status(error))) return false;
        return Accept(entry);
    }
    const fs::directory_iterator end;
    // A new iterator already stands on the first entry; only later calls step past the entry
    // returned before.
    if (!FFirstFind) {
        FFirstFind = true;
        FIterator = fs::directory_iterator(FFolder, fs::directory_options::skip_permission_denied, error);
    } else if (FIterator != end) {
        FIterator.increment(error);
    }
    for (; !error && FIterator != end; FIterator.increment(error)) {
        if (Accept(*FIterator)) return true;
    }
    // With the iterator at the end, further calls return false without reading the folder again.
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
