/*
 * Runs one stage of a listing on a worker thread: it empties the engine's filter, group and
 * contact lists, loads the filter file, then downloads groups and contacts if the setting or an
 * enabled filter asks for them. Both downloads share one routine that checks the token and the
 * address, sends the request and reports what went wrong. The bodies are parsed straight into the
 * engine's lists through its dispatcher. Groups have to be read before contacts, because the
 * contact parser looks up group names in the list filled first. ThreadDone carries the result of
 * the stage.
 */
#include "engine/contact_data_thread.h"

#include <string>
#include <string_view>
#include <vector>

#include "auth/installation.h"
#include "auth/token_store.h"
#include "engine/contact_feed.h"
#include "engine/filter_file.h"
#include "engine/postlift_class.h"
#include "net/http_client.h"

namespace {

constexpr char kPrefix[] = "Gmail連絡先 - ";
constexpr char kGroupsPath[] = "/m8/feeds/groups/default/full";
constexpr char kContactsPath[] = "/m8/feeds/contacts/default/full";

// The feeds take the token in the query unencoded and in a header: a token holding anything beyond the
// characters a URL carries as they are would make a broken or altered request.
bool IsUrlSafeToken(std::string_view token) {
    // The empty test is needed on its own: find_first_not_of finds nothing in an empty token,
    // which would otherwise count as a good one.
    return !token.empty() && token.find_first_not_of(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 "0123456789-._~") == std::string_view::npos;
}

}  // namespace

void TGetContactDataThread::Execute() {
    // Set first, so that the plain returns below, for an unreadable filter file or a missing
    // token, leave the stage marked as not done.
    ThreadDone = false;
    auto& engine = FPostliftClass;
    engine.ContactGroupList().clear();
    engine.ContactList().clear();
    engine.EmlFilterList().clear();
    bool contactsNeeded = FSettings.GmailContactUse;

    const auto filterFile = postlift::engine::FilterFileNameFor(engine.IniFileName());
    std::error_code error;
    // With the error code given, exists() reports a failed lookup as false instead of throwing,
    // and the stage goes on without filters.
    if (!Terminated() && std::filesystem::exists(filterFile, error)) {
        engine.WriteStatus("フィルタ - 読み込み中...", 0);
        std::vector<std::string> lines;
        if (!postlift::engine::ReadFilterFile(filterFile, lines)) return;
        for (const auto& line : lines) {
            if (Terminated()) break;
            auto& filter = engine.EmlFilterList().emplace_back(std::make_unique<TEmlFilterItem>(line));
            // Disabled filters stay in the list too, but only an enabled one that matches groups
            // can ask for the contacts. It can turn the need on, not off.
            if (filter->Enabled() && filter->ConvertGroup()) contactsNeeded = true;
        }
        engine.WriteStatus("フィルタ - 読み込み完了", 0);
    }
    if (!contactsNeeded) {
        // Needing no contacts is a success, unless the stage was stopped, which also ends the loop
        // above early.
        ThreadDone = !Terminated();
        return;
    }
    std::string token;
    if (Terminated() || !LoadContactAccessToken(engine.IniFileName(), token)) return;
    ThreadDone = GetGroup(token) && GetContact(token) && !Terminated();
}

bool TGetContactDataThread::GetGroup(const std::string& accessToken) {
    auto& engine = FPostliftClass;
    engine.WriteStatus(std::string(kPrefix) + "グループ取得中...", 0);
    std::string body;
    if (!FetchFeed(kGroupsPath, "", accessToken, "グループ", body)) return false;
    bool parsed = false;
    // The lists belong to the user-interface thread, which may be showing them.
    engine.Dispatcher().Call([&] { parsed = postlift::engine::ParseGroupFeed(body, engine.ContactGroupList()); });
    if (!parsed) {
        FeedFailed("グループ", m_statusLine, "the groups feed is not well-formed XML");
        return false;
    }
    engine.WriteStatus(std::string(kPrefix) + "グループ取得完了", 0);
    return true;
}

bool TGetContactDataThread::GetContact(const std::string& accessToken) {
    auto& engine = FPostliftClass;
    engine.WriteStatus(std::string(kPrefix) + "連絡先取得中...", 0);
    std::string query;
    // A limit of 500 adds "&max-results=500"; zero or less leaves the parameter out.
    if (FSettings.GmailContactMax > 0) query = "&max-results=" + std::to_string(FSettings.GmailContactMax);
    std::string body;
    if (!FetchFeed(kContactsPath, query, accessToken, "連絡先", body)) return false;
    bool parsed = false;
    engine.Dispatcher().Call(
        [&] { parsed = postlift::engine::ParseContactFeed(body, engine.ContactGroupList(), engine.ContactList()); });
    if (!parsed) {
        FeedFailed("連絡先", m_statusLine, "the contacts feed is not well-formed XML");
        return false;
    }
    engine.WriteStatus(std::string(kPrefix) + "連絡先取得完了", 0);
    return true;
}

bool TGetContactDataThread::FetchFeed(const char* path, const std::string& moreQuery, const std::string& accessToken,
                                      const char* what, std::string& body) {
    // Cleared before the checks, so a request that is not sent cannot show the status line of the
    // previous feed.
    m_statusLine.clear();
    if (Terminated()) return false;  // a stopping stage sends no request
    if (!IsUrlSafeToken(accessToken)) {
        FeedFailed(what, "", "the access token holds characters that cannot go into the address as they are");
        return false;
    }
    const std::string base = postlift::auth::LoadInstallation().endpoints.contactsUrl;
    // The token travels in the address and a header: never over a plain connection.
    if (!base.starts_with("https://")) {
        FeedFailed(what, "", "the contacts address does not begin with https://");
        return false;
    }
    const std::string url = base + path + "?access_token=" + accessToken + moreQuery;
    postlift::net::HttpClient client(CreateHttpsHandler(url));
    const bool answered = client.Get(url, {{"Authorization", "GoogleLogin auth=" + accessToken}});
    // Taken before the result is tested, since the failure text shows it as well.
    m_statusLine = client.StatusLine();
    if (!answered) {
        FeedFailed(what, m_statusLine, client.LastError());
        return false;
    }
    if (client.Body().empty()) {
        FeedFailed(what, m_statusLine, "the answer has no body");
        return false;
    }
    body = client.Body();
    return true;
}

void TGetContactDataThread::FeedFailed(const char* what, const std::string& statusLine, const std::string& reason) {
    FPostliftClass.WriteStatus(std::string(kPrefix) + what + "取得失敗(" + statusLine + ")", 0);
    // The reason in words, for the history: a network or certificate failure has no status line.
    FPostliftClass.WriteStatus(std::string(kPrefix) + reason, -1);
}
