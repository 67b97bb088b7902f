#pragma once
// The text rules of profile (INI) files, shared by reading and writing: which lines are sections and keys,
// how names match, how a value reads, and where a written value goes. Every edit changes only the lines
// it must and keeps the rest of the text byte for byte.

#include <optional>
#include <string>
#include <string_view>

namespace postlift::platform {

// The value of `key` in the first section named `section` (names trimmed, compared without ASCII case; the
// first such key wins), trimmed and without one pair of enclosing matching quotes. Nullopt when the section
// or the key is missing.
[[nodiscard]] std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                                      std::string_view key);

// False for names and values that would change the structure of the file: CR, LF or NUL anywhere (a value
// could inject keys), "]" in a section, "=" in a key, a key that would read as a section or comment line,
// empty names.
[[nodiscard]] bool IsStorableIniEntry(std::string_view section, std::string_view key, std::string_view value);

// `text` with the key set: its existing line keeps everything up to the value; otherwise a "key=value" line
// follows the section's last key line; otherwise the section and the key are appended. New lines take the
// text's first line end (CRLF when it has none). A value that reading would change (outer blanks,
// enclosing quotes) is written in double quotes. Precondition: IsStorableIniEntry.
[[nodiscard]] std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                                      std::string_view value);

// `text` without the key's lines (every one in the section, so that no repeated line takes its place);
// nullopt when there is no such key.
[[nodiscard]] std::optional<std::string> DeleteIniKey(std::string_view text, std::string_view section,
                                                      std::string_view key);

}  // namespace postlift::platform
