#pragma once
// Second stage of a listing run: loads the filters and, when they or the settings need them, the contacts.

#include <string>

#include "engine/core/filters_and_contacts.h"
#include "engine/core/worker_thread.h"

class TGetContactDataThread final : public TWorkerThread {
public:
    [[nodiscard]] EngineStage Stage() const override { return EngineStage::Contacts; }
    using TWorkerThread::TWorkerThread;

    // The stage's worker, or the user-interface thread itself (the CLI's contacts command). Each reads one list
    // whole from the source the installation names (the People API, page by page, or an Atom feed); a failure
    // leaves it empty. The groups come first: the contacts name theirs.
    [[nodiscard]] bool GetGroup(const std::string& accessToken);
    [[nodiscard]] bool GetContact(const std::string& accessToken);
    // What was read, for the engine.
    [[nodiscard]] postlift::engine::FiltersAndContacts TakeFound() { return std::move(m_found); }

protected:
    void Execute() override;

private:
    // The filters, then the contacts when they or the settings need them; false when the stage failed.
    [[nodiscard]] bool ReadFiltersAndContacts();
    // Status "<what>取得中...", read(list), then the list into target and "<what>取得完了"; target stays as it
    // is when read fails.
    template <typename List, typename Read>
    [[nodiscard]] bool ReadWhole(const char* what, List& target, Read read);
    [[nodiscard]] static bool UsesPeopleApi();
    [[nodiscard]] bool GetFeedGroups(const std::string& accessToken, TGoogleContactGroupList& groups);
    [[nodiscard]] bool GetFeedContacts(const std::string& accessToken, TGoogleContactList& contacts);
    [[nodiscard]] bool GetPeopleGroups(const std::string& accessToken, TGoogleContactGroupList& groups);
    // Pages until the last one, or until GmailContactMax addresses are read (0: no limit).
    [[nodiscard]] bool GetPeopleContacts(const std::string& accessToken, TGoogleContactList& contacts);

    // A body, or false after the failure text ("<what>取得失敗(<status line>)"). moreQuery follows the token in
    // the feed's address: "&name=value"...; the People API takes the token only in its header.
    [[nodiscard]] bool FetchFeed(const char* path, const std::string& moreQuery, const std::string& accessToken,
                                 const char* what, std::string& body);
    [[nodiscard]] bool FetchPeople(const std::string& pathAndQuery, const std::string& accessToken, const char* what,
                                   std::string& body);
    [[nodiscard]] bool Fetch(const std::string& base, const std::string& url, const std::string& authorization,
                             const char* what, std::string& body);
    // hint follows the status line in the shown text.
    void FeedFailed(const char* what, const std::string& statusLine, const std::string& reason, const char* hint = "");

    // Of the last answer, e.g. "HTTP/1.1 200 OK"; empty when none arrived.
    std::string m_statusLine;
    postlift::engine::FiltersAndContacts m_found;
};
