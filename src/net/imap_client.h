#pragma once
// The program's IMAP4rev1 client: greeting, capabilities, LOGIN, AUTHENTICATE, LIST, APPEND, CREATE, the look-ups
// of messages already stored (EXAMINE, STATUS, SEARCH, FETCH) and LOGOUT.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/byte_stream.h"
#include "net/imap_reply.h"
#include "net/sasl_mechanism.h"

namespace postlift::net {

// How a command ended. The engine retries after No and Bad and ends its pass after Disconnected.
enum class ImapStatus {
    Ok,            // tagged OK
    No,            // tagged NO: the server refused
    Bad,           // tagged BAD: the server did not understand or accept the arguments
    Disconnected,  // the connection is gone: lost, timed out, stopped, closed by the server (BYE), or the server
                   // broke the protocol; every later command returns this too
    Invalid,       // an argument was refused before anything was sent; the connection is still usable
};

// Callbacks around the sending of one message; any may be unset. Called on the thread that called Append.
struct TransferProgress {
    std::function<void(std::int64_t total)> onBegin;
    std::function<void(std::int64_t done)> onProgress;
    std::function<void()> onEnd;  // also after a transfer that broke off
};

// One message of an APPEND: the file's bytes and its internal date (none when empty).
struct AppendMessage {
    std::string dateText;
    std::filesystem::path file;
    // The bytes hold NUL, which a plain literal may not carry (RFC 3501 section 4.3): where the server announces
    // BINARY they go as a literal8 (RFC 3516), kept byte for byte; elsewhere the server may change them.
    bool holdsNul = false;
    // How many LF bytes of the file no CR precedes: IMAP lines end in CR LF, and some servers refuse a bare LF, so
    // each goes as CR LF and the literal is that much longer than the file.
    std::int64_t bareLineFeeds = 0;
};

// The server's answer to an APPEND sent ahead of it.
struct AppendAnswer {
    std::string tag;
    ImapStatus status = ImapStatus::Disconnected;  // Ok, No or Bad
    std::string code;                              // "OK", "NO" or "BAD"
    std::string text;
    std::string responseCode;  // what the brackets held, e.g. "THROTTLED"; empty when none
};

// An IMAP session over a connected stream that the caller owns and that outlives the client. Each method sends
// its command and reads up to the tagged reply, except SendAppend, whose answers NextAnswer reads later. Used by
// one thread.
class ImapClient {
public:
    explicit ImapClient(ByteStream& stream) : m_stream(stream) {}
    ImapClient(const ImapClient&) = delete;
    ImapClient& operator=(const ImapClient&) = delete;

    // Reads the greeting: OK or PREAUTH go on, BYE is Disconnected. Without capabilities in the greeting
    // it asks with CAPABILITY.
    [[nodiscard]] ImapStatus ReadGreeting();
    [[nodiscard]] bool Preauthenticated() const { return m_preauthenticated; }
    // Whether the server announced name (e.g. "LITERAL+"), ignoring case.
    [[nodiscard]] bool HasCapability(std::string_view name) const;
    // The largest message the server takes, as APPENDLIMIT=N announces it (RFC 7889); none when it announces no
    // number.
    [[nodiscard]] std::optional<std::uint64_t> AppendLimit() const;

    // STARTTLS (RFC 3501 6.2.1). On Ok the caller starts TLS on its stream, then asks RefreshCapabilities: what
    // the server announced before TLS counts for nothing after it.
    [[nodiscard]] ImapStatus StartTls();
    [[nodiscard]] ImapStatus RefreshCapabilities();

    // LOGIN with both arguments quoted, or as literals when they hold non-ASCII text. Invalid when one holds
    // CR, LF or NUL, and where the server announces LOGINDISABLED.
    [[nodiscard]] ImapStatus Login(const std::string& user, const std::string& password);
    // AUTHENTICATE with mechanism; the initial response goes with the command when the server has SASL-IR.
    [[nodiscard]] ImapStatus Authenticate(SaslMechanism& mechanism);

    // LIST "" * : every mailbox name, decoded, in the server's order. names is empty unless Ok.
    [[nodiscard]] ImapStatus List(std::vector<std::string>& names);
    // The hierarchy delimiter of the last LIST line read; empty for NIL or before any.
    [[nodiscard]] const std::string& Delimiter() const { return m_delimiter; }
    // NAMESPACE (RFC 2342): the prefix and delimiter of the first personal namespace ("INBOX." and "." on Cyrus and
    // Courier). Both empty when the server has no NAMESPACE, or no personal one.
    [[nodiscard]] ImapStatus PersonalNamespace(std::string& prefix, std::string& delimiter);

    // APPEND of the file's bytes, unchanged, to mailbox (UTF-8; sent in modified UTF-7), with dateText as
    // the internal date when not empty. Once the whole message is sent, a stop request no longer ends the wait
    // for the server's answer (the read time-out still does): the server may have stored the message, and the
    // caller must learn that to record it. Invalid, with nothing sent, when the mailbox holds CR, LF or NUL or
    // is no UTF-8, dateText fails IsImapDateTime, or the file cannot be opened. Ok exactly on tagged OK.
    [[nodiscard]] ImapStatus Append(const std::string& mailbox, const AppendMessage& message,
                                    const TransferProgress& progress = {});
    [[nodiscard]] ImapStatus Append(const std::string& mailbox, const std::string& dateText,
                                    const std::filesystem::path& file, const TransferProgress& progress = {}) {
        return Append(mailbox, AppendMessage{dateText, file}, progress);
    }

    // Pipelining: puts one APPEND of messages to mailbox on the wire without waiting for its answer. Several
    // messages make a MULTIAPPEND (RFC 3502; the caller checks the capability). Literals are non-synchronizing
    // where the server allows it (LITERAL+, or LITERAL- up to 4,096 bytes, RFC 7888); a synchronizing literal waits
    // for its "+", keeping answers to earlier commands that arrive meanwhile for NextAnswer. Ok once the whole
    // command is out, with tag naming it; No or Bad when the server refused it instead of asking for a literal
    // (nothing of the messages went out); Invalid, with nothing sent, on the arguments Append refuses. While
    // answers are awaited a stop request no longer ends a read or write: the server may store what it has.
    [[nodiscard]] ImapStatus SendAppend(const std::string& mailbox, const std::vector<AppendMessage>& messages,
                                        std::string& tag, const TransferProgress& progress = {});
    // Whether SendAppend sends a literal of that many bytes without waiting for the server's "+" (LITERAL+, or
    // LITERAL- up to 4,096 bytes).
    [[nodiscard]] bool SendsLiteralAtOnce(std::int64_t size) const;
    // The next answer to a command of SendAppend, in the server's order; Invalid when none is awaited.
    [[nodiscard]] ImapStatus NextAnswer(AppendAnswer& answer);
    // How many commands of SendAppend have not been handed out by NextAnswer yet.
    [[nodiscard]] std::size_t AnswersOutstanding() const { return m_awaited.size() + m_answers.size(); }

    // CREATE of mailbox (UTF-8, sent in modified UTF-7; levels already joined by the server's delimiter). Invalid,
    // with nothing sent, when the name holds CR, LF or NUL or is no UTF-8.
    [[nodiscard]] ImapStatus Create(const std::string& mailbox);
    // EXAMINE: selects mailbox (UTF-8, sent in modified UTF-7) read-only. Invalid when the name cannot be sent.
    [[nodiscard]] ImapStatus Examine(const std::string& mailbox);
    // Leaves the selected mailbox: UNSELECT where announced (RFC 3691), else CLOSE, which expunges nothing in a
    // mailbox selected read-only.
    [[nodiscard]] ImapStatus Unselect();
    // STATUS mailbox (MESSAGES): how many messages it holds. Invalid when the name cannot be sent.
    [[nodiscard]] ImapStatus MessageCount(const std::string& mailbox, std::uint32_t& count);
    // SEARCH with criteria as given (the caller quotes what needs quoting): the message numbers found.
    [[nodiscard]] ImapStatus Search(std::string_view criteria, std::vector<std::uint32_t>& numbers);
    // FETCH (BODY.PEEK[HEADER]) of the given message numbers: each number with its header section as stored.
    [[nodiscard]] ImapStatus FetchHeaders(const std::vector<std::uint32_t>& numbers,
                                          std::vector<std::pair<std::uint32_t, std::string>>& headers);
    // FETCH 1:* (BODY.PEEK[HEADER.FIELDS (fields)]) of the selected mailbox, fields as "MESSAGE-ID DATE": each
    // message number with those fields as stored.
    [[nodiscard]] ImapStatus FetchFieldsOfAll(const std::string& fields,
                                              std::vector<std::pair<std::uint32_t, std::string>>& parts);
    // FETCH (BODY.PEEK[TEXT]<0.length>): each number with the first length bytes of its body.
    [[nodiscard]] ImapStatus FetchBodyStarts(const std::vector<std::uint32_t>& numbers, std::uint32_t length,
                                             std::vector<std::pair<std::uint32_t, std::string>>& bodies);

    // LOGOUT, then closes the stream. A server that closes right after its BYE counts as Ok.
    [[nodiscard]] ImapStatus Logout();

    // Status word of the greeting, or of the last command's tagged reply or BYE ("OK", "NO", "BAD", "PREAUTH",
    // "BYE"); empty before any, and when the last command ended without one (a lost connection). With LastReplyText()
    // it is the server's side of a status text.
    [[nodiscard]] const std::string& LastReplyCode() const { return m_lastReplyCode; }
    [[nodiscard]] const std::string& LastReplyText() const { return m_lastReplyText; }
    // The response code in the brackets of that reply, e.g. "OVERQUOTA"; empty when it had none.
    [[nodiscard]] const std::string& LastResponseCode() const { return m_lastResponseCode; }
    // Whether NextAnswer has an answer, or bytes of one, at hand: it would not wait for the server to start.
    [[nodiscard]] bool AnswerAtHand() const { return !m_answers.empty() || m_stream.InputBuffered(); }
    // The descriptor to poll for the next answer when none is at hand (-1 for none).
    [[nodiscard]] int WaitHandle() const { return m_stream.WaitHandle(); }
    // The response code of the BYE that ended the session, without brackets ("TOOBIG ..."); empty when none came
    // or it had none.
    [[nodiscard]] const std::string& ByeCode() const { return m_byeCode; }
    // Our side: why a call ended in Disconnected or Invalid. Never holds a password or SASL payload.
    [[nodiscard]] const std::string& LastError() const { return m_lastError; }

private:
    // Called for each "+" of the command under way; anything but Ok ends the command with that status.
    using ContinuationHandler = std::function<ImapStatus(const ImapReply&)>;
    // Called for each untagged data reply (not status, not CAPABILITY) of the command under way.
    using DataHandler = std::function<void(const ImapReply&)>;

    [[nodiscard]] std::string NextTag();
    [[nodiscard]] ImapStatus Send(std::string_view bytes);
    [[nodiscard]] ImapStatus ReadReply(ImapReply& reply);
    // What ends AwaitTagged besides a lost session.
    enum class AwaitEnd {
        Tagged,        // the tagged reply of tag; its status word is the result
        Continuation,  // a "+" (Ok), or the tagged reply of tag
        AnyAnswer,     // the answer to any command of SendAppend (Ok)
    };
    // Reads replies until `end`. Answers to commands of SendAppend other than tag are kept for NextAnswer.
    [[nodiscard]] ImapStatus AwaitTagged(const std::string& tag, const ContinuationHandler& onContinuation,
                                         const DataHandler& onData, AwaitEnd end = AwaitEnd::Tagged);
    // The outcome a tagged reply of that kind stands for.
    [[nodiscard]] static ImapStatus StatusOf(ImapReplyKind tagged);
    // Keeps the answer to a command of SendAppend; false when reply's tag names none.
    [[nodiscard]] bool TakeAnswer(const ImapReply& reply);
    // A stop request must not end the wait for answers: the server may have stored the messages.
    void DeferStopWhileAnswersAreAwaited();
    // tag, a space, arguments and CR LF; then AwaitTagged without continuations.
    [[nodiscard]] ImapStatus Command(std::string_view arguments, const DataHandler& onData = {});
    // Sends pieces[0], then one further piece for each "+" (pieces after the first begin with a literal).
    [[nodiscard]] ImapStatus SendPieces(const std::string& tag, const std::vector<std::string>& pieces);
    // After LOGIN or AUTHENTICATE: capabilities may change with the login (RFC 3501 section 6.2.3).
    [[nodiscard]] ImapStatus AfterLogin(ImapStatus status);
    void TakeCapabilities(std::string_view list);
    // The literal of APPEND: size bytes of fd, each bare LF as CR LF when bareLineFeeds says there are some,
    // appended to out, which is written whenever it holds a chunk. The rest stays in out, to go with what follows
    // it (the next message's arguments, or the CRLF that ends the command), so that a small message and its
    // command line cost one write.
    [[nodiscard]] ImapStatus SendMessage(int fd, std::int64_t size, std::int64_t bareLineFeeds,
                                         const TransferProgress& progress, std::string& out);

    // FETCH of item for the message set: each number with the literal (or empty string) that follows `answered`
    // (when that ends inside the section, the section's "]" and what the server wrote before it).
    [[nodiscard]] ImapStatus FetchSection(const std::string& set, const std::string& item, std::string_view answered,
                                          std::vector<std::pair<std::uint32_t, std::string>>& parts);
    // The numbers as a message set ("3,5,9").
    [[nodiscard]] static std::string MessageSet(const std::vector<std::uint32_t>& numbers);

    // Marks the session as gone, closes the stream and returns Disconnected.
    ImapStatus Lost(std::string error);
    ImapStatus Refuse(std::string error);

    ByteStream& m_stream;
    unsigned m_tagNumber = 0;
    bool m_connected = true;
    bool m_preauthenticated = false;
    bool m_capabilitiesSeen = false;  // since the current command began
    bool m_logoutUnderWay = false;    // BYE is then the expected goodbye, not a failure
    bool m_byeReceived = false;
    std::string m_byeCode;
    std::vector<std::string> m_capabilities;
    std::deque<std::string> m_awaited;   // tags of SendAppend commands whose answers have not come
    std::deque<AppendAnswer> m_answers;  // answers come, not handed out yet
    std::string m_delimiter;
    std::string m_lastReplyCode;
    std::string m_lastReplyText;
    std::string m_lastResponseCode;
    std::string m_lastError;
};

}  // namespace postlift::net
