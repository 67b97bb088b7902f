#pragma once
// vMessage files (*.vmg) exported by Japanese feature phones hold one message between "BEGIN:VBODY" and
// "END:VBODY"; this turns such a file into a message file the MIME parser can read.

#include <filesystem>
#include <string>
#include <vector>

namespace postlift::mail {

// Writes the lines between the first "BEGIN:VBODY" line and the last "END:VBODY" line (whole lines, letter
// case as written) to tempFolder / (file name + ".eml.tmp"), each ended by CRLF, and returns that path.
// Lines end at CRLF, CR or LF. Bytes pass through unchanged (Shift_JIS stays Shift_JIS, so the MIME parser sees
// the original header bytes), except that a UTF-8 byte-order mark is dropped and a UTF-16 file becomes UTF-8.
// Empty when no line remains or on any error; the vMessage file itself is never changed.
[[nodiscard]] std::string ConvertVmgToEml(const std::filesystem::path& vmgPath,
                                          const std::filesystem::path& tempFolder);

// Some phones and backup tools put a whole folder into one file: several "BEGIN:VMSG" ... "END:VMSG" blocks.
// Such a file gives one message file per block (the block converted by the rule above), named
// file name + "." + its number from 1 + ".eml.tmp", in file order; a block without a body gives none. A file of
// one block, or of none, is converted exactly as ConvertVmgToEml does (an empty list: nothing to convert).
// False when one of its messages cannot be written: then no message of it may be sent, or the file would count as
// uploaded without it (or, for a file of one message, as holding none).
// Whether the file is a vMessage at all: a "BEGIN:VMSG" or "BEGIN:VBODY" line. One that ConvertVmgToEmls gives no
// message of holds none; a file without them may be a plain message file under the extension.
[[nodiscard]] bool HasVMessageMarkers(const std::filesystem::path& vmgPath);

[[nodiscard]] bool ConvertVmgToEmls(const std::filesystem::path& vmgPath, const std::filesystem::path& tempFolder,
                                    std::vector<std::string>& paths);

}  // namespace postlift::mail
