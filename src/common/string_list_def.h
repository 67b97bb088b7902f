#pragma once
// TStringListDef: an ordered list of name=value lines with typed readers that fall back to a default.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/date_time.h"

// A line's name is the text before its first "="; a line without "=" has no name. Lookups find the
// first line whose name equals the key, ASCII letters compared without case. Readers never fail: a
// missing key or text that does not parse gives the default.
class TStringListDef {
public:
    void Add(std::string line);
    void Clear();
    [[nodiscard]] std::size_t Count() const;
    [[nodiscard]] const std::vector<std::string>& Lines() const;

    // "key=" with nothing after it reads as the empty text, not as the default.
    [[nodiscard]] std::string ReadString(std::string_view key, std::string_view defaultValue) const;
    // Decimal, or hexadecimal after "$" or "0x"; sign and leading blanks allowed (TryParseInteger).
    [[nodiscard]] std::int32_t ReadInteger(std::string_view key, std::int32_t defaultValue) const;
    // A number is true when not zero ("2.5" too); otherwise "true" or "false" in any case.
    [[nodiscard]] bool ReadBool(std::string_view key, bool defaultValue) const;
    // The text WriteDateTime writes ("yyyy/mm/dd hh:nn:ss"), or the date alone, or without seconds.
    [[nodiscard]] TDateTime ReadDateTime(std::string_view key, TDateTime defaultValue) const;

    // Sets the first line named key, or appends "key=value"; an empty value removes that line instead.
    void WriteString(std::string_view key, std::string_view value);
    void WriteInteger(std::string_view key, std::int32_t value);
    // "-1" for true, "0" for false.
    void WriteBool(std::string_view key, bool value);
    // To the second; milliseconds are dropped.
    void WriteDateTime(std::string_view key, TDateTime value);

    [[nodiscard]] bool KeyExists(std::string_view key) const;
    [[nodiscard]] bool NameExists(std::string_view key) const;

    // Line index as a whole; defaultValue when index is negative or not below Count().
    [[nodiscard]] std::string StringsFromIndexDef(int index, std::string_view defaultValue) const;

private:
    // Index of the first line named key, or Count() when there is none.
    [[nodiscard]] std::size_t IndexOfName(std::string_view key) const;

    std::vector<std::string> FLines;
};
