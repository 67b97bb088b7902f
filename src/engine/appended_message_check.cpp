#include "engine/appended_message_check.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/text_utils.h"
#include "mail/mime_message.h"
#include "net/imap_client.h"
#include "net/imap_encoding.h"

namespace postlift::engine {
namespace {

using net::ImapStatus;

// The file as the server counts and returns it: every line end CR LF. Its size, and its header section up to and
// including the blank line that ends it.
struct StoredForm {
    std::uint64_t size = 0;
    std::string header;
};

bool ReadStoredForm(const std::filesystem::path& file, StoredForm& form) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bool inHeader = true;
    char previous = '\0';
    for (std::istreambuf_iterator<char> at(in), end; at != end; ++at) {
        const char c = *at;
        // Only a bare LF gains a CR: "a\nb" is 3 bytes on disk and counts as 4, while an existing
        // CR LF pair is counted as it stands.
        if (c == '\n' && previous != '\r') {
            ++form.size;
            if (inHeader) form.header += '\r';
        }
        ++form.size;
        if (inHeader) {
            form.header += c;
            // The second test catches a file that starts with its blank line, where the header is
            // just CR LF. Without any blank line the whole file becomes the header.
            inHeader = !form.header.ends_with("\r\n\r\n") && form.header != "\r\n";
        }
        previous = c;
    }
    return !in.bad();
}

// The stored header section is ours: the same bytes, except that a NUL of ours may come back as any byte (a FETCH
// may not carry NUL, so Dovecot, for one, shows 0x80 in its place).
bool SameHeader(std::string_view ours, std::string_view stored) {
    return ours.size() == stored.size() &&
           std::equal(ours.begin(), ours.end(), stored.begin(), [](char mine, char theirs) {
               return mine == theirs || mine == '\0';
           });
}

AppendedCheck Outcome(ImapStatus status, bool found) {
    if (status == ImapStatus::Disconnected) return AppendedCheck::Disconnected;
    return status == ImapStatus::Ok && found ? AppendedCheck::Present : AppendedCheck::Absent;
}

// "HEADER Message-ID "<id>" " when the message has an ID a quoted string can carry; empty otherwise.
std::string MessageIdCriterion(const std::filesystem::path& file) {
    mail::MimeMessage message;
    const std::string id = message.LoadFromFile(file) ? Trim(message.HeaderField("Message-ID")) : "";
    std::string quoted;
    return !id.empty() && net::QuoteImapString(id, quoted) ? "HEADER Message-ID " + quoted + " " : "";
}

}  // namespace

AppendedCheck FindAppendedMessage(net::ImapClient& client, const std::string& mailbox,
                                  const std::filesystem::path& file) {
    if (const ImapStatus status = client.Examine(mailbox); status != ImapStatus::Ok) return Outcome(status, false);
    const AppendedCheck found = FindInSelectedMailbox(client, file);
    // Some servers refuse an APPEND to the mailbox selected read-only ("Current box is selected READ-ONLY"):
    // the upload goes on on this session, so it leaves the mailbox.
    if (found != AppendedCheck::Disconnected && client.Unselect() == ImapStatus::Disconnected) {
        return AppendedCheck::Disconnected;
    }
    return found;
}

AppendedCheck FindInSelectedMailbox(net::ImapClient& client, const std::filesystem::path& file) {
    StoredForm form;
    if (!ReadStoredForm(file, form)) return AppendedCheck::Absent;

    const std::string criteria = MessageIdCriterion(file) +
                                 (form.size > 0 ? "LARGER " + std::to_string(form.size - 1) + " " : std::string()) +
                                 "SMALLER " + std::to_string(form.size + 1);
    std::vector<std::uint32_t> candidates;
    if (const ImapStatus status = client.Search(criteria, candidates); status != ImapStatus::Ok) {
        return Outcome(status, false);
    }
    std::vector<std::pair<std::uint32_t, std::string>> headers;
    const ImapStatus status = client.FetchHeaders(candidates, headers);
    const bool found = std::any_of(headers.begin(), headers.end(),
                                   [&form](const auto& entry) { return SameHeader(form.header, entry.second); });
    return Outcome(status, found);
}

}  // namespace postlift::engine
