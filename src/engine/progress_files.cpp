/*
 * Decides which mail files still wait for upload, from a mark held as one value of an ini file and
 * a list held one name per line. Names are compared with ASCII letter case folded throughout, so
 * that the upload order, the mark and the list agree on what counts as the same name. ReadSkipList
 * feeds the name tests, while AppendToSkipList reads the file again itself and relies on no list
 * read earlier.
 */
#include "engine/progress_files.h"

#include <algorithm>

#include "common/text_utils.h"
#include "engine/line_file.h"
#include "platform/atomic_file.h"
#include "platform/ini_file.h"

namespace postlift::engine {
namespace {

constexpr char kMarkSection[] = "file";
constexpr char kMarkKey[] = "lastupload";

bool HasByteOrderMark(platform::TextEncoding encoding) {
    return encoding == platform::TextEncoding::Utf8Bom || encoding == platform::TextEncoding::Utf16Le ||
           encoding == platform::TextEncoding::Utf16Be;
}

}  // namespace

std::string ReadUploadMark(const std::filesystem::path& markFile) {
    return platform::IniFile(markFile).ReadString(kMarkSection, kMarkKey, "");
}

bool WriteUploadMark(const std::filesystem::path& markFile, std::string_view srcFileName) {
    return platform::IniFile(markFile).WriteString(kMarkSection, kMarkKey, srcFileName);
}

// An empty mark covers nothing, so without one every name is new. With the mark "b.eml", "A.eml"
// and "B.EML" are covered and "c.eml" is not.
bool IsCoveredByMark(std::string_view fileName, std::string_view mark) {
    return !mark.empty() && CompareTextAscii(fileName, mark) <= 0;
}

bool IsNewSinceMark(std::string_view fileName, std::string_view mark, const std::vector<std::string>& skipList,
                    bool includeSkipFile) {
    return !IsCoveredByMark(fileName, mark) || (includeSkipFile && SkipListContains(skipList, fileName));
}

bool UploadsBefore(std::string_view a, std::string_view b) { return CompareTextAscii(a, b) < 0; }

bool ReadSkipList(const std::filesystem::path& skipFile, std::vector<std::string>& names) {
    platform::TextEncoding encoding{};
    return ReadLineFile(skipFile, names, encoding);
}

bool SkipListContains(const std::vector<std::string>& names, std::string_view fileName) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return SameTextAscii(name, fileName); });
}

bool AppendToSkipList(const std::filesystem::path& skipFile, std::string_view fileName) {
    // One name per line: a name holding a line break or NUL would corrupt the list.
    if (fileName.empty() || fileName.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        return false;
    }
    // Taken before the read: a name that another writer added between the read and the replacement
    // would otherwise be lost.
    const platform::FileUpdateLock lock(skipFile);
    if (!lock.Locked()) return false;

    std::vector<std::string> names;
    platform::TextEncoding encoding{};
    if (!ReadLineFile(skipFile, names, encoding)) return false;
    // A name already listed is a success, and the file is left as it was.
    if (SkipListContains(names, fileName)) return true;
    names.emplace_back(fileName);

    const auto written = HasByteOrderMark(encoding) ? encoding : platform::TextEncoding::Utf8;
    return platform::ReplaceFileAtomically(skipFile, platform::EncodeText(JoinLinesCrLf(names), written));
}

}  // namespace postlift::engine
