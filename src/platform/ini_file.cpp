#include "platform/ini_file.h"

#include <functional>
#include <optional>
#include <system_error>

#include "common/text_utils.h"
#include "common/utf.h"
#include "platform/atomic_file.h"
#include "platform/ini_text.h"
#include "platform/text_file.h"

namespace fs = std::filesystem;

namespace postlift::platform {
namespace {

// The edit gets the file's current text and returns the new one, or nullopt when nothing changes.
using IniEdit = std::function<std::optional<std::string>(std::string_view text)>;

[[nodiscard]] bool UpdateFile(const fs::path& path, const IniEdit& edit) {
    try {
        const FileUpdateLock lock(path);
        if (!lock.Locked()) {
            return false;
        }
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        std::string text;
        TextEncoding encoding = TextEncoding::Utf8;
        // A file that exists but cannot be read must not be replaced by one holding only the new value.
        if (ec || (exists && !ReadTextFile(path, text, encoding))) {
            return false;
        }
        const std::optional<std::string> changed = edit(text);
        if (!changed || (exists && *changed == text)) {
            return true;
        }
        // The program writes UTF-8: a file read as UTF-16 or CP932 (written by the Windows version) is
        // rewritten as UTF-8; a UTF-8 file keeps its byte-order mark.
        const TextEncoding written = encoding == TextEncoding::Utf8Bom ? encoding : TextEncoding::Utf8;
        return ReplaceFileAtomically(path, EncodeText(*changed, written));
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

IniFile::IniFile(fs::path path) : m_path(std::move(path)) {}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
    std::string text;
    TextEncoding encoding = TextEncoding::Utf8;
    std::optional<std::string> value;
    if (ReadTextFile(m_path, text, encoding)) {
        value = FindIniValue(text, section, key);
    }
    return std::string(common::Utf8Prefix(value ? *value : defaultValue, kMaxValueLength));
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const {
    std::int32_t value = 0;
    return TryParseInteger(ReadString(section, key, {}), value) ? value : defaultValue;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!IsStorableIniEntry(section, key, value)) {
        return false;
    }
    return UpdateFile(m_path, [&](std::string_view text) -> std::optional<std::string> {
        return SetIniValue(text, section, key, value);
    });
}

bool IniFile::WriteStrings(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries) {
        if (!IsStorableIniEntry(entry.section, entry.key, entry.value)) return false;
    }
    return UpdateFile(m_path, [&](std::string_view text) -> std::optional<std::string> {
        std::string changed(text);
        for (const Entry& entry : entries) changed = SetIniValue(changed, entry.section, entry.key, entry.value);
        return changed;
    });
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
    if (!IsStorableIniEntry(section, key, {})) {
        return false;
    }
    return UpdateFile(m_path, [&](std::string_view text) { return DeleteIniKey(text, section, key); });
}

}  // namespace postlift::platform
