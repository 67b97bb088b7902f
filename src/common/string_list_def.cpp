/*
 * Keeps name=value lines in order and reads or writes them by name. Lookups go through
 * IndexOfName, a search from the front that returns the line count when nothing is found. The
 * typed readers parse the text that ReadString gives, and the typed writers make text and pass it
 * to WriteString, so the rules for missing names, duplicates and empty values sit in one place for
 * each direction.
 */
#include "common/string_list_def.h"

#include <cassert>
#include <charconv>
#include <cmath>

#include "common/date_time_text.h"
#include "common/text_utils.h"

namespace {

// A number in the sense of ReadBool: an integer as ReadInteger reads it, or a finite decimal fraction.
bool TryParseNumber(std::string_view text, double& number) {
    std::int32_t integer = 0;
    // Tried first because "$1F" and "0x1F" are accepted only here.
    if (TryParseInteger(text, integer)) {
        number = integer;
        return true;
    }
    // Trimming lets "1 " count as a number, although TryParseInteger refuses a trailing blank.
    const std::string trimmed = Trim(text);
    const char* end = trimmed.data() + trimmed.size();
    const auto [next, error] = std::from_chars(trimmed.data(), end, number);
    // The whole text must be used up, so "2.5x" fails; "inf" and "nan" do parse but are not
    // finite.
    return error == std::errc() && next == end && std::isfinite(number);
}

}  // namespace

void TStringListDef::Add(std::string line) { FLines.push_back(std::move(line)); }

void TStringListDef::Clear() { FLines.clear(); }

std::size_t TStringListDef::Count() const { return FLines.size(); }

const std::vector<std::string>& TStringListDef::Lines() const { return FLines; }

std::size_t TStringListDef::IndexOfName(std::string_view key) const {
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const std::size_t separator = FLines[i].find('=');
        // A line that starts with "=" has the empty name and is found by an empty key.
        if (separator != std::string::npos && SameTextAscii(std::string_view(FLines[i]).substr(0, separator), key)) {
            return i;
        }
    }
    return FLines.size();
}

std::string TStringListDef::ReadString(std::string_view key, std::string_view defaultValue) const {
    const std::size_t index = IndexOfName(key);
    if (index == FLines.size()) return std::string(defaultValue);
    // Cuts at the first "=", so "a=b=c" gives "b=c". IndexOfName returns only lines that hold one,
    // so this find succeeds.
    return FLines[index].substr(FLines[index].find('=') + 1);
}

std::int32_t TStringListDef::ReadInteger(std::string_view key, std::int32_t defaultValue) const {
    std::int32_t value = 0;
    // The empty text does not parse, so a missing key and a bare "key=" both give the default.
    return TryParseInteger(ReadString(key, ""), value) ? value : defaultValue;
}

bool TStringListDef::ReadBool(std::string_view key, bool defaultValue) const {
    const std::string text = ReadString(key, "");
    double number = 0;
    if (TryParseNumber(text, number)) return number != 0;
    if (SameTextAscii(text, "true")) return true;
    if (SameTextAscii(text, "false")) return false;
    return defaultValue;
}

TDateTime TStringListDef::ReadDateTime(std::string_view key, TDateTime defaultValue) const {
    TDateTime value = 0;
    return postlift::common::TryParseDateTime(ReadString(key, ""), value) ? value : defaultValue;
}

void TStringListDef::WriteString(std::string_view key, std::string_view value) {
    assert(key.find('=') == std::string_view::npos && "a key with '=' would read back under another name");
    const std::size_t index = IndexOfName(key);
    if (value.empty()) {
        // Removes one line only: if the name occurs twice, the later line is the one found from
        // then on.
        if (index < FLines.size()) FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    std::string line = std::string(key) + "=" + std::string(value);
    if (index < FLines.size()) {
        // The line keeps its place, but its name takes on the spelling of key.
        FLines[index] = std::move(line);
    } else {
        FLines.push_back(std::move(line));
    }
}

void TStringListDef::WriteInteger(std::string_view key, std::int32_t value) { WriteString(key, std::to_string(value)); }

// Neither text is empty, so false is stored as a line and does not remove it.
void TStringListDef::WriteBool(std::string_view key, bool value) { WriteString(key, value ? "-1" : "0"); }

void TStringListDef::WriteDateTime(std::string_view key, TDateTime value) {
    // A value of 0 is stored as "1899/12/30 00:00:00", not as an empty value, which would remove
    // the line.
    WriteString(key, postlift::common::FormatDateTime(postlift::common::kShortDateTimePattern, value));
}

bool TStringListDef::KeyExists(std::string_view key) const { return IndexOfName(key) < FLines.size(); }

bool TStringListDef::NameExists(std::string_view key) const { return KeyExists(key); }

std::string TStringListDef::StringsFromIndexDef(int index, std::string_view defaultValue) const {
    if (index < 0 || static_cast<std::size_t>(index) >= FLines.size()) return std::string(defaultValue);
    return FLines[static_cast<std::size_t>(index)];
}
