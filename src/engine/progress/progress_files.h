#pragma once
// The progress files beside the mail files: the upload mark (postlift.lst) and the skip list (postlift.skp).
// File names are byte strings, as the folder or the server gives them; the files hold them so that they read
// back as the same bytes.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/progress_file_problem.h"

namespace postlift::engine {

inline constexpr char kUploadMarkFileName[] = "postlift.lst";
inline constexpr char kSkipListFileName[] = "postlift.skp";

// A name as a progress file stores it: as it is when it is UTF-8 text without control characters and does not
// begin with U+FEFF (what the Windows version wrote, and what a person can read), else "?" and the bytes
// percent-encoded. "?" cannot begin a name of the Windows version, so its files read as before.
[[nodiscard]] std::string EncodeProgressName(std::string_view name);
[[nodiscard]] std::string DecodeProgressName(std::string_view stored);

// What postlift.lst holds: [file] lastupload, the name uploaded last, and [file] inflight, the names whose APPEND
// was under way and whose outcome was not recorded yet (the Windows version ignores that key).
struct UploadMarkRecord {
    std::string mark;
    std::vector<std::string> inFlight;
};

// Polled while waiting for another writer of the same file; true gives up.
using ProgressStopCheck = std::function<bool()>;

// A missing file, or a missing key, is an empty record. False, with the problem in words, when the file exists but
// cannot be read, or holds what no writer of it does (random bytes, another file saved under its name): taken as
// empty, it would send every file a second time.
[[nodiscard]] bool ReadUploadMarkFile(const std::filesystem::path& markFile, UploadMarkRecord& record,
                                      std::string& problem);
[[nodiscard]] bool ReadUploadMarkFile(const std::filesystem::path& markFile, UploadMarkRecord& record);
// The mark alone; empty also when the file cannot be read.
[[nodiscard]] std::string ReadUploadMark(const std::filesystem::path& markFile);

// What one write of postlift.lst changes. Names join the in-flight names before their APPEND and leave them once
// the outcome is recorded; `uploaded`, the last of a run of uploaded names, becomes the mark when it lies past it
// (and leaves the in-flight names too). The mark never moves back: a retried skip-listed name below it would
// otherwise count every file after it as new.
struct UploadMarkChange {
    std::vector<std::string> enterFlight;
    std::vector<std::string> leaveFlight;
    std::string uploaded;
};

// Each writer below is one read-modify-write under the file's update lock, stored by atomic replacement.
[[nodiscard]] bool UpdateUploadMark(const std::filesystem::path& markFile, const UploadMarkChange& change,
                                    const ProgressStopCheck& stop = {});
// After an accepted APPEND: the name leaves the in-flight names, and becomes the mark when it lies past it.
[[nodiscard]] bool RecordUploaded(const std::filesystem::path& markFile, std::string_view name,
                                  const ProgressStopCheck& stop = {});

// A name at or below the mark (ordinal comparison, ASCII letters folded) was uploaded in an earlier run.
[[nodiscard]] bool IsCoveredByMark(std::string_view fileName, std::string_view mark);

// Whether a mail file still waits for upload: past the mark, or at or before it but listed in the skip list
// when skip-listed files are to be tried again.
[[nodiscard]] bool IsNewSinceMark(std::string_view fileName, std::string_view mark,
                                  const std::vector<std::string>& skipList, bool includeSkipFile);

// The order uploads must follow: the mark counts every name at or before it as uploaded, so an upload out of
// this order, followed by a failure or a crash, would lose the files before it.
[[nodiscard]] bool UploadsBefore(std::string_view a, std::string_view b);

// The names of the skip list in file order; a missing file is an empty list. False, with the problem in words, as
// for the mark: taken as empty, a damaged list would forget the files that failed.
[[nodiscard]] bool ReadSkipList(const std::filesystem::path& skipFile, std::vector<std::string>& names,
                                std::string& problem);
[[nodiscard]] bool ReadSkipList(const std::filesystem::path& skipFile, std::vector<std::string>& names);

// Both progress files of one source; false, with the one that cannot be read and why, as the readers above.
[[nodiscard]] bool ReadProgressFiles(const std::filesystem::path& markFile, const std::filesystem::path& skipFile,
                                     UploadMarkRecord& record, std::vector<std::string>& skipList,
                                     ProgressFileProblem& problem);

// What a user can do about a progress file that cannot be read, in words.
[[nodiscard]] std::string ProgressFileWayOut(const std::filesystem::path& file);

// True when names (from ReadSkipList) holds fileName, letter case ignored.
[[nodiscard]] bool SkipListContains(const std::vector<std::string>& names, std::string_view fileName);

// Adds a bare file name unless the list already holds it in any letter case. The file is rewritten
// atomically under a lock, in its byte-order-mark encoding when it had one, otherwise in UTF-8.
[[nodiscard]] bool AppendToSkipList(const std::filesystem::path& skipFile, std::string_view fileName,
                                    const ProgressStopCheck& stop = {});
// Takes the name (in any letter case) off the list, rewriting it the same way; `removed` tells whether the
// list held it. A name uploaded in a later run must leave the list, or every run after would send it again.
[[nodiscard]] bool RemoveFromSkipList(const std::filesystem::path& skipFile, std::string_view fileName, bool& removed,
                                      const ProgressStopCheck& stop = {});

}  // namespace postlift::engine
