/*
 * Turns the partial sends and receives of a derived class into whole lines, counted blocks and
 * complete writes over one non-blocking socket. Both readers take from the front of m_buffer and
 * call Fill while it holds too little. Fill and Write try the transfer first and go to Await when
 * it reports WantRead or WantWrite. OpenSocket has to succeed before that; without a valid socket
 * both fail.
 */
#include "net/buffered_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/tcp_connect.h"

namespace postlift::net {
namespace {

constexpr std::size_t kReceiveSize = 16 * 1024;

}  // namespace

bool BufferedStream::ReadLine(std::string& line) {
    // Bytes before this index are known to hold no LF, so a long line that arrives in pieces is
    // not scanned from its start after every Fill.
    std::size_t searched = 0;
    for (;;) {
        const auto end = m_buffer.find('\n', searched);
        if (end != std::string::npos) {
            // For "OK\r\n" end is 3, length is 2 and four bytes leave the buffer. The test end > 0
            // keeps a line that is only LF from looking before the buffer.
            const std::size_t length = end > 0 && m_buffer[end - 1] == '\r' ? end - 1 : end;
            // Checked here too, since one Fill can bring the excess bytes and the LF together.
            if (length > kMaxLineLength) break;
            line.assign(m_buffer, 0, length);
            m_buffer.erase(0, end + 1);
            return true;
        }
        if (m_buffer.size() > kMaxLineLength + 1) break;  // +1: the CR of a line of exactly the maximum
        searched = m_buffer.size();
        if (!Fill()) return false;
    }
    return Fail("the server sent a line longer than " + std::to_string(kMaxLineLength) + " bytes");
}

// A count of 0 succeeds without touching the socket. On failure the bytes received so far stay in
// m_buffer and the caller's string is unchanged.
bool BufferedStream::ReadExact(std::size_t count, std::string& bytes) {
    while (m_buffer.size() < count) {
        if (!Fill()) return false;
    }
    bytes.assign(m_buffer, 0, count);
    m_buffer.erase(0, count);
    return true;
}

bool BufferedStream::Write(std::string_view bytes) {
    if (!m_socket.Valid()) return Fail("not connected");
    while (!bytes.empty()) {
        std::size_t sent = 0;
        std::string error;
        switch (const IoResult result = Send(bytes.data(), bytes.size(), sent, error)) {
            case IoResult::Done:
                bytes.remove_prefix(sent);
                break;
            case IoResult::WantRead:
            case IoResult::WantWrite:
                // The deadline is taken anew for each wait, so the time-out limits a pause of the
                // server, not the whole upload. On false, part of the data may have been sent.
                if (!Await(result, std::chrono::steady_clock::now() + m_readTimeout, m_readTimeout)) return false;
                break;
            case IoResult::Closed:
                return Fail("the server closed the connection");
            case IoResult::Failed:
                return Fail("sending failed: " + error);
        }
    }
    return true;
}

void BufferedStream::Close() {
    (void)m_socket.Close();
    m_buffer.clear();
}

bool BufferedStream::OpenSocket(const std::string& host, std::uint16_t port) {
    // Qualified, so a derived class's override does not run here. Emptying the buffer keeps bytes
    // of the old connection from being read as the new server's reply.
    BufferedStream::Close();
    m_lastError.clear();
    return ConnectTcp(host, port, m_connectTimeout, m_stop, m_socket, m_lastError);
}

bool BufferedStream::Await(IoResult result, Deadline deadline, std::chrono::milliseconds granted) {
    const WaitResult waited =
        WaitForSocket(m_socket.Get(), result == IoResult::WantWrite, deadline, m_stopDeferred ? StopCheck{} : m_stop);
    return waited == WaitResult::Ready || Fail(WaitFailureText(waited, granted));
}

bool BufferedStream::Fail(std::string error) {
    m_lastError = std::move(error);
    return false;
}

bool BufferedStream::Fill() {
    if (!m_socket.Valid()) return Fail("not connected");
    char chunk[kReceiveSize];
    for (;;) {
        std::size_t received = 0;
        std::string error;
        // Tried before any wait: a TLS layer may already hold bytes that a poll of the socket
        // would not show.
        switch (const IoResult result = Receive(chunk, sizeof(chunk), received, error)) {
            case IoResult::Done: {
                m_buffer.append(chunk, received);
                // Acknowledged at once: a server that writes an answer in pieces (Nagle's algorithm on) sends the
                // next piece only after our acknowledgement, which the kernel would otherwise delay by up to 40 ms.
                // The kernel clears the flag again by itself, so it is set after every read.
                const int on = 1;
                ::setsockopt(m_socket.Get(), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof(on));
                return true;
            }
            case IoResult::WantRead:
            case IoResult::WantWrite:
                if (!Await(result, std::chrono::steady_clock::now() + m_readTimeout, m_readTimeout)) return false;
                break;
            case IoResult::Closed:
                return Fail("the server closed the connection");
            case IoResult::Failed:
                return Fail("receiving failed: " + error);
        }
    }
}

BufferedStream::IoResult BufferedStream::ReceivePlain(char* data, std::size_t size, std::size_t& received,
                                                      std::string& error) {
    const ssize_t count = ::recv(Socket(), data, size, 0);
    if (count > 0) {
        received = static_cast<std::size_t>(count);
        return IoResult::Done;
    }
    // recv gives 0 at the end of the stream, but also for a size of 0, so callers must ask for at
    // least one byte.
    if (count == 0) return IoResult::Closed;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoResult::WantRead;
    error = std::strerror(errno);
    return IoResult::Failed;
}

BufferedStream::IoResult BufferedStream::SendPlain(const char* data, std::size_t size, std::size_t& sent,
                                                   std::string& error) {
    // MSG_NOSIGNAL: a peer that went away must give an error here, not a SIGPIPE that ends the program.
    const ssize_t count = ::send(Socket(), data, size, MSG_NOSIGNAL);
    if (count >= 0) {
        sent = static_cast<std::size_t>(count);
        return IoResult::Done;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoResult::WantWrite;
    error = std::strerror(errno);
    return IoResult::Failed;
}

}  // namespace postlift::net
