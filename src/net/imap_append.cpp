// APPEND: the command that carries whole messages, streamed from their files as literals, one at a time or
// several on the wire before their answers.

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
// The largest literal that LITERAL- lets go without a "+" (RFC 7888 section 4).
constexpr std::int64_t kLiteralMinusLimit = 4096;
// Commands up to this size are written whole once begun (the pipeline's batches are at most 1 MiB).
constexpr std::int64_t kStopDeferredCommandBytes = 1024 * 1024;

struct OpenedMessage {
    platform::UniqueFd file;
    std::int64_t size = 0;
};

}  // namespace

ImapStatus ImapClient::Append(const std::string& mailbox, const AppendMessage& message,
                              const TransferProgress& progress) {
    std::string tag;
    if (const ImapStatus status = SendAppend(mailbox, {message}, tag, progress); status != ImapStatus::Ok) {
        return status;
    }
    // Any answers sent ahead of this one are kept for NextAnswer.
    for (;;) {
        if (const auto own = std::find_if(m_answers.begin(), m_answers.end(),
                                          [&](const AppendAnswer& answer) { return answer.tag == tag; });
            own != m_answers.end()) {
            const ImapStatus status = own->status;
            m_lastReplyCode = own->code;
            m_lastReplyText = own->text;
            m_lastResponseCode = own->responseCode;
            m_answers.erase(own);
            return status;
        }
        if (const ImapStatus status = AwaitTagged({}, {}, {}, AwaitEnd::AnyAnswer); status != ImapStatus::Ok) {
            return status;
        }
    }
}

ImapStatus ImapClient::SendAppend(const std::string& mailbox, const std::vector<AppendMessage>& messages,
                                  std::string& tag, const TransferProgress& progress) {
    // Everything is checked before the first byte goes out: with LITERAL+ the server reads the announced
    // literal even after refusing the line, and some then run the message's lines as commands.
    if (messages.empty()) return Refuse("an APPEND needs a message");
    if (mailbox.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        return Refuse("the mailbox name holds a line break or NUL");
    }
    std::string encoded;
    std::string quotedMailbox;
    if (!EncodeModifiedUtf7(mailbox, encoded) || !QuoteImapString(encoded, quotedMailbox)) {
        return Refuse("the mailbox name is no UTF-8 text");
    }
    std::vector<OpenedMessage> opened;
    opened.reserve(messages.size());
    for (const auto& message : messages) {
        if (!message.dateText.empty() && !IsImapDateTime(message.dateText)) {
            return Refuse("\"" + message.dateText + "\" is no IMAP date-time (dd-Mon-yyyy hh:mm:ss +zzzz)");
        }
        platform::UniqueFd source(::open(message.file.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (!source.Valid() || ::fstat(source.Get(), &info) != 0) {
            return Refuse("cannot open " + message.file.string() + ": " + std::strerror(errno));
        }
        if (!S_ISREG(info.st_mode)) return Refuse(message.file.string() + " is no regular file");
        opened.push_back({std::move(source), info.st_size});
    }

    // A small command, once begun, is written to its end (a "+" it waits for included) even when a stop comes
    // meanwhile: cut off half way, it would leave a message whose fate the next run must look up. A large one is
    // abandoned at once.
    std::int64_t commandBytes = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        commandBytes += opened[i].size + std::max<std::int64_t>(messages[i].bareLineFeeds, 0);
    }
    struct StopDeferral {
        ImapClient& client;
        ~StopDeferral() { client.DeferStopWhileAnswersAreAwaited(); }
    } const deferral{*this};
    if (commandBytes <= kStopDeferredCommandBytes) m_stream.DeferStop(true);

    const bool binary = HasCapability("BINARY");
    const std::string commandTag = NextTag();
    std::string out = commandTag + " APPEND " + quotedMailbox;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto bareLineFeeds = std::max<std::int64_t>(messages[i].bareLineFeeds, 0);
        const auto size = opened[i].size + bareLineFeeds;
        const bool nonSynchronizing = SendsLiteralAtOnce(size);
        if (!messages[i].dateText.empty()) out += " () \"" + messages[i].dateText + "\"";
        out += (messages[i].holdsNul && binary ? " ~{" : " {") + std::to_string(size) +
               (nonSynchronizing ? "+}\r\n" : "}\r\n");
        if (!nonSynchronizing) {
            if (const ImapStatus status = Send(out); status != ImapStatus::Ok) return status;
            out.clear();
            // Any reply but "+" ends the command here, and the message is not sent.
            const ImapStatus status = AwaitTagged(commandTag, {}, {}, AwaitEnd::Continuation);
            if (status != ImapStatus::Ok) return status;
        }
        if (const ImapStatus status = SendMessage(opened[i].file.Get(), opened[i].size, bareLineFeeds, progress, out);
            status != ImapStatus::Ok) {
            return status;
        }
    }
    out += "\r\n";
    if (const ImapStatus status = Send(out); status != ImapStatus::Ok) return status;
    tag = commandTag;
    m_awaited.push_back(commandTag);
    DeferStopWhileAnswersAreAwaited();
    return ImapStatus::Ok;
}

bool ImapClient::SendsLiteralAtOnce(std::int64_t size) const {
    return HasCapability("LITERAL+") || (HasCapability("LITERAL-") && size <= kLiteralMinusLimit);
}

ImapStatus ImapClient::NextAnswer(AppendAnswer& answer) {
    if (m_answers.empty()) {
        if (m_awaited.empty()) return Refuse("no APPEND awaits its answer");
        if (const ImapStatus status = AwaitTagged({}, {}, {}, AwaitEnd::AnyAnswer); status != ImapStatus::Ok) {
            return status;
        }
    }
    answer = std::move(m_answers.front());
    m_answers.pop_front();
    m_lastReplyCode = answer.code;
    m_lastReplyText = answer.text;
    m_lastResponseCode = answer.responseCode;
    return ImapStatus::Ok;
}

bool ImapClient::TakeAnswer(const ImapReply& reply) {
    const auto awaited = std::find(m_awaited.begin(), m_awaited.end(), reply.tag);
    if (awaited == m_awaited.end()) return false;
    m_awaited.erase(awaited);
    m_answers.push_back({reply.tag, StatusOf(reply.kind), reply.status, reply.text, reply.code});
    DeferStopWhileAnswersAreAwaited();
    return true;
}

void ImapClient::DeferStopWhileAnswersAreAwaited() { m_stream.DeferStop(!m_awaited.empty()); }

ImapStatus ImapClient::SendMessage(int fd, std::int64_t size, std::int64_t bareLineFeeds,
                                   const TransferProgress& progress, std::string& out) {
    if (progress.onBegin) progress.onBegin(size + bareLineFeeds);
    std::int64_t done = 0;
    std::int64_t crsAdded = 0;
    char previous = '\0';
    std::string chunk;
    ImapStatus status = ImapStatus::Ok;
    while (done < size && status == ImapStatus::Ok) {
        // Whole chunks of the file, whatever precedes them in out, so that progress moves in even steps.
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kChunkSize, size - done));
        // Without bare LFs the chunk is read straight into out; otherwise into a chunk of its own, to be widened.
        std::string& target = bareLineFeeds > 0 ? chunk : out;
        const std::size_t offset = bareLineFeeds > 0 ? 0 : out.size();
        target.resize(offset + wanted);
        std::size_t filled = 0;
        while (filled < wanted) {
            const ssize_t count = ::read(fd, target.data() + offset + filled, wanted - filled);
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
        if (bareLineFeeds > 0) {
            for (const char c : chunk) {
                if (c == '\n' && previous != '\r') {
                    out += '\r';
                    ++crsAdded;
                }
                out += c;
                previous = c;
            }
            // The file must hold the bare LFs it was scanned with, or the literal's length would be wrong.
            if (crsAdded > bareLineFeeds) {
                status = Lost("the file changed while it was sent");
                break;
            }
        }
        done += static_cast<std::int64_t>(wanted);
        if (progress.onProgress) progress.onProgress(done + crsAdded);
        if (out.size() >= kChunkSize) {
            status = Send(out);
            out.clear();
        }
    }
    if (status == ImapStatus::Ok && crsAdded != std::max<std::int64_t>(bareLineFeeds, 0)) {
        status = Lost("the file changed while it was sent");
    }
    if (progress.onEnd) progress.onEnd();
    return status;
}

}  // namespace postlift::net
