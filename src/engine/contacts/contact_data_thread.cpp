/*
 * Reads the filters and, when needed, the Google groups and contacts into one result object, which
 * is handed to the run at the end even if a step failed. Each list comes either from an Atom feed
 * or from the paged People API, as the installation says, and is collected apart until it is
 * complete. The feed and People paths differ in how they check and send the token, then meet in
 * one request routine that enforces https, listens for a stop and reports failures. Groups must be
 * read before contacts, whose group names are looked up in the stored groups.
 */
#include "engine/contacts/contact_data_thread.h"

#include <string>
#include <string_view>
#include <vector>

#include "auth/installation.h"
#include "auth/token_store.h"
#include "engine/contacts/contact_feed.h"
#include "engine/contacts/filter_file.h"
#include "engine/contacts/people_api.h"
#include "engine/core/run_context.h"
#include "net/http_client.h"
#include "net/url_encoding.h"

using postlift::engine::StatusHide;

namespace {

constexpr char kPrefix[] = "Gmail連絡先 - ";
constexpr char kGroupsPath[] = "/m8/feeds/groups/default/full";
constexpr char kContactsPath[] = "/m8/feeds/contacts/default/full";
constexpr char kPeopleGroupsPath[] = "/v1/contactGroups?pageSize=1000";
constexpr char kPeopleConnectionsPath[] =
    "/v1/people/me/connections?personFields=names,emailAddresses,memberships&pageSize=1000";
constexpr int kForbidden = 403;

// The feeds take the token in the query unencoded and in a header: a token holding anything beyond the
// characters a URL carries as they are would make a broken or altered request.
bool IsUrlSafeToken(std::string_view token) {
    return !token.empty() && token.find_first_not_of(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 "0123456789-._~") == std::string_view::npos;
}

// RFC 6750's b64token: what a Bearer header carries without breaking it.
bool IsBearerToken(std::string_view token) {
    // Wider than the check for the address: "ab+c/d=" passes here but not in IsUrlSafeToken. Line
    // breaks are refused, so a token cannot end the header early.
    return !token.empty() && token.find_first_not_of(
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                 "0123456789-._~+/=") == std::string_view::npos;
}

// The first page has no token and adds nothing. The leading "&" relies on both People paths
// already holding a "?" with parameters.
std::string PageQuery(const std::string& pageToken) {
    return pageToken.empty() ? std::string() : "&pageToken=" + postlift::net::PercentEncode(pageToken);
}

}  // namespace

void TGetContactDataThread::Execute() {
    // What was read goes over after a failure too: the lists of an earlier run must not stand in for these.
    ThreadDone = ReadFiltersAndContacts();
    // TakeFound moves the result out, so this comes last, after all reading into m_found is over.
    m_run.HandOverFiltersAndContacts(TakeFound());
}

bool TGetContactDataThread::ReadFiltersAndContacts() {
    auto& run = m_run;
    bool contactsNeeded = FSettings.GmailContactUse;
    // Stays empty when the setting already asks for contacts, because the loop below records a
    // caption only while contactsNeeded is still false.
    std::string groupFilter;  // the caption of the first enabled filter that matches contact groups

    const auto filterFile = postlift::engine::FilterFileNameFor(run.IniFileName());
    std::error_code error;
    if (!Terminated() && std::filesystem::exists(filterFile, error)) {
        run.WriteStatus("フィルタ - 読み込み中...", StatusHide::UntilNext());
        std::vector<std::string> lines;
        // An unreadable file fails the stage rather than passing for a file without filters.
        if (!postlift::engine::ReadFilterFile(filterFile, lines)) return false;
        for (const auto& line : lines) {
            if (Terminated()) break;
            auto& filter = m_found.filters.emplace_back(std::make_unique<TEmlFilterItem>(line));
            // The last test keeps the first match. With the setting off and filters A (disabled),
            // B and C all matching groups, B is the one named in the message.
            if (filter->Enabled() && filter->ConvertGroup() && !contactsNeeded) {
                contactsNeeded = true;
                groupFilter = filter->Caption();
            }
        }
        run.WriteStatus("フィルタ - 読み込み完了", StatusHide::UntilNext());
    }
    // Two cases end here: contacts not needed, which is a success, and a stop, which is not.
    if (!contactsNeeded || Terminated()) return !Terminated();
    std::string token;
    if (!LoadContactAccessToken(run.IniFileName(), token, [this] { return Terminated(); })) {
        // A stop can also make the token call fail; that is no missing authorization, so nothing
        // is reported.
        if (Terminated()) return false;
        // Without a word the run would just end here, after the filters.
        run.WriteStatus(std::string(kPrefix) + "アクセストークンを取得できませんでした", StatusHide::UntilNext());
        // The advice depends on who asked for the contacts. If only a filter did, its caption is
        // named, since a user who has contacts turned off would not expect to need Google at all.
        run.WriteStatus(std::string(kPrefix) +
                            (groupFilter.empty() || FSettings.GmailContactUse
                                 ? "no access token for the Google contacts: authorize with Google again, or "
                                   "turn the use of contacts off"
                                 : "the filter \"" + groupFilter +
                                       "\" matches contact groups, which needs the Google contacts: turn the use "
                                       "of contacts on and authorize with Google, or disable the filter"),
                        StatusHide::HistoryOnly());
        return false;
    }
    return GetGroup(token) && GetContact(token) && !Terminated();
}

// Also works outside Execute, given a token. It fills m_found.groups, which GetContact reads, so
// it has to be called first.
bool TGetContactDataThread::GetGroup(const std::string& accessToken) {
    return ReadWhole("グループ", m_found.groups, [&](TGoogleContactGroupList& groups) {
        return UsesPeopleApi() ? GetPeopleGroups(accessToken, groups) : GetFeedGroups(accessToken, groups);
    });
}

bool TGetContactDataThread::GetContact(const std::string& accessToken) {
    return ReadWhole("連絡先", m_found.contacts, [&](TGoogleContactList& contacts) {
        return UsesPeopleApi() ? GetPeopleContacts(accessToken, contacts) : GetFeedContacts(accessToken, contacts);
    });
}

// The reader fills a local list, and the target is replaced only after it succeeds. If page 1 of 3
// arrives and page 2 fails, the first page is dropped with the local list instead of passing for
// the whole.
template <typename List, typename Read>
bool TGetContactDataThread::ReadWhole(const char* what, List& target, Read read) {
    auto& run = m_run;
    run.WriteStatus(std::string(kPrefix) + what + "取得中...", StatusHide::UntilNext());
    List list;
    if (!read(list)) return false;
    target = std::move(list);
    run.WriteStatus(std::string(kPrefix) + what + "取得完了", StatusHide::UntilNext());
    return true;
}

bool TGetContactDataThread::UsesPeopleApi() {
    return postlift::auth::LoadInstallation().contactsApi == postlift::auth::ContactsApi::People;
}

bool TGetContactDataThread::GetFeedGroups(const std::string& accessToken, TGoogleContactGroupList& groups) {
    std::string body;
    if (!FetchFeed(kGroupsPath, "", accessToken, "グループ", body)) return false;
    if (postlift::engine::ParseGroupFeed(body, groups)) return true;
    FeedFailed("グループ", m_statusLine, "the groups feed is not well-formed XML");
    return false;
}

bool TGetContactDataThread::GetFeedContacts(const std::string& accessToken, TGoogleContactList& contacts) {
    std::string query;
    // Here the limit goes to the server as a parameter; the People path counts what it has
    // received instead.
    if (FSettings.GmailContactMax > 0) query = "&max-results=" + std::to_string(FSettings.GmailContactMax);
    std::string body;
    if (!FetchFeed(kContactsPath, query, accessToken, "連絡先", body)) return false;
    if (postlift::engine::ParseContactFeed(body, m_found.groups, contacts)) return true;
    FeedFailed("連絡先", m_statusLine, "the contacts feed is not well-formed XML");
    return false;
}

// The page token starts empty, which asks for the first page. Each parse appends to groups and
// overwrites the token, and an empty token ends the loop.
bool TGetContactDataThread::GetPeopleGroups(const std::string& accessToken, TGoogleContactGroupList& groups) {
    std::string pageToken;
    do {
        std::string body;
        if (!FetchPeople(kPeopleGroupsPath + PageQuery(pageToken), accessToken, "グループ", body)) return false;
        if (!postlift::engine::ParsePeopleGroups(body, groups, pageToken)) {
            FeedFailed("グループ", m_statusLine, "the contact groups answer is not the expected JSON");
            return false;
        }
    } while (!pageToken.empty());
    return true;
}

bool TGetContactDataThread::GetPeopleContacts(const std::string& accessToken, TGoogleContactList& contacts) {
    // Counts list items, which are addresses and not persons, and is asked only between pages, so
    // the list can exceed the limit: with 1500 and pages of 1000 items, reading stops at 2000. The
    // test for a positive limit comes first, so a negative one does not reach the cast.
    const auto enough = [this, &contacts] {
        return FSettings.GmailContactMax > 0 && contacts.size() >= static_cast<std::size_t>(FSettings.GmailContactMax);
    };
    std::string pageToken;
    do {
        std::string body;
        if (!FetchPeople(kPeopleConnectionsPath + PageQuery(pageToken), accessToken, "連絡先", body)) return false;
        if (!postlift::engine::ParsePeopleConnections(body, m_found.groups, contacts, pageToken)) {
            FeedFailed("連絡先", m_statusLine, "the connections answer is not the expected JSON");
            return false;
        }
    } while (!pageToken.empty() && !enough());
    return true;
}

bool TGetContactDataThread::FetchFeed(const char* path, const std::string& moreQuery, const std::string& accessToken,
                                      const char* what, std::string& body) {
    if (!IsUrlSafeToken(accessToken)) {
        // Fetch clears this too, but is not reached when the token is refused, and an old status
        // line would remain.
        m_statusLine.clear();
        FeedFailed(what, "", "the access token holds characters that cannot go into the address as they are");
        return false;
    }
    const std::string base = postlift::auth::LoadInstallation().endpoints.contactsUrl;
    // The base is passed beside the full address so that Fetch can check its scheme. The token
    // ends up in the address, hence the narrower character check above.
    return Fetch(base, base + path + "?access_token=" + accessToken + moreQuery, "GoogleLogin auth=" + accessToken,
                 what, body);
}

bool TGetContactDataThread::FetchPeople(const std::string& pathAndQuery, const std::string& accessToken,
                                        const char* what, std::string& body) {
    if (!IsBearerToken(accessToken)) {
        m_statusLine.clear();
        FeedFailed(what, "", "the access token holds characters that a request header cannot carry");
        return false;
    }
    const std::string base = postlift::auth::LoadInstallation().endpoints.peopleUrl;
    return Fetch(base, base + pathAndQuery, "Bearer " + accessToken, what, body);
}

// Writes to body only on success. A false return comes with a failure text, except when the stage
// is stopping before the request.
bool TGetContactDataThread::Fetch(const std::string& base, const std::string& url, const std::string& authorization,
                                  const char* what, std::string& body) {
    m_statusLine.clear();
    if (Terminated()) return false;  // a stopping stage sends no request
    // The token travels with the request: never over a plain connection.
    if (!base.starts_with("https://")) {
        FeedFailed(what, "", "the contacts address does not begin with https://");
        return false;
    }
    postlift::net::HttpClient client(CreateHttpsHandler(url));
    // Set before Get, so that a stop can be noticed during the request and not just before it.
    client.SetStopCheck([this] { return Terminated(); });
    const bool answered = client.Get(url, {{"Authorization", authorization}});
    m_statusLine = client.StatusLine();
    if (!answered) {
        // A token granted before the contacts scope changed, or without it: only a new authorization helps.
        const char* hint = client.StatusCode() == kForbidden ? " - Google認証をやり直してください" : "";
        FeedFailed(what, m_statusLine, client.LastError(), hint);
        return false;
    }
    // Reported here, as an empty body would otherwise reach the parser and be blamed on malformed
    // content.
    if (client.Body().empty()) {
        FeedFailed(what, m_statusLine, "the answer has no body");
        return false;
    }
    body = client.Body();
    return true;
}

// Writes two messages: the short one shown to the user, such as "Gmail連絡先 - グループ取得失敗(HTTP/1.1 403
// Forbidden)" plus the hint, and the reason for the history. Without an answer the parentheses
// stay empty.
void TGetContactDataThread::FeedFailed(const char* what, const std::string& statusLine, const std::string& reason,
                                       const char* hint) {
    m_run.WriteStatus(std::string(kPrefix) + what + "取得失敗(" + statusLine + ")" + hint, StatusHide::UntilNext());
    // The reason in words, for the history: a network or certificate failure has no status line.
    m_run.WriteStatus(std::string(kPrefix) + reason, StatusHide::HistoryOnly());
}
