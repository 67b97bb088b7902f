// A settings file and one key set in it (section, key and value are the input's first three lines, the file its
// rest): the edited text reads the value back, setting it again changes nothing, a deleted key reads as missing,
// and the same edit through IniFile (reading the file's encoding, locking, replacing it) reads back the same.

#include "common/utf.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/scratch_folder.h"
#include "platform/ini_file.h"
#include "platform/ini_text.h"

namespace postlift::fuzz {
namespace {

// IniFile keeps text as UTF-8 and cuts long values; other values cannot read back as written.
bool ReadsBackThroughTheFile(std::string_view section, std::string_view key, std::string_view value) {
    return common::IsValidUtf8(section) && common::IsValidUtf8(key) && common::IsValidUtf8(value) &&
           common::Utf8ToCodePoints(value).size() <= platform::IniFile::kMaxValueLength;
}

}  // namespace

int FuzzIniText(const std::uint8_t* data, std::size_t size) {
    std::string_view text = AsText(data, size);
    const std::string_view section = TakeLine(text);
    const std::string_view key = TakeLine(text);
    const std::string_view value = TakeLine(text);
    (void)platform::FindIniValue(text, section, key);
    if (const auto deleted = platform::DeleteIniKey(text, section, key)) {
        FUZZ_CHECK(!platform::FindIniValue(*deleted, section, key));
    }
    if (!platform::IsStorableIniEntry(section, key, value)) return 0;

    const std::string edited = platform::SetIniValue(text, section, key, value);
    FUZZ_CHECK(platform::FindIniValue(edited, section, key) == value);
    FUZZ_CHECK(platform::SetIniValue(edited, section, key, value) == edited);

    if (!ReadsBackThroughTheFile(section, key, value)) return 0;
    platform::IniFile ini(WriteScratchFile("postlift.ini", text));
    FUZZ_CHECK(ini.WriteString(section, key, value));
    FUZZ_CHECK(ini.ReadString(section, key, "") == value);
    return 0;
}

}  // namespace postlift::fuzz
