// The upload pass's answer to a session that broke: a new one, what was under way looked for before it is sent
// again, and a message that breaks every session it is sent on taken off the road, so that no run stops at it
// for good.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "engine/core/imap_connection.h"
#include "engine/core/run_context.h"
#include "engine/upload/server_pushback.h"
#include "engine/upload/upload_thread.h"

using postlift::engine::StatusHide;

namespace {

// A message sent alone that broke the session this often is not sent again.
constexpr int kBreaksBeforeSkip = 2;

}  // namespace

bool TPostliftUploadThread::RenewSession(std::unique_ptr<postlift::engine::ImapConnection>& connection) {
    if (Terminated()) return false;
    TakeSessionBreak(*connection);
    if (Terminated()) return false;  // the skip list could not be written
    connection = Connect();
    return connection != nullptr;
}

void TPostliftUploadThread::TakeSessionBreak(postlift::engine::ImapConnection& connection) {
    // Whatever was under way may have been stored: looked for once the server has settled what the broken
    // session still carried.
    const auto& items = m_items;
    for (std::size_t i = m_resolved; i < m_itemCount; ++i) {
        if (m_progress->Journal().InFlight(items[i]->SrcFileName()))
            m_cutShortBySessionBreak.insert(items[i]->SrcFileName());
    }
    if (!m_cutShortBySessionBreak.empty()) {
        m_deadRunSettled = false;
        m_deadRunWroteAt = std::chrono::steady_clock::now();
    }
    TEmlFileItem* culprit = std::exchange(m_sentAlone, nullptr);
    const auto& client = connection.Client();
    // A server that ends the session to slow the upload down (BYE [UNAVAILABLE]) blames no message: its wait, then
    // a new session.
    if (const auto pushback = postlift::engine::PushbackOfBye(client);
        pushback.kind != postlift::engine::PushbackKind::None) {
        TakePushback(culprit != nullptr ? Quoted(culprit->SrcFileName()) : std::string(), pushback, "BYE",
                     postlift::engine::RefusalWords(client.ByeCode(), client.LastReplyText()));
        return;
    }
    if (culprit == nullptr) return;
    // A server ends the session on a message over a size limit it did not announce: that message's refusal.
    const bool tooLarge = client.ByeCode() == "TOOBIG" || client.ByeCode().starts_with("TOOBIG ");
    if (!tooLarge && ++m_sessionBreaks[culprit->SrcFileName()] < kBreaksBeforeSkip) return;

    // It broke the session each time it went alone: on to the skip list with the server's last words.
    TEmlFileItem& item = *culprit;
    // A BYE says why; otherwise the reply text is that of an earlier command.
    const std::string words = client.LastReplyCode() == "BYE" && !client.LastReplyText().empty()
                                  ? client.LastReplyText()
                                  : connection.LastError();
    item.SetRefusal(tooLarge ? "[TOOBIG] " + words : words);
    m_cutShortBySessionBreak.erase(item.SrcFileName());
    ForgetInFlight(item);
    const std::string why = tooLarge
                                ? " is too large for the server ([TOOBIG] " + words + ")"
                                : " broke the session " + std::to_string(kBreaksBeforeSkip) + " times (" + words + ")";
    m_run.WriteStatus(std::string("IMAP4 - ") + Quoted(item.SrcFileName()) + why + "; it is not sent again",
                      StatusHide::HistoryOnly());
    GiveUpWithoutSending(item);
    RecordOutcome(item);
}
