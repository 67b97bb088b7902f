#pragma once
// The shared half of SocketStream and TlsStream: connecting, buffering, line splitting, time-outs and stop.

#include <chrono>
#include <cstdint>
#include <string>

#include "net/byte_stream.h"
#include "net/socket_wait.h"
#include "platform/unique_fd.h"

namespace postlift::net {

// A ByteStream over one non-blocking socket. Derived classes move the raw bytes (plain or through TLS); this
// class waits for the socket with poll() so that a silent server and a stop request both end a call.
class BufferedStream : public ByteStream {
public:
    // Longest line ReadLine accepts; IMAP replies are short, so anything longer is a broken or hostile server.
    static constexpr std::size_t kMaxLineLength = 1024 * 1024;

    BufferedStream() = default;
    BufferedStream(const BufferedStream&) = delete;
    BufferedStream& operator=(const BufferedStream&) = delete;

    // Set before Connect. The read time-out also bounds each wait while writing, so a server that stops
    // reading cannot block an upload for ever.
    void SetConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }
    void SetReadTimeout(std::chrono::milliseconds timeout) { m_readTimeout = timeout; }
    void SetStopCheck(StopCheck stop) { m_stop = std::move(stop); }

    [[nodiscard]] bool ReadLine(std::string& line) override;
    [[nodiscard]] bool ReadExact(std::size_t count, std::string& bytes) override;
    [[nodiscard]] bool Write(std::string_view bytes) override;
    void DeferStop(bool deferred) override { m_stopDeferred = deferred; }
    [[nodiscard]] bool InputBuffered() const override { return !m_buffer.empty() || LayerHoldsInput(); }
    [[nodiscard]] int WaitHandle() const override { return m_socket.Get(); }
    void Close() override;
    [[nodiscard]] const std::string& LastError() const override { return m_lastError; }

protected:
    // What one transfer step of a derived class achieved; WantRead and WantWrite mean "wait, then call again".
    enum class IoResult { Done, WantRead, WantWrite, Closed, Failed };

    // Moves up to size bytes; on Failed, error says why.
    virtual IoResult Receive(char* data, std::size_t size, std::size_t& received, std::string& error) = 0;
    virtual IoResult Send(const char* data, std::size_t size, std::size_t& sent, std::string& error) = 0;
    // Whether the layer below (TLS) holds received bytes that Receive would hand out without reading the socket.
    [[nodiscard]] virtual bool LayerHoldsInput() const { return false; }

    // Receive and Send on the bare socket.
    IoResult ReceivePlain(char* data, std::size_t size, std::size_t& received, std::string& error);
    IoResult SendPlain(const char* data, std::size_t size, std::size_t& sent, std::string& error);
    // Opens the TCP connection to host:port (drops any earlier one and its buffered bytes).
    [[nodiscard]] bool OpenSocket(const std::string& host, std::uint16_t port);
    // Waits as result asks (WantRead or WantWrite) until deadline; granted is the time allowed, for the text.
    [[nodiscard]] bool Await(IoResult result, Deadline deadline, std::chrono::milliseconds granted);
    // Records error and returns false, for one-line failure paths.
    bool Fail(std::string error);

    [[nodiscard]] int Socket() const { return m_socket.Get(); }
    [[nodiscard]] std::chrono::milliseconds ConnectTimeout() const { return m_connectTimeout; }

private:
    // Appends at least one received byte to m_buffer.
    [[nodiscard]] bool Fill();

    platform::UniqueFd m_socket;
    std::string m_buffer;  // received, not yet handed out
    std::chrono::milliseconds m_connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds m_readTimeout{std::chrono::seconds(120)};
    StopCheck m_stop;
    bool m_stopDeferred = false;
    std::string m_lastError;
};

}  // namespace postlift::net
