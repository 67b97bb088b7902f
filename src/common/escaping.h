#pragma once
// Escaping that turns text into one line and back: "\" becomes "\\", carriage return "\r", line feed
// "\n" and tab "\t"; the list form also turns ";" into "\s" so that items can be joined with ";".
// Unescaping recognises the letters in either case and leaves any other backslash pair as it is.
// Each direction is one left-to-right pass, so every character, U+0008 included, survives a round trip.

#include <string>
#include <string_view>
#include <vector>

[[nodiscard]] std::string EscapeText(std::string_view s);
[[nodiscard]] std::string UnescapeText(std::string_view s);

// Items joined with ";" (none before the first or after the last). An empty list and a list of one
// empty item both give the empty line, which splits back into an empty list.
[[nodiscard]] std::string JoinEscaped(const std::vector<std::string>& items);

// Replaces items with the pieces of line between every ";" (blanks kept, "" between two separators).
void SplitEscaped(std::string_view line, std::vector<std::string>& items);
