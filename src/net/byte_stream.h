#pragma once
// The byte stream the IMAP client speaks over: TLS in the program, plain TCP in the client's unit tests.

#include <cstddef>
#include <string>
#include <string_view>

namespace postlift::net {

// A connected, blocking-looking stream of bytes with line and counted reads. Every call may fail; the reason
// stays in LastError(). One thread uses a stream at a time.
class ByteStream {
public:
    virtual ~ByteStream() = default;

    // One line without its line end (CR LF, or a bare LF). Fails on a closed connection, a time-out, a stop
    // request or a line longer than the stream's maximum.
    [[nodiscard]] virtual bool ReadLine(std::string& line) = 0;
    // Exactly count bytes, e.g. an IMAP literal; fails when the connection ends first.
    [[nodiscard]] virtual bool ReadExact(std::size_t count, std::string& bytes) = 0;
    // All of bytes, or false.
    [[nodiscard]] virtual bool Write(std::string_view bytes) = 0;
    // While deferred, a stop request does not end a read or write; time-outs and errors still do.
    virtual void DeferStop(bool deferred) = 0;
    // Whether a read would find bytes received already (here or in a layer below) without waiting for the server.
    [[nodiscard]] virtual bool InputBuffered() const = 0;
    // The descriptor to poll for input when none is buffered, for a wait on several streams at once; -1 for none.
    [[nodiscard]] virtual int WaitHandle() const = 0;
    // Ends the connection; further calls fail. Safe to call more than once.
    virtual void Close() = 0;
    [[nodiscard]] virtual const std::string& LastError() const = 0;
};

}  // namespace postlift::net
