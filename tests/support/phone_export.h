#pragma once
// The mail files of a phone's export, as the server tests upload them, and what a server must then hold.

#include <map>
#include <string>

namespace postlift::test {

struct PhoneExport {
    std::map<std::string, std::string> files;   // name -> bytes
    std::map<std::string, std::string> stored;  // message the server must hold -> its internal date (UTC)
};

// A phone's export: Japanese mail in ISO-2022-JP and in raw Shift_JIS, LF line ends, a vMessage file of two
// messages, a 4 MB message, and many small ones, half of them without a Message-ID.
[[nodiscard]] PhoneExport MakePhoneExport(int smallMessages);

}  // namespace postlift::test
