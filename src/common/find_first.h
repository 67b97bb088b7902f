#pragma once
// TFindFirst: walks the entries of one folder that match a file pattern, never "." or "..".

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/date_time.h"
#include "common/wildcard_mask.h"

namespace postlift::common {

// Attribute bits for TFindFirst::SearchType.
enum FileAttribute : std::uint32_t {
    ReadOnly = 0x01,   // the owner may not write
    Directory = 0x10,  // a folder, or a link to one
};

// The current entry of a TFindFirst. A plain record, so its fields carry no prefix.
struct SearchRecord {
    std::string name;       // without the folder
    std::int64_t size = 0;  // 0 for a folder
    bool isDir = false;
    bool isRegular = false;  // a regular file, or a link that leads to one
    bool readOnly = false;
    std::optional<std::chrono::system_clock::time_point> lastWriteTime;  // empty when it could not be read
};

}  // namespace postlift::common

// The pattern is a folder path followed by a file pattern: "/data/*.*". "*.*" and "*" take every name;
// a pattern with "*" or "?" is a WildcardMask (an ill-formed one finds nothing); any other pattern is
// one exact name, so names holding "[" are found as they are. Entries come in the file system's order.
// A missing or unreadable folder simply finds nothing.
class TFindFirst {
public:
    TFindFirst(std::string findPath, bool findFile, bool findDir);
    TFindFirst(const TFindFirst&) = delete;
    TFindFirst& operator=(const TFindFirst&) = delete;

    // Moves to the next entry that matches and is of a chosen kind; false when none is left.
    [[nodiscard]] bool FileFind();

    // True when the current entry has any of the FileAttribute bits in attr.
    [[nodiscard]] bool SearchType(std::uint32_t attr) const;
    [[nodiscard]] bool SearchIsDir() const;
    // The current entry's last write time as local date-time; 0 when it could not be read.
    [[nodiscard]] TDateTime SearchDateTime() const;
    [[nodiscard]] const postlift::common::SearchRecord& SearchRec() const;

private:
    enum class PatternKind { All, Mask, ExactName };

    [[nodiscard]] bool NameMatches(const std::string& name) const;
    // Fills FSR from entry; false when the entry is not to be returned.
    [[nodiscard]] bool Accept(const std::filesystem::directory_entry& entry);

    std::filesystem::path FFolder;
    std::string FPattern;
    PatternKind FPatternKind = PatternKind::All;
    std::optional<postlift::common::WildcardMask> FMask;
    bool FFindFile = false;
    bool FFindDir = false;
    bool FFirstFind = false;  // the search has been started
    std::filesystem::directory_iterator FIterator;
    postlift::common::SearchRecord FSR;
};
