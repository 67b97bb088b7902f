#pragma once
// The FTP connection dialog: where and as whom the listing logs in, asked when the stored values did not work.

#include <cstdint>
#include <string>

class QWidget;

namespace postlift::ui {

// Shows the five values for editing; on OK writes them back (a port that is not a number gives 21) and returns
// true. On Cancel they stay as they were.
bool ShowFtpConnectDialog(std::string& host, std::string& user, std::string& pass, int32_t& port, bool& passive,
                          QWidget* parent = nullptr);

}  // namespace postlift::ui
