#pragma once
// Plain TCP byte stream: what the IMAP client's unit tests speak to their scripted server.

#include <cstdint>
#include <string>

#include "net/buffered_stream.h"

namespace postlift::net {

// Unencrypted TCP connection. The program always uses TlsStream; this exists so that tests can drive
// ImapClient byte for byte without certificates.
class SocketStream final : public BufferedStream {
public:
    [[nodiscard]] bool Connect(const std::string& host, std::uint16_t port) { return OpenSocket(host, port); }

protected:
    IoResult Receive(char* data, std::size_t size, std::size_t& received, std::string& error) override;
    IoResult Send(const char* data, std::size_t size, std::size_t& sent, std::string& error) override;
};

}  // namespace postlift::net
