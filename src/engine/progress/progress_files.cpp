/*
 * Reads and rewrites the two progress files: the mark file, with the last uploaded name and the
 * names in flight, and the skip list, with one name a line. Changes go through UpdateMarkFile or
 * UpdateSkipList, which lock the file, read it, refuse damaged text, let a callback edit the
 * parsed form and replace the file in one step. Names are escaped on the way out and unescaped on
 * the way in, so that one holding a separator or a line break survives. In-flight names are
 * compared byte for byte, the mark and the skip list through the ASCII text helpers.
 */
#include "engine/progress/progress_files.h"

#include <algorithm>
#include <optional>

#include "common/text_utils.h"
#include "common/utf.h"
#include "engine/core/line_file.h"
#include "net/url_encoding.h"
#include "platform/atomic_file.h"
#include "platform/ini_text.h"
#include "platform/text_file.h"

namespace postlift::engine {
namespace {

constexpr char kMarkSection[] = "file";
constexpr char kMarkKey[] = "lastupload";
constexpr char kInFlightKey[] = "inflight";
// Separates the in-flight names; no bare file name holds it, and the escaped form writes it as "%2F".
constexpr char kInFlightSeparator = '/';
// A plain name that begins with this character is escaped too, so in what this code writes, a
// leading '?' means that an escaped name follows.
constexpr char kEscapedMarker = '?';
// U+FEFF as the first line of a file reads as a byte-order mark and is dropped: a name beginning with it is escaped.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool HasByteOrderMark(platform::TextEncoding encoding) {
    return encoding == platform::TextEncoding::Utf8Bom || encoding == platform::TextEncoding::Utf16Le ||
           encoding == platform::TextEncoding::Utf16Be;
}

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // what bytes that are no CP932 text decode to

// What no writer of progress files puts into one: control characters, or bytes that are no text at all. Random
// bytes, or another kind of file saved under the name, show as one or the other.
std::string TextDamage(std::string_view text, platform::TextEncoding encoding) {
    // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would be
    // negative there and count as below 0x20.
    const auto control = std::find_if(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F;
    });
    if (control != text.end()) return "it holds control characters";
    // Asked for CP932 only: in text read as Unicode, U+FFFD can be a character that a name really
    // holds.
    if (encoding == platform::TextEncoding::Cp932 && text.find(kReplacementChar) != std::string_view::npos) {
        return "its bytes are neither UTF-8 nor CP932 text";
    }
    return {};
}

// postlift.lst is a profile file with a [file] section: every other line is blank, a section, a comment or a key.
std::string MarkTextDamage(std::string_view text, platform::TextEncoding encoding) {
    if (std::string damage = TextDamage(text, encoding); !damage.empty()) return damage;
    bool fileSection = false;
    for (const auto& line : platform::SplitLines(text)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == ';') continue;
        // A lone "[" fails the test of the last character and is reported as damage below. The
        // shortest text that passes is "[]", so size() - 2 cannot wrap around.
        if (trimmed.front() == '[' && trimmed.back() == ']') {
            fileSection = fileSection ||
                          SameTextAscii(Trim(std::string_view(trimmed).substr(1, trimmed.size() - 2)), kMarkSection);
        } else if (trimmed.find('=') == std::string_view::npos) {
            return "a line of it is neither a section nor a key";
        }
    }
    return fileSection ? std::string() : "it has no [file] section";
}

// True when the name can stand unescaped both as a line of the skip list and as one part of the
// in-flight value. One rule serves both files, so a '/' is escaped in the skip list as well.
bool StoredAsItIs(std::string_view name) {
    if (name.empty() || name.front() == kEscapedMarker || name.starts_with(kByteOrderMark) ||
        !common::IsValidUtf8(name)) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == kInFlightSeparator;
    });
}

// Returns -1 for a character that is no hex digit. Both cases are taken, so a "%2f" typed by hand
// decodes like "%2F".
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Splits first and decodes each part afterwards, so an escaped '/' inside a name does not cut it
// in two. Empty parts are dropped: "a.eml//b.eml" gives two names. For the last part, find returns
// npos, which min turns into the end of the value, and the next start then ends the loop.
std::vector<std::string> SplitInFlight(const std::string& value) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t end = std::min(value.find(kInFlightSeparator, at), value.size());
        if (end > at) names.push_back(DecodeProgressName(std::string_view(value).substr(at, end - at)));
        at = end + 1;
    }
    return names;
}

// An empty list gives an empty value, for which SetOrDelete removes the key.
std::string JoinInFlight(const std::vector<std::string>& names) {
    std::string value;
    for (const auto& name : names) {
        if (!value.empty()) value += kInFlightSeparator;
        value += EncodeProgressName(name);
    }
    return value;
}

// A missing key reads as an empty value, so a file with nothing but its section gives an empty
// mark, which covers no file, and no names in flight.
UploadMarkRecord ParseMarkText(std::string_view text) {
    UploadMarkRecord record;
    record.mark = DecodeProgressName(platform::FindIniValue(text, kMarkSection, kMarkKey).value_or(""));
    record.inFlight = SplitInFlight(platform::FindIniValue(text, kMarkSection, kInFlightKey).value_or(""));
    return record;
}

// An empty value removes the key instead of storing it empty. When DeleteIniKey returns no text,
// the text goes on unchanged.
std::string SetOrDelete(std::string text, const char* key, const std::string& value) {
    if (!value.empty()) return platform::SetIniValue(text, kMarkSection, key, value);
    return platform::DeleteIniKey(text, kMarkSection, key).value_or(std::move(text));
}

// One read-modify-write of postlift.lst; the rest of the file (other keys, comments) is kept.
bool UpdateMarkFile(const std::filesystem::path& markFile, const ProgressStopCheck& stop,
                    const std::function<void(UploadMarkRecord&)>& edit) {
    // Taken before the read and held until the function returns, so that no other holder of this
    // lock can change the file between the read and the replacement, which would lose its change.
    // Without the lock nothing is read or written.
    const platform::FileUpdateLock lock(markFile, stop);
    if (!lock.Locked()) return false;
    std::error_code error;
    const bool exists = std::filesystem::exists(markFile, error);
    if (error) return false;
    std::string text;
    platform::TextEncoding encoding = platform::TextEncoding::Utf8;
    if (exists && !platform::ReadTextFile(markFile, text, encoding)) return false;

    // A damaged file is left as it is: the run that read it has stopped, and the user decides what it held.
    if (exists && !MarkTextDamage(text, encoding).empty()) return false;

    UploadMarkRecord record = ParseMarkText(text);
    const UploadMarkRecord before = record;
    edit(record);
    // Saves a rewrite when the edit changed nothing. A missing file is written even then, with its
    // bare section.
    if (exists && record.mark == before.mark && record.inFlight == before.inFlight) return true;
    std::string changed = SetOrDelete(text, kMarkKey, EncodeProgressName(record.mark));
    changed = SetOrDelete(std::move(changed), kInFlightKey, JoinInFlight(record.inFlight));
    // Never a file without its section, which the next run would refuse as damaged.
    if (Trim(changed).empty()) changed = std::string("[") + kMarkSection + "]\r\n";
    // Written as UTF-8 whatever encoding it was read in, unlike the skip list, which can keep its
    // own.
    return platform::ReplaceFileAtomically(markFile, platform::EncodeText(changed, platform::TextEncoding::Utf8));
}

// Removes every exact match, and does nothing when there is none. The name must not point into the
// list itself, since the elements move while it is still being compared.
void EraseName(std::vector<std::string>& names, std::string_view name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

// The names of postlift.skp and the encoding it was read in. A missing file is an empty list; false, with the
// problem in words, when the file cannot be read or holds what no skip list does (a name is a line of text).
bool ReadSkipListFile(const std::filesystem::path& skipFile, std::vector<std::string>& names,
                      platform::TextEncoding& encoding, std::string& problem) {
    names.clear();
    encoding = platform::TextEncoding::Utf8;
    std::error_code error;
    // exists() returns false for an error as well as for a missing file; only the error code tells
    // the two apart.
    if (!std::filesystem::exists(skipFile, error)) {
        problem = error ? "it cannot be opened: " + error.message() : std::string();
        return !error;
    }
    std::string text;
    if (!platform::ReadTextFile(skipFile, text, encoding)) {
        problem = "it cannot be read (not a regular file, or no permission)";
        return false;
    }
    problem = TextDamage(text, encoding);
    if (!problem.empty()) return false;
    // Lines are not trimmed, and an empty one is kept as an empty name, so a rewrite gives it back
    // as an empty line.
    for (const auto& line : platform::SplitLines(text)) names.push_back(DecodeProgressName(line));
    return true;
}

// One read-modify-write of postlift.skp: edit returns false when the list stays as it is.
bool UpdateSkipList(const std::filesystem::path& skipFile, const ProgressStopCheck& stop,
                    const std::function<bool(std::vector<std::string>&)>& edit) {
    const platform::FileUpdateLock lock(skipFile, stop);
    if (!lock.Locked()) return false;
    std::vector<std::string> names;
    platform::TextEncoding encoding{};
    std::string problem;
    if (!ReadSkipListFile(skipFile, names, encoding, problem)) return false;
    // Nothing to change counts as success: the file is not touched, and a missing one is not
    // created.
    if (!edit(names)) return true;

    std::vector<std::string> lines;
    for (const auto& name : names) lines.push_back(EncodeProgressName(name));
    // A file with a byte-order mark keeps its encoding. Any other, CP932 included, becomes plain
    // UTF-8, which can hold every name.
    const auto written = HasByteOrderMark(encoding) ? encoding : platform::TextEncoding::Utf8;
    return platform::ReplaceFileAtomically(skipFile, platform::EncodeText(JoinLinesCrLf(lines), written));
}

}  // namespace

// The inverse of DecodeProgressName. An empty name stays empty rather than becoming a lone '?',
// because SetOrDelete takes an empty value as the sign to remove the key.
std::string EncodeProgressName(std::string_view name) {
    if (name.empty() || StoredAsItIs(name)) return std::string(name);
    return kEscapedMarker + net::PercentEncode(name);
}

std::string DecodeProgressName(std::string_view stored) {
    if (stored.empty() || stored.front() != kEscapedMarker) return std::string(stored);
    std::string name;
    // For "?a%2Fb", the 'a' is copied, then '2' and 'F' give 2 * 16 + 15 = 47, which is '/', and
    // the index skips both digits: the result is "a/b".
    for (std::size_t i = 1; i < stored.size(); ++i) {
        if (stored[i] != '%') {
            name += stored[i];
            continue;
        }
        // The bound covers both digits, so a '%' cut short at the end gives -1 without reading
        // past the text. One bad escape returns the whole stored text, with its '?', and never a
        // half-decoded name.
        const int high = i + 2 < stored.size() ? HexValue(stored[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(stored[i + 2]) : -1;
        if (low < 0) return std::string(stored);  // not our escape: a name written by hand
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return name;
}

bool ReadUploadMarkFile(const std::filesystem::path& markFile, UploadMarkRecord& record, std::string& problem) {
    // Reset first, so a missing or refused file leaves an empty record and nothing of what the
    // caller held before. A missing file is a success with an empty problem text.
    record = {};
    std::error_code error;
    if (!std::filesystem::exists(markFile, error)) {
        problem = error ? "it cannot be opened: " + error.message() : std::string();
        return !error;
    }
    std::string text;
    platform::TextEncoding encoding{};
    if (!platform::ReadTextFile(markFile, text, encoding)) {
        problem = "it cannot be read (not a regular file, or no permission)";
        return false;
    }
    problem = MarkTextDamage(text, encoding);
    if (!problem.empty()) return false;
    record = ParseMarkText(text);
    return true;
}

bool ReadUploadMarkFile(const std::filesystem::path& markFile, UploadMarkRecord& record) {
    std::string problem;
    return ReadUploadMarkFile(markFile, record, problem);
}

// Returns an empty string both when there is no mark and when the file cannot be read. A caller
// that must tell these apart needs ReadUploadMarkFile.
std::string ReadUploadMark(const std::filesystem::path& markFile) {
    UploadMarkRecord record;
    return ReadUploadMarkFile(markFile, record) ? record.mark : std::string();
}

// Applies all parts of the change under one lock and in one replacement, so a reader never finds a
// new mark beside an old in-flight list. Names enter before others leave, so a name given in both
// lists ends up not in flight.
bool UpdateUploadMark(const std::filesystem::path& markFile, const UploadMarkChange& change,
                      const ProgressStopCheck& stop) {
    return UpdateMarkFile(markFile, stop, [&change](UploadMarkRecord& record) {
        for (const auto& name : change.enterFlight) {
            if (std::find(record.inFlight.begin(), record.inFlight.end(), name) == record.inFlight.end()) {
                record.inFlight.push_back(name);
            }
        }
        for (const auto& name : change.leaveFlight) EraseName(record.inFlight, name);
        if (change.uploaded.empty()) return;
        // The mark only moves forward. With the mark at "0005.eml", finishing "0003.eml" leaves it
        // there, while "0007.eml" moves it. Either way the finished name leaves the in-flight
        // list.
        if (!IsCoveredByMark(change.uploaded, record.mark)) record.mark = change.uploaded;
        EraseName(record.inFlight, change.uploaded);
    });
}

bool RecordUploaded(const std::filesystem::path& markFile, std::string_view name, const ProgressStopCheck& stop) {
    // Refused here because UpdateUploadMark takes an empty name as no upload at all and could
    // report success without recording anything.
    if (name.empty()) return false;
    return UpdateUploadMark(markFile, {{}, {}, std::string(name)}, stop);
}

// The mark covers itself: "0005.eml" covers "0004.eml" and "0005.eml" but not "0006.eml". An empty
// mark covers nothing, so every file is new.
bool IsCoveredByMark(std::string_view fileName, std::string_view mark) {
    return !mark.empty() && CompareTextAscii(fileName, mark) <= 0;
}

// A file the mark has already passed comes back only when it is on the skip list and the caller
// asked for skipped files.
bool IsNewSinceMark(std::string_view fileName, std::string_view mark, const std::vector<std::string>& skipList,
                    bool includeSkipFile) {
    return !IsCoveredByMark(fileName, mark) || (includeSkipFile && SkipListContains(skipList, fileName));
}

// Must stay the order that IsCoveredByMark uses. If files went out in another order, the mark
// could pass some that were not sent yet, and the next run would leave them out.
bool UploadsBefore(std::string_view a, std::string_view b) { return CompareTextAscii(a, b) < 0; }

bool ReadSkipList(const std::filesystem::path& skipFile, std::vector<std::string>& names, std::string& problem) {
    platform::TextEncoding encoding{};
    return ReadSkipListFile(skipFile, names, encoding, problem);
}

bool ReadSkipList(const std::filesystem::path& skipFile, std::vector<std::string>& names) {
    std::string problem;
    return ReadSkipList(skipFile, names, problem);
}

// Stops at the first file that fails, and problem.file names that one. When it is the mark file,
// skipList still holds what the caller passed in.
bool ReadProgressFiles(const std::filesystem::path& markFile, const std::filesystem::path& skipFile,
                       UploadMarkRecord& record, std::vector<std::string>& skipList, ProgressFileProblem& problem) {
    problem = {};
    if (!ReadUploadMarkFile(markFile, record, problem.problem)) {
        problem.file = markFile;
        return false;
    }
    if (!ReadSkipList(skipFile, skipList, problem.problem)) {
        problem.file = skipFile;
        return false;
    }
    return true;
}

// Any file name other than the skip list's gets the advice for the mark file.
std::string ProgressFileWayOut(const std::filesystem::path& file) {
    if (SameTextAscii(file.filename().string(), kSkipListFileName)) {
        return "repair it (one file name a line), or move it away: the files it listed are then not tried again";
    }
    return "repair it ([file] lastupload= the last file uploaded), or move it away to upload every file again "
           "(the server then gets a second copy of what it has)";
}

bool SkipListContains(const std::vector<std::string>& names, std::string_view fileName) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return SameTextAscii(name, fileName); });
}

bool AppendToSkipList(const std::filesystem::path& skipFile, std::string_view fileName, const ProgressStopCheck& stop) {
    if (fileName.empty()) return false;
    return UpdateSkipList(skipFile, stop, [fileName](std::vector<std::string>& names) {
        // A name already listed leaves the file unwritten, and the call still returns true.
        if (SkipListContains(names, fileName)) return false;
        names.emplace_back(fileName);
        return true;
    });
}

// Removes every entry that matches. A name that is not listed gives true with removed false and no
// write. The flag is set before the file is replaced, so it describes the file only when the
// function returns true.
bool RemoveFromSkipList(const std::filesystem::path& skipFile, std::string_view fileName, bool& removed,
                        const ProgressStopCheck& stop) {
    removed = false;
    return UpdateSkipList(skipFile, stop, [&](std::vector<std::string>& names) {
        const auto kept = std::remove_if(names.begin(), names.end(),
                                         [&](const std::string& name) { return SameTextAscii(name, fileName); });
        removed = kept != names.end();
        names.erase(kept, names.end());
        return removed;
    });
}

}  // namespace postlift::engine
