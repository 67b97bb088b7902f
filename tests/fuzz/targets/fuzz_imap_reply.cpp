// Everything an IMAP server sends in one session: each line through the reply classifier, then the whole byte
// stream through the client (greeting, login, LIST, APPEND alone and pipelined, EXAMINE, SEARCH, FETCH and
// LOGOUT), so that literals, continuations and out-of-order tags are read as the program reads them.

#include <string>
#include <vector>

#include "auth/sasl_xoauth2.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/memory_stream.h"
#include "fuzz/targets/scratch_folder.h"
#include "net/imap_client.h"

namespace postlift::fuzz {
namespace {

using net::ImapClient;
using net::ImapStatus;

void ClassifyLines(std::string_view received) {
    while (!received.empty()) {
        const std::string_view line = TakeLine(received);
        const net::ImapReply reply = net::ParseImapReply(line);
        const bool tagged = reply.kind == net::ImapReplyKind::TaggedOk || reply.kind == net::ImapReplyKind::TaggedNo ||
                            reply.kind == net::ImapReplyKind::TaggedBad;
        FUZZ_CHECK(tagged == !reply.tag.empty());
        std::uint64_t literalSize = 0;
        (void)net::LiteralAtEnd(line, literalSize);
    }
}

ImapStatus LogIn(ImapClient& client) {
    if (client.HasCapability("AUTH=XOAUTH2")) {
        TSASLXOAuth2 mechanism;
        ConfigureXOAuth2(mechanism, "tester@example.com");
        mechanism.AccessToken = "ya29.token";
        return client.Authenticate(mechanism);
    }
    // Non-ASCII goes as a literal, so the server's "+" is waited for.
    return client.Login("tester", "pässword");
}

void Upload(ImapClient& client) {
    const auto message = WriteScratchFile("message.eml", "Subject: s\r\n\r\nbody\r\n");
    if (client.Append("INBOX", "01-Jun-2010 08:05:09 +0900", message) == ImapStatus::Disconnected) return;
    std::string tag;
    if (client.SendAppend("INBOX", {{"", message}, {"", message}}, tag) != ImapStatus::Ok) return;
    net::AppendAnswer answer;
    while (client.AnswersOutstanding() > 0 && client.NextAnswer(answer) == ImapStatus::Ok) {
        FUZZ_CHECK(!answer.tag.empty());
    }
}

void RunSession(std::string_view received) {
    MemoryStream stream(received);
    ImapClient client(stream);
    if (client.ReadGreeting() != ImapStatus::Ok) return;
    if (!client.Preauthenticated() && LogIn(client) != ImapStatus::Ok) return;
    std::vector<std::string> names;
    if (client.List(names) == ImapStatus::Disconnected) return;
    Upload(client);
    if (client.Examine("INBOX") != ImapStatus::Ok) return;
    std::vector<std::uint32_t> numbers;
    if (client.Search("ALL", numbers) != ImapStatus::Ok) return;
    std::vector<std::pair<std::uint32_t, std::string>> headers;
    if (client.FetchHeaders(numbers, headers) == ImapStatus::Disconnected) return;
    (void)client.Logout();
}

}  // namespace

int FuzzImapReply(const std::uint8_t* data, std::size_t size) {
    const std::string_view received = AsText(data, size);
    ClassifyLines(received);
    RunSession(received);
    return 0;
}

}  // namespace postlift::fuzz
