#pragma once
// Counts, byte sizes and dates as the list views and status texts show them.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/date_time.h"

// Grouped in threes, "0" for zero. The separator is the global C++ locale's thousands separator when
// that locale groups digits, else ",": so "1,234,567" under the "C" locale.
[[nodiscard]] std::string FormatCount(std::int64_t value);

// A byte count with a unit, separated by one space unless noSpace. The first rule that applies:
// useGB and above 1,024,000,000: GB (size / 1,024,000,000, plus 1 when size % 1,024,000 > 0);
// useMB and above 1,024,000: MB (size / 1,024,000, plus 1 when size % 1,024 > 0);
// above 1,024: KB (size / 1,024, plus 1 when size % 1,024 > 0); from 0: B, digits not grouped;
// negative: the empty text. These units and round-up tests are the ones the program has always shown.
[[nodiscard]] std::string FormatSize(bool useMB, bool useGB, bool noSpace, std::int64_t size);

// date with fmtToday when it falls on base's calendar day, with fmtThisYear when it is in base's year,
// else with fmtOther (patterns: FormatDateTime). A base of 0 or less means now; with blankZero a date
// of 0 or less gives the empty text.
[[nodiscard]] std::string FormatShortDateTime(bool blankZero, std::string_view fmtToday, std::string_view fmtThisYear,
                                              TDateTime date, TDateTime base, std::string_view fmtOther);
