#pragma once
// A server's connection data, copied by value: the IMAP server, the FTP server as configured and as last used.

#include <cstdint>
#include <string>

struct THostData {
    std::string Host;
    std::string User;
    std::string Pass;  // clear text in memory only; stored enciphered
    int32_t Port = 0;
    bool Enabled = false;  // carried along for compatibility; nothing sets or reads it
    // IMAP: a plain connection made secure with STARTTLS before anything else, instead of TLS from the first byte.
    bool StartTls = false;
};
