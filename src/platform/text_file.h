#pragma once
// Text files as the program meets them: UTF-8 or UTF-16 with a byte-order mark, plain UTF-8, or CP932
// (the Japanese code page that files written by the Windows version use), and their lines.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace postlift::platform {

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, Cp932 };

// A byte-order mark selects UTF-8 or UTF-16 and is dropped; otherwise valid UTF-8 is kept as it is and
// anything else is read as CP932. `encoding` receives the choice. The result is always valid UTF-8: bytes
// that do not decode become U+FFFD.
[[nodiscard]] std::string DecodeText(std::string_view bytes, TextEncoding& encoding);

// The bytes of a UTF-8 text in `encoding`, led by the byte-order mark for the kinds that have one. Plain UTF-8
// gets one too when the text begins with U+FEFF, which would otherwise read back as a mark and be dropped.
// Characters that CP932 cannot hold become "?".
[[nodiscard]] std::string EncodeText(std::string_view utf8, TextEncoding encoding);

// Reads and decodes a whole file. On false (missing, unreadable, a folder) the out-parameters are untouched.
[[nodiscard]] bool ReadTextFile(const std::filesystem::path& path, std::string& utf8, TextEncoding& encoding);

// One line of a text and the line end that closed it (empty for a last line without one).
struct TextLine {
    std::string_view text;
    std::string_view end;
};

// CRLF, LF and a lone CR each end a line; a final line end adds no empty last line; NUL bytes are data.
// The views point into `text`.
[[nodiscard]] std::vector<TextLine> SplitLineViews(std::string_view text);

// SplitLineViews without the line ends.
[[nodiscard]] std::vector<std::string> SplitLines(std::string_view text);

}  // namespace postlift::platform
