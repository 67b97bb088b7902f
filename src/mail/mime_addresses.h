#pragma once
// Address-list field values read into entries and rendered back, through the MIME library. Internal to src/mail.

#include <gmime/gmime.h>

#include <string>
#include <string_view>
#include <vector>

#include "mail/mime_message.h"

namespace postlift::mail {

// The entries of one unfolded raw field value, in order.
[[nodiscard]] std::vector<MailAddress> ParseAddressList(GMimeParserOptions* options, std::string_view rawValue);

// A raw field value for the entries (names as encoded words where needed), in the form the parser keeps raw
// values in: a leading space, folded between entries, ended by "\n". `fieldName` sets the first line's width.
[[nodiscard]] std::string RenderAddressListValue(GMimeFormatOptions* format, std::string_view fieldName,
                                                 const std::vector<MailAddress>& entries);

}  // namespace postlift::mail
