#include "engine/appended_message_check.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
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

// RFC822.SIZE counts every line end as CR LF, whatever the file holds.
bool SizeWithCrLf(const std::filesystem::path& file, std::uint64_t& size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    size = 0;
    char previous = '\0';
    for (std::istreambuf_iterator<char> at(in), end; at != end; ++at) {
        if (*at == '\n' && previous != '\r') ++size;
        ++size;
        previous = *at;
    }
    return !in.bad();
}

AppendedCheck Outcome(ImapStatus status, bool found) {
    if (status == ImapStatus::Disconnected) return AppendedCheck::Disconnected;
    return status == ImapStatus::Ok && found ? AppendedCheck::Present : AppendedCheck::Absent;
}

AppendedCheck FindByMessageId(net::ImapClient& client, const std::string& quotedId) {
    std::vector<std::uint32_t> found;
    const ImapStatus status = client.Search("HEADER Message-ID " + quotedId, found);
    return Outcome(status, !found.empty());
}

AppendedCheck FindBySizeAndDate(net::ImapClient& client, std::uint64_t size, std::time_t date) {
    std::vector<std::uint32_t> sameSize;
    const std::string sizeCriteria =
        (size > 0 ? "LARGER " + std::to_string(size - 1) + " " : std::string()) + "SMALLER " + std::to_string(size + 1);
    if (const ImapStatus status = client.Search(sizeCriteria, sameSize); status != ImapStatus::Ok) {
        return Outcome(status, false);
    }
    std::vector<std::pair<std::uint32_t, std::string>> dates;
    const ImapStatus status = client.FetchInternalDates(sameSize, dates);
    const bool found = std::any_of(dates.begin(), dates.end(), [date](const auto& entry) {
        std::time_t utc = 0;
        return net::ImapDateTimeToUtc(entry.second, utc) && utc == date;
    });
    return Outcome(status, found);
}

}  // namespace

AppendedCheck FindAppendedMessage(net::ImapClient& client, const std::string& mailbox,
                                  const std::filesystem::path& file, const std::string& dateText) {
    if (const ImapStatus status = client.Examine(mailbox); status != ImapStatus::Ok) return Outcome(status, false);

    mail::MimeMessage message;
    const std::string messageId = message.LoadFromFile(file) ? Trim(message.HeaderField("Message-ID")) : "";
    std::string quotedId;
    if (!messageId.empty() && net::QuoteImapString(messageId, quotedId)) return FindByMessageId(client, quotedId);

    std::uint64_t size = 0;
    std::time_t date = 0;
    if (!net::ImapDateTimeToUtc(dateText, date) || !SizeWithCrLf(file, size)) return AppendedCheck::Absent;
    return FindBySizeAndDate(client, size, date);
}

}  // namespace postlift::engine
