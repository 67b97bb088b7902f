// APPEND: the one command that carries a whole message, streamed from its file as a literal.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/imap_client.h"
#include "net/imap_encoding.h"
#include "platform/unique_fd.h"

namespace postlift::net {
namespace {

// Memory use stays at one chunk whatever the message size.
constexpr std::size_t kChunkSize = 64 * 1024;

// Defers the stream's stop requests from Begin() to the end of the scope.
class StopDeferral {
public:
    explicit StopDeferral(ByteStream& stream) : m_stream(stream) {}
    StopDeferral(const StopDeferral&) = delete;
    StopDeferral& operator=(const StopDeferral&) = delete;
    ~StopDeferral() { m_stream.DeferStop(false); }
    void Begin() { m_stream.DeferStop(true); }

private:
    ByteStream& m_stream;
};

}  // namespace

ImapStatus ImapClient::Append(const std::string& mailbox, const std::string& dateText,
                              const std::filesystem::path& file, const TransferProgress& progress) {
    // Everything is checked before the first byte goes out: with LITERAL+ the server reads the announced
    // literal even after refusing the line, and some then run the message's lines as commands.
    if (mailbox.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Refuse("the mailbox name holds a line break or NUL");
    }
    std::string encoded;
    std::string quotedMailbox;
    if (!EncodeModifiedUtf7(mailbox, encoded) || !QuoteImapString(encoded, quotedMailbox)) {
        return Refuse("the mailbox name is no UTF-8 text");
    }
    if (!dateText.empty() && !IsImapDateTime(dateText)) {
        return Refuse("\"" + dateText + "\" is no IMAP date-time (dd-Mon-yyyy hh:mm:ss +zzzz)");
    }
    const platform::UniqueFd source(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!source.Valid() || ::fstat(source.Get(), &info) != 0) {
        return Refuse("cannot open " + file.string() + ": " + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) return Refuse(file.string() + " is no regular file");

    const std::int64_t size = info.st_size;
    const bool nonSynchronizing = HasCapability("LITERAL+");
    const std::string tag = NextTag();
    std::string line = tag + " APPEND " + quotedMailbox;
    if (!dateText.empty()) line += " () \"" + dateText + "\"";
    line += " {" + std::to_string(size) + (nonSynchronizing ? "+}\r\n" : "}\r\n");

    // A stop while the message goes out abandons it (the server drops a broken literal); after the last byte
    // the server may store it, so its answer is awaited.
    StopDeferral deferral(m_stream);
    if (nonSynchronizing) {
        if (const ImapStatus status = SendMessage(source.Get(), size, progress, std::move(line));
            status != ImapStatus::Ok) {
            return status;
        }
        deferral.Begin();
        return AwaitTagged(tag, {}, {});
    }
    if (const ImapStatus status = Send(line); status != ImapStatus::Ok) return status;
    // Any reply but "+" ends the command here, and the message is not sent.
    bool messageSent = false;
    return AwaitTagged(tag,
                       [&](const ImapReply&) {
                           if (messageSent) return Lost("the server asked for more after the message");
                           messageSent = true;
                           const ImapStatus status = SendMessage(source.Get(), size, progress);
                           if (status == ImapStatus::Ok) deferral.Begin();
                           return status;
                       },
                       {});
}

ImapStatus ImapClient::SendMessage(int fd, std::int64_t size, const TransferProgress& progress, std::string head) {
    if (progress.onBegin) progress.onBegin(size);
    // One buffer per write: the head, then a chunk of the file, and after the last chunk the CRLF.
    std::string buffer = std::move(head);
    const std::size_t headSize = buffer.size();
    std::int64_t done = 0;
    ImapStatus status = ImapStatus::Ok;
    do {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kChunkSize, size - done));
        buffer.resize(headSize * (done == 0) + wanted);
        const std::size_t offset = buffer.size() - wanted;
        std::size_t filled = 0;
        while (filled < wanted) {
            const ssize_t count = ::read(fd, buffer.data() + offset + filled, wanted - filled);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) {
                // The server waits for the announced number of bytes: the session cannot be saved.
                status = Lost(count == 0 ? "the file got shorter while it was sent"
                                         : std::string("cannot read the file: ") + std::strerror(errno));
                break;
            }
            filled += static_cast<std::size_t>(count);
        }
        if (status != ImapStatus::Ok) break;
        done += static_cast<std::int64_t>(wanted);
        if (done == size) buffer += "\r\n";
        status = Send(buffer);
        if (status == ImapStatus::Ok && progress.onProgress && wanted > 0) progress.onProgress(done);
        buffer.clear();
    } while (done < size && status == ImapStatus::Ok);
    if (progress.onEnd) progress.onEnd();
    return status;
}

}  // namespace postlift::net
