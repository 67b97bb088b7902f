#pragma once
// A ByteStream over fixed bytes, for driving the IMAP client with what a fuzzer made up.

#include <string>
#include <string_view>

#include "net/byte_stream.h"

namespace postlift::fuzz {

// Reads `received` as if a server had sent it and then closed the connection; what is written goes nowhere.
// Lines end as BufferedStream ends them (CR LF or a bare LF); a last line without its end is never handed out.
class MemoryStream final : public net::ByteStream {
public:
    explicit MemoryStream(std::string_view received) : m_received(received) {}

    [[nodiscard]] bool ReadLine(std::string& line) override;
    [[nodiscard]] bool ReadExact(std::size_t count, std::string& bytes) override;
    [[nodiscard]] bool Write(std::string_view bytes) override;
    void DeferStop(bool) override {}
    [[nodiscard]] bool InputBuffered() const override { return !m_closed && !m_received.empty(); }
    [[nodiscard]] int WaitHandle() const override { return -1; }
    void Close() override;
    [[nodiscard]] const std::string& LastError() const override { return m_lastError; }

private:
    bool Fail(std::string error);

    std::string_view m_received;
    bool m_closed = false;
    std::string m_lastError;
};

}  // namespace postlift::fuzz
