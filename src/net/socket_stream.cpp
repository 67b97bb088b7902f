/*
 * Makes one recv or send per call and turns its outcome into an IoResult; the byte count is set
 * only on Done, the error text only on Failed.
 */
#include "net/socket_stream.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace postlift::net {

BufferedStream::IoResult SocketStream::Receive(char* data, std::size_t size, std::size_t& received,
                                               std::string& error) {
    const ssize_t count = ::recv(Socket(), data, size, 0);
    if (count > 0) {
        received = static_cast<std::size_t>(count);
        return IoResult::Done;
    }
    if (count == 0) return IoResult::Closed;
    // No bytes have moved in these cases, so the call can be repeated later.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoResult::WantRead;
    error = std::strerror(errno);
    return IoResult::Failed;
}

BufferedStream::IoResult SocketStream::Send(const char* data, std::size_t size, std::size_t& sent, std::string& error) {
    // MSG_NOSIGNAL: a peer that went away must give an error here, not a SIGPIPE that ends the program.
    const ssize_t count = ::send(Socket(), data, size, MSG_NOSIGNAL);
    // The kernel may take fewer than size bytes; sent tells how many, and the rest is up to the
    // caller.
    if (count >= 0) {
        sent = static_cast<std::size_t>(count);
        return IoResult::Done;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoResult::WantWrite;
    error = std::strerror(errno);
    return IoResult::Failed;
}

}  // namespace postlift::net
