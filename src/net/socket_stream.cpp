#include "net/socket_stream.h"

namespace postlift::net {

BufferedStream::IoResult SocketStream::Receive(char* data, std::size_t size, std::size_t& received,
                                               std::string& error) {
    return ReceivePlain(data, size, received, error);
}

BufferedStream::IoResult SocketStream::Send(const char* data, std::size_t size, std::size_t& sent, std::string& error) {
    return SendPlain(data, size, sent, error);
}

}  // namespace postlift::net
