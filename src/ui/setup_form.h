#pragma once
// The settings dialog: every setting of the engine, the connection test, the server's mailboxes for the two label
// fields, the folder browsers and the authorization of the account's service.

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth/browser_sign_in.h"
#include "common/date_time.h"
#include "engine/core/host_data.h"
#include "engine/core/status_hide.h"
#include "engine/imap4_mini_thread.h"
#include "ui/form_helpers.h"
#include "ui/qt_dispatcher.h"

class QEventLoop;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TPostliftClass;

namespace Ui {
class SetupForm;
}

namespace postlift::ui {

class TSetupForm final : public QDialog {
public:
    // iniFile: the settings file, where an authorization is looked up and a new one is stored at once.
    explicit TSetupForm(std::filesystem::path iniFile, QWidget* parent = nullptr);
    // A connection test still running is let go: its texts and its end no longer arrive.
    ~TSetupForm() override;

    // Every field from the engine, then the enabling rules.
    void LoadFrom(const TPostliftClass& engine);
    // Every field into the engine. The contact-feed token is emptied when the account differs from the one loaded.
    void SaveTo(TPostliftClass& engine) const;

    // A connection test with the IMAP fields as they stand. Without wait it returns true at once, and the texts and
    // the end arrive later. With wait the window keeps handling events until the test has ended; true when at
    // least one mailbox name came back.
    bool RunImapCheck(bool wait);
    // A text of the test, shown only while the connection tab is the active one.
    void ShowTestStatus(const QString& s, postlift::engine::StatusHide hide);

    // The server's mailbox names, as last obtained for the IMAP fields as they stand.
    [[nodiscard]] const QStringList& FolderList() const { return m_folderList; }
    // Whether the look-up of a stored authorization of the chosen service has answered.
    [[nodiscard]] bool TokenCheckDone() const { return m_tokenCheckDone; }
    // Waits, drawing but taking no input, until that look-up has answered or limit has passed.
    void WaitForTokenCheck(std::chrono::milliseconds limit);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ConnectControls();
    void ApplyEnablingRules();
    // Any IMAP field changed: the cached names belong to the old ones.
    void ApplyImapFieldRule();
    void UpdateTestButton();
    void SetAccountFieldsEnabled(bool enabled);
    [[nodiscard]] auth::SignInService ChosenSignInService() const;
    // The authorization button and the stored sign-in looked up follow the chosen service.
    void ApplyProviderRule();
    void StartTokenCheck();
    [[nodiscard]] THostData ImapHostFromFields() const;
    [[nodiscard]] THostData FtpHostFromFields() const;
    [[nodiscard]] int FilePlaceChoice() const;
    [[nodiscard]] int BackupChoice() const;

    void TestConnection();
    void ShowLabelPopup(QPushButton* button, QLineEdit* field);
    void BrowseFolder(QLineEdit* field, const QString& title);
    void AuthorizeAccount();

    std::unique_ptr<Ui::SetupForm> m_ui;
    const std::filesystem::path m_iniFile;
    // Asked once: the answer loads the trust store, and the test button's rule runs on every keystroke.
    const bool m_tlsPresent;
    QStringList m_folderList;
    // Bumped by every change of an IMAP field, so that a test started before it cannot fill the cache.
    int m_imapFieldsVersion = 0;
    std::string m_loadedUser;
    TDateTime m_loadedDate = 0;
    int32_t m_loadedLimitWait = 0;
    QTimer* m_statusTimer = nullptr;
    QMenu* m_labelMenu = nullptr;
    bool m_labelQueryRunning = false;
    bool m_tokenCheckDone = false;
    auth::SignInService m_checkedService = auth::SignInService::Google;
    QPointer<QEventLoop> m_tokenWait;

    // Declared before the test it carries the texts of, so that the test is let go first.
    QtDispatcher m_dispatcher;
    std::unique_ptr<TImap4MiniThread> m_connectionTest;
    std::optional<BusyCursor> m_testCursor;
};

// Runs the dialog over the engine's settings; true, with the engine changed, when the user confirmed.
bool ShowSetupDialog(TPostliftClass& engine, QWidget* parent = nullptr);

}  // namespace postlift::ui
