#pragma once
// Second stage of a listing run: loads the filters and, when they or the settings need them, the contacts.

#include <string>

#include "engine/worker_thread.h"

class TGetContactDataThread final : public TWorkerThread {
public:
    using TWorkerThread::TWorkerThread;

    // The stage's worker, or the user-interface thread itself (the CLI's contacts command). Each fetches one feed
    // and hands the parsed list to the engine on the user-interface thread.
    [[nodiscard]] bool GetGroup(const std::string& accessToken);
    [[nodiscard]] bool GetContact(const std::string& accessToken);

protected:
    void Execute() override;

private:
    // The feed's body, or false after the failure text ("<what>取得失敗(<status line>)"). moreQuery follows the
    // token: "&name=value"...
    [[nodiscard]] bool FetchFeed(const char* path, const std::string& moreQuery, const std::string& accessToken,
                                 const char* what, std::string& body);
    void FeedFailed(const char* what, const std::string& statusLine, const std::string& reason);

    // Of the last answer, e.g. "HTTP/1.1 200 OK"; empty when none arrived.
    std::string m_statusLine;
};
