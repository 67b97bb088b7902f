#pragma once
// Percent-encoding for query strings and application/x-www-form-urlencoded bodies (RFC 3986 section 2.1).

#include <string>
#include <string_view>
#include <vector>

namespace postlift::net {

// One name=value pair of a form body or a query.
struct FormField {
    std::string name;
    std::string value;
};
using FormFields = std::vector<FormField>;

// Every byte except the unreserved characters (A-Z a-z 0-9 - . _ ~) as "%XX" with upper-case hex digits; a
// space becomes "%20", which form decoders read as they read "+".
[[nodiscard]] std::string PercentEncode(std::string_view text);

// name=value pairs, both percent-encoded, joined by "&" in list order. A field whose value is empty is left out:
// OAuth servers take an empty parameter as a wrong one rather than as a missing one.
[[nodiscard]] std::string EncodeForm(const FormFields& fields);

}  // namespace postlift::net
