#include "engine/upload/appended_message_check.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/text_utils.h"
#include "mail/mime_message.h"
#include "net/imap_client.h"
#include "net/imap_encoding.h"
#include "platform/text_file.h"

namespace postlift::engine {
namespace {

using net::ImapStatus;

// The start of a body compared with what the server holds: long enough that two messages of one Message-ID that
// agree on it are the same message, short enough to cost little to fetch.
constexpr std::uint32_t kBodyStart = 64 * 1024;

// The file as the server counts and returns it: every line end CR LF. Its size, its header section up to and
// including the blank line that ends it, and the start of its body.
struct StoredForm {
    std::uint64_t size = 0;
    std::string header;
    std::string bodyStart;
};

bool ReadStoredForm(const std::filesystem::path& file, StoredForm& form) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bool inHeader = true;
    char previous = '\0';
    for (std::istreambuf_iterator<char> at(in), end; at != end; ++at) {
        const char c = *at;
        std::string& part = inHeader ? form.header : form.bodyStart;
        const bool keep = inHeader || form.bodyStart.size() < kBodyStart;
        if (c == '\n' && previous != '\r') {
            ++form.size;
            if (keep) part += '\r';
        }
        ++form.size;
        if (keep) part += c;
        if (inHeader) inHeader = !form.header.ends_with("\r\n\r\n") && form.header != "\r\n";
        previous = c;
    }
    if (form.bodyStart.size() > kBodyStart) form.bodyStart.resize(kBodyStart);
    return !in.bad();
}

// What the server gives back is ours: the same bytes, except that a NUL of ours may come back as any byte (a FETCH
// may not carry NUL, so Dovecot, for one, shows 0x80 in its place).
bool SameBytes(std::string_view ours, std::string_view stored) {
    return ours.size() == stored.size() &&
           std::equal(ours.begin(), ours.end(), stored.begin(),
                      [](char mine, char theirs) { return mine == theirs || mine == '\0'; });
}

AppendedCheck Outcome(ImapStatus status, bool found) {
    if (status == ImapStatus::Disconnected) return AppendedCheck::Disconnected;
    return status == ImapStatus::Ok && found ? AppendedCheck::Present : AppendedCheck::Absent;
}

// The Message-ID of the file; empty when it has none a quoted string can carry.
std::string MessageIdOf(const std::filesystem::path& file) {
    mail::MimeMessage message;
    const std::string id = message.LoadFromFile(file) ? Trim(message.HeaderField("Message-ID")) : "";
    std::string quoted;
    return !id.empty() && net::QuoteImapString(id, quoted) ? id : "";
}

// Sizes are searched only where nothing better narrows the search: servers count them their own way (one counts
// LF line ends).
std::string SizeCriterion(const StoredForm& form) {
    return (form.size > 0 ? "LARGER " + std::to_string(form.size - 1) + " " : std::string()) + "SMALLER " +
           std::to_string(form.size + 1);
}

// The value of the first field of that name (with its colon) in a header section, unfolded and trimmed.
std::string FieldValue(const std::string& header, std::string_view nameWithColon) {
    const auto lines = platform::SplitLines(header);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() < nameWithColon.size() || !SameTextAscii(line.substr(0, nameWithColon.size()), nameWithColon)) {
            continue;
        }
        std::string value(line.substr(nameWithColon.size()));
        while (i + 1 < lines.size() && !lines[i + 1].empty() && (lines[i + 1][0] == ' ' || lines[i + 1][0] == '\t')) {
            value += lines[++i];
        }
        return Trim(value);
    }
    return {};
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "HEADER Date "..."": the messages of the file's date, however the server counts sizes; empty without one.
std::string DateCriterion(const std::string& header) {
    const std::string value = FieldValue(header, "Date:");
    std::string quoted;
    return !value.empty() && net::QuoteImapString(value, quoted) ? "HEADER Date " + quoted : "";
}

// Candidates whose body starts as the file's: a message of the same Message-ID and body is the file's, whatever
// the server did to its header (8-bit bytes replaced, fields added).
AppendedCheck FindByBody(net::ImapClient& client, const std::vector<std::uint32_t>& candidates,
                         const StoredForm& form) {
    std::vector<std::pair<std::uint32_t, std::string>> bodies;
    const ImapStatus status = client.FetchBodyStarts(candidates, kBodyStart, bodies);
    const bool found = std::any_of(bodies.begin(), bodies.end(),
                                   [&form](const auto& entry) { return SameBytes(form.bodyStart, entry.second); });
    return Outcome(status, found);
}

// Without a Message-ID only the exact header section tells a message from another of its date and size.
AppendedCheck FindByHeader(net::ImapClient& client, const std::vector<std::uint32_t>& candidates,
                           const StoredForm& form) {
    std::vector<std::pair<std::uint32_t, std::string>> headers;
    const ImapStatus status = client.FetchHeaders(candidates, headers);
    const bool found = std::any_of(headers.begin(), headers.end(),
                                   [&form](const auto& entry) { return SameBytes(form.header, entry.second); });
    return Outcome(status, found);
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
    return SelectedMailboxFields().Find(client, file);
}

net::ImapStatus SelectedMailboxFields::Read(net::ImapClient& client) {
    m_known = false;
    m_byMessageId.clear();
    m_byDate.clear();
    std::vector<std::pair<std::uint32_t, std::string>> fields;
    const ImapStatus status = client.FetchFieldsOfAll("MESSAGE-ID DATE", fields);
    // An empty mailbox, or a server that will not: the files are searched for one by one.
    if (status != ImapStatus::Ok) return status == ImapStatus::Disconnected ? status : ImapStatus::Ok;
    for (const auto& [number, header] : fields) {
        if (const std::string id = FieldValue(header, "Message-ID:"); !id.empty()) {
            m_byMessageId.emplace(Lower(id), number);
        }
        if (const std::string date = FieldValue(header, "Date:"); !date.empty()) m_byDate.emplace(date, number);
    }
    m_known = true;
    return ImapStatus::Ok;
}

AppendedCheck SelectedMailboxFields::Find(net::ImapClient& client, const std::filesystem::path& file) const {
    StoredForm form;
    if (!ReadStoredForm(file, form)) return AppendedCheck::Absent;
    const std::string id = MessageIdOf(file);
    const std::string date = FieldValue(form.header, "Date:");
    std::vector<std::uint32_t> candidates;
    if (m_known && (!id.empty() || !date.empty())) {
        const auto range = id.empty() ? m_byDate.equal_range(date) : m_byMessageId.equal_range(Lower(id));
        for (auto at = range.first; at != range.second; ++at) candidates.push_back(at->second);
        std::sort(candidates.begin(), candidates.end());
    } else {
        std::string quoted;
        const std::string criteria = !id.empty() && net::QuoteImapString(id, quoted) ? "HEADER Message-ID " + quoted
                                     : !date.empty()                                 ? DateCriterion(form.header)
                                                                                     : SizeCriterion(form);
        if (const ImapStatus status = client.Search(criteria, candidates); status != ImapStatus::Ok) {
            return Outcome(status, false);
        }
    }
    return id.empty() ? FindByHeader(client, candidates, form) : FindByBody(client, candidates, form);
}

}  // namespace postlift::engine
