#pragma once
// The IMAP4rev1 date-time text (RFC 3501 "date-time", without its quotes) that an APPEND carries as the
// message's internal date, e.g. "05-Mar-2009 21:07:45 +0900".

#include <ctime>
#include <string>
#include <string_view>

namespace postlift::mail {

class MimeMessage;

// "dd-Mon-yyyy hh:nn:ss +hhmm": the wall time of `utc` at `offsetMinutes` east of UTC, English month names
// whatever the locale. Empty when the offset is beyond +-99:59 or the year falls outside 1 to 9999.
[[nodiscard]] std::string FormatImap4DateTime(std::time_t utc, int offsetMinutes);

// The message's instant at the zone its Date field was written in, so the text reads like that field on any
// machine. The zone is the last "+" or "-" followed by four digits in the raw field; false when the message
// has no usable date or the zone is not written as digits (GMT, JST, none).
[[nodiscard]] bool MakeImap4DateStr(const MimeMessage& message, std::string& dateStr);

// Exactly four characters, each a decimal digit.
[[nodiscard]] bool IsFourDigits(std::string_view text);

}  // namespace postlift::mail
