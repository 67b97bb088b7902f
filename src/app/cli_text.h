#pragma once
// Text from servers and mail files made fit for the CLI's one-line, TAB-separated output.

#include <string>

namespace postlift::app {

// A control character (a TAB, a line break) would break a line of output: each becomes a space.
[[nodiscard]] inline std::string OneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return text;
}

}  // namespace postlift::app
