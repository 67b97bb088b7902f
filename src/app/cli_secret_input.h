#pragma once
// A secret typed or piped into standard input, so that it never stands in the shell history.

#include <string>

namespace postlift::app {

// Main thread. Reads one line from standard input; on a terminal it first prints the prompt on standard error and
// turns echo off while the line is typed (restored also when Ctrl+C ends the program). The line ending (LF or
// CRLF) is not part of the secret. False at the end of input before any line.
[[nodiscard]] bool ReadSecretLine(const std::string& prompt, std::string& secret);

}  // namespace postlift::app
