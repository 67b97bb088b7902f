#pragma once
// The IMAP4rev1 date-time text (RFC 3501 "date-time", without its quotes) that an APPEND carries as the
// message's internal date, e.g. "05-Mar-2009 21:07:45 +0900".

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace postlift::mail {

class MimeMessage;

// "dd-Mon-yyyy hh:nn:ss +hhmm": the wall time of `utc` at `offsetMinutes` east of UTC, English month names
// whatever the locale. Empty when the offset is beyond +-99:59 or the year falls outside 1 to 9999.
[[nodiscard]] std::string FormatImap4DateTime(std::time_t utc, int offsetMinutes);

// Where a message's internal date came from.
enum class DateSource {
    DateField,        // its Date field, at the zone the field was written in
    DateFieldNoZone,  // its Date field, which names no zone this reader knows: taken as the machine's zone (TZ)
    Received,         // no usable Date field (none, or an impossible date): the newest Received field's date
    None,             // neither: the server's time becomes the internal date
};

// An internal date as its instant and the zone it is written at; its text is made when it is sent. A listing of
// 100,000 files keeps these 16 bytes for each instead of a 26-character string.
struct Imap4Date {
    std::time_t utc = 0;
    std::int16_t offsetMinutes = 0;
    bool known = false;  // false: the server's time becomes the internal date

    // As FormatImap4DateTime writes it; empty when not known.
    [[nodiscard]] std::string Text() const;
};

// The message's instant at the zone its Date field was written in, so the text reads like that field on any
// machine: "+0900", "+09:00", "GMT+9" and the names RFC 5322 and Japanese mailers use are zones; a field without
// one, or with a name not known here ("CEST"), is the machine's local time. Without a usable Date field, the
// newest Received field's date. The date is known exactly when the source is not None.
[[nodiscard]] DateSource MakeImap4Date(const MimeMessage& message, Imap4Date& date);

}  // namespace postlift::mail
