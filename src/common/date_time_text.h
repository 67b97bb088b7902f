#pragma once
// Date-time values as text: a small pattern formatter and the reader of the list's date-time text.

#include <string>
#include <string_view>

#include "common/date_time.h"

namespace postlift::common {

// The list's fixed date-time text, written by WriteDateTime and read by TryParseDateTime.
inline constexpr std::string_view kShortDateTimePattern = "yyyy/mm/dd hh:nn:ss";

// Pattern letters: "yyyy" year; "m"/"mm" month, "d"/"dd" day, "h"/"hh" hour (24-hour), "n"/"nn" minute,
// "s"/"ss" second, the doubled forms with a leading zero; "zzz" milliseconds. "m" is always the month,
// never the minute. Every other character, "/" and ":" included, is copied as it is.
[[nodiscard]] std::string FormatDateTime(std::string_view pattern, TDateTime value);

// Reads "y/m/d", optionally followed by blanks and "h:n" or "h:n:s"; fields of one or more digits,
// blanks around the whole allowed. Accepts what kShortDateTimePattern writes and the shorter forms.
[[nodiscard]] bool TryParseDateTime(std::string_view text, TDateTime& value);

}  // namespace postlift::common
