#pragma once
// The progress files beside the mail files: the upload mark (postlift.lst) and the skip list (postlift.skp).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace postlift::engine {

inline constexpr char kUploadMarkFileName[] = "postlift.lst";
inline constexpr char kSkipListFileName[] = "postlift.skp";

// [file] lastupload of the mark file; empty when the file, section or key is missing.
std::string ReadUploadMark(const std::filesystem::path& markFile);
[[nodiscard]] bool WriteUploadMark(const std::filesystem::path& markFile, std::string_view srcFileName);

// A name at or below the mark (ordinal comparison, ASCII letters folded) was uploaded in an earlier run.
[[nodiscard]] bool IsCoveredByMark(std::string_view fileName, std::string_view mark);

// Whether a mail file still waits for upload: past the mark, or at or before it but listed in the skip list
// when skip-listed files are to be tried again.
[[nodiscard]] bool IsNewSinceMark(std::string_view fileName, std::string_view mark,
                                  const std::vector<std::string>& skipList, bool includeSkipFile);

// The order uploads must follow: the mark counts every name at or before it as uploaded, so an upload out of
// this order, followed by a failure or a crash, would lose the files before it.
[[nodiscard]] bool UploadsBefore(std::string_view a, std::string_view b);

// The names of the skip list in file order; a missing file is an empty list.
[[nodiscard]] bool ReadSkipList(const std::filesystem::path& skipFile, std::vector<std::string>& names);

// True when names (from ReadSkipList) holds fileName, letter case ignored.
[[nodiscard]] bool SkipListContains(const std::vector<std::string>& names, std::string_view fileName);

// Adds a bare file name unless the list already holds it in any letter case. The file is rewritten
// atomically under a lock, in its byte-order-mark encoding when it had one, otherwise in UTF-8.
[[nodiscard]] bool AppendToSkipList(const std::filesystem::path& skipFile, std::string_view fileName);

}  // namespace postlift::engine
