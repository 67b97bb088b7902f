// The desktop program end to end against a real Dovecot: list, upload, stop, close during a pass. With
// POSTLIFT_SCREENSHOT_DIR set (make screenshots) it also writes pictures of the windows after the upload.

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "engine/contacts/filter_file.h"
#include "engine/core/queue_dispatcher.h"
#include "engine/postlift_class.h"
#include "gui_fixture.h"
#include "platform/ini_file.h"
#include "support/dovecot_suite.h"
#include "support/ftp_server.h"
#include "support/imap_probe.h"
#include "support/pushback_proxy.h"
#include "support/scoped_env.h"
#include "support/server_availability.h"
#include "ui/setup_form.h"

namespace postlift::test {
namespace {

// The server creates this account, the saved settings log in with it and the probe reads the
// mailboxes as it, so all three must agree.
const DovecotUser kUser{"tester", "secret pass"};

// Sample mail as phones and mail programs write it: received and sent, Japanese subjects.
std::string Mail(int index) {
    // Multiples of three are sent mail. Of messages 1 to 3 only the third is therefore from "me",
    // a split the FTP test counts on.
    const bool sent = index % 3 == 0;
    const std::string subject =
        sent ? "Re: 写真ありがとう " + std::to_string(index) : "旅行の写真 " + std::to_string(index);
    std::string headers =
        sent ? "From: me@example.jp\r\nTo: 友人 <friend@example.jp>\r\n"
             : "Return-Path: <friend@example.jp>\r\nFrom: 友人 <friend@example.jp>\r\nTo: me@example.jp\r\n";
    // The remainder keeps the day between 1 and 28 and the hour a single digit: index 12 gives 13
    // Jun 02:15, index 28 gives 1 Jun 08:15.
    const int day = 1 + index % 28;
    headers += "Date: " + std::to_string(day) + " Jun 2010 0" + std::to_string(index % 10) + ":15:00 +0900\r\n";
    headers += "Subject: " + subject + "\r\n";
    return headers + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n本文 " +
           std::to_string(index) + "\r\n";
}

// Joins the Dovecot server of the suite with the window harness. A test normally calls Prepare
// first, which saves the settings, and OpenAndList second, which opens a window on them.
class DesktopUpload : public DovecotSuite<DesktopUpload>, public GuiHarness {
public:
    static DovecotOptions Options() {
        DovecotOptions options;
        options.users = {kUser};
        return options;
    }

    void SetUp() override {
        DovecotSuite<DesktopUpload>::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it is
        // checked here before the server's CA file is asked for.
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", Server().CaFile().string());
    }

    // The settings a user would have saved, and count mail files.
    void Prepare(const std::string& mailbox, int count, std::uint16_t port = 0) {
        // The mailbox is created on the server directly, even when a port is passed to send the
        // window through a proxy.
        ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {mailbox}));
        const auto folder = m_folder / mailbox;
        std::filesystem::create_directories(folder);
        for (int i = 1; i <= count; ++i) {
            // Padding to two digits makes the names sort like the numbers, "02" before "10", for
            // counts up to 99.
            WriteBytes(folder / ((i < 10 ? "0" : "") + std::to_string(i) + ".eml"), Mail(i));
        }
        engine::QueueDispatcher dispatcher;
        TPostliftClass settings(IniPath(), dispatcher);
        // Port 0 stands for the server's own port.
        settings.SetImap4Host({"127.0.0.1", kUser.name, kUser.password, port != 0 ? port : Server().Port(), false});
        settings.SetDataFolder(folder.string());
        // Received and sent mail share one mailbox here, so a single StoredIn call counts both
        // kinds.
        settings.SetLabelRcv(mailbox);
        settings.SetLabelSnd(mailbox);
        settings.SetIncludeSkipFile(true);
        settings.SetRetryCount(1);
        ASSERT_TRUE(settings.SaveConfig(false));
    }

    // The window opened and shown as at start-up, then a list update run until every row is ready.
    void OpenAndList() {
        OpenWindow();
        m_form->resize(980, 420);
        m_form->show();
        // ASSERT leaves only this helper, which is why the tests call it inside
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Enabled("Act_Reload"); }, kGuiWaitMs));
        Action("Act_Reload")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return AllReady(); }, kGuiWaitMs));
    }

    ui::FileListModel& Model() { return m_form->Model(); }
    // The row count must be above zero because all_of is true for an empty list, which would look
    // ready before anything was listed. The model must also have caught up with the engine's list,
    // and the list thread must have ended.
    bool AllReady() {
        const auto& items = m_form->Engine().EmlFileList();
        return Model().rowCount() > 0 && static_cast<std::size_t>(Model().rowCount()) == items.size() &&
               std::all_of(items.begin(), items.end(), [](const auto& item) { return item->Standby(); }) &&
               !m_form->Engine().EnabledListThread();
    }
    QString State(int row) {
        return Model().data(Model().index(row, ui::FileListModel::kState), Qt::DisplayRole).toString();
    }

    // Asks the real server and never the proxy, so push-back rules cannot distort the count. A
    // mailbox that is not found counts as 0, while a failed inspection marks the test as failed
    // but lets it go on.
    std::size_t StoredIn(const std::string& mailbox) {
        ImapProbe probe({Server().Port(), Server().CaFile(), kUser.name, kUser.password, {}});
        ImapInspection inspection;
        EXPECT_TRUE(probe.Inspect(false, inspection)) << probe.LastFailure().message;
        const auto* found = inspection.Find(mailbox);
        return found != nullptr ? found->messages.size() : 0;
    }

    // Held for the whole test, since destroying it restores the previous SSL_CERT_FILE.
    std::unique_ptr<ScopedEnv> m_trust;
};

TEST_F(DesktopUpload, ListThenUploadEveryRowToTheServer) {
    Prepare("desktop", 12);
    m_debugForm.show();
    ASSERT_NO_FATAL_FAILURE(OpenAndList());
    EXPECT_EQ(Model().rowCount(), 12);
    EXPECT_EQ(m_form->PanelText(0), "12 アイテム");
    EXPECT_TRUE(Enabled("Act_ImapStart"));

    Action("Act_ImapStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_form->Engine().EnabledUploadThread(); }, kGuiWaitMs));
    // The thread may have ended with updates for the window still queued; they are delivered here
    // before the rows are read.
    QCoreApplication::processEvents();
    for (int row = 0; row < 12; ++row) EXPECT_EQ(State(row), "完了") << row;
    EXPECT_EQ(m_form->PanelText(0), "12/12 アイテム");
    EXPECT_FALSE(Enabled("Act_ImapStart")) << "started again only after a list update";
    EXPECT_FALSE(Enabled("Act_ImapStop"));
    EXPECT_TRUE(Enabled("Act_Reload"));
    EXPECT_EQ(StoredIn("desktop"), 12U);

    Screenshot(*m_form, "main-window.png");
    Screenshot(m_debugForm, "status-history.png");
}

// A file that is not sent says why: in its row's tooltip, and in the summary the history gets after the pass.
TEST_F(DesktopUpload, AFileNotSentSaysWhyInItsRowAndInThePassSummary) {
    Prepare("reasons", 3);
    // Written after Prepare has made the folder. The name sorts ahead of "01.eml", so the empty
    // file is expected in row 0 and a normal mail in row 1.
    WriteBytes(m_folder / "reasons" / "00.eml", "");
    m_debugForm.show();
    ASSERT_NO_FATAL_FAILURE(OpenAndList());
    Action("Act_ImapStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_form->Engine().EnabledUploadThread(); }, kGuiWaitMs));
    QCoreApplication::processEvents();
    const QString why = "it is empty (0 bytes): there is no message to send";
    EXPECT_EQ(Model().data(Model().index(0, ui::FileListModel::kState), Qt::ToolTipRole).toString(), why);
    // A row with nothing to explain yields an invalid variant, not an empty string.
    EXPECT_FALSE(Model().data(Model().index(1, ui::FileListModel::kState), Qt::ToolTipRole).isValid());
    const QString history = m_debugForm.History();
    // The four numbers add up to all four files: three sent and the empty one failed.
    EXPECT_TRUE(history.contains("\tアップロード結果 - 完了 3件, サーバーにあり 0件, 失敗 1件, 未処理 0件\n"))
        << history.toStdString();
    EXPECT_TRUE(history.contains("\tアップロード結果 - 失敗 \"00.eml\" " + why)) << history.toStdString();
    m_debugForm.hide();
}

// Prepare is left out on purpose of the flow tested here: the mailbox and files exist beforehand,
// but the settings reach the ini file through the dialog alone.
TEST_F(DesktopUpload, SettingsConfirmedInTheDialogAreSavedAndListedAtOnce) {
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"設定から"}));
    const auto folder = m_folder / "from-settings";
    std::filesystem::create_directories(folder);
    for (int i = 1; i <= 3; ++i) WriteBytes(folder / (std::to_string(i) + ".eml"), Mail(i));
    OpenWindow();
    m_form->show();
    // The handler has to be in place before Act_Setup is triggered, because the ini file is
    // checked straight after the trigger returns.
    OnNextModal<ui::TSetupForm>([&](ui::TSetupForm& dialog) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.TokenCheckDone(); }, kGuiWaitMs));
        const auto type = [&dialog](const char* field, const std::string& text) {
            // Fields are looked up by object name; renaming a widget in the form makes findChild
            // return null here.
            dialog.findChild<QLineEdit*>(field)->setText(QString::fromStdString(text));
        };
        type("LabeledEdit_ImapHost", "127.0.0.1");
        type("LabeledEdit_ImapPort", std::to_string(Server().Port()));
        type("LabeledEdit_ImapUser", kUser.name);
        type("LabeledEdit_ImapPass", kUser.password);
        type("LabeledEdit_LabelRcv", "設定から");
        type("LabeledEdit_LabelSnd", "設定から");
        type("LabeledEdit_FileDirectory", folder.string());
        dialog.findChild<QPushButton*>("Button_OK")->click();
    });
    Action("Act_Setup")->trigger();
    EXPECT_EQ(platform::IniFile(IniPath()).ReadString("Imap4", "Host", ""), "127.0.0.1") << "saved at once";
    // Nothing in this test triggers Act_Reload, so the rows can only come from confirming the
    // dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllReady(); }, kGuiWaitMs)) << "the list was updated";
    EXPECT_EQ(Model().rowCount(), 3);
    EXPECT_TRUE(Enabled("Act_ImapStart"));
}

TEST_F(DesktopUpload, FromAnFtpSourceWithAFilterAskingForTheConnectionUntilItWorks) {
    FtpServer ftp;
    POSTLIFT_START_SERVER(ftp);
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(ftp.PutFile(std::to_string(i) + ".eml", Mail(i)));
    // A count of 0 creates the mailbox and settings but no local files, as the mail is taken from
    // the FTP server.
    Prepare("ftp", 0);
    ASSERT_TRUE(Server().CreateMailboxes(kUser.name, {"友人から"}));
    // Messages 1 and 2 carry the friend's address in From and match. Message 3 has it only in To,
    // so it falls through to the default label.
    TEmlFilterItem filter;
    filter.SetEnabled(true);
    filter.SetCaption("友人");
    filter.SetTarget("From");
    filter.SetMatchStr("friend@example.jp");
    filter.SetMatchType(1);
    filter.SetImap4Label("友人から");
    ASSERT_TRUE(engine::WriteFilterFile(engine::FilterFileNameFor(IniPath()), {filter.DataString()}));
    {
        // Loading what Prepare saved first keeps the IMAP account and labels, and only the source
        // is switched to FTP.
        engine::QueueDispatcher dispatcher;
        TPostliftClass settings(IniPath(), dispatcher);
        ASSERT_TRUE(settings.LoadConfig());
        settings.SetDataPlaceType(1);
        // The password is wrong on purpose, so that the first connection fails and the dialog is
        // needed again.
        settings.SetFtpHost({"127.0.0.1", FtpServerOptions().user, "wrong", ftp.Port(), false});
        settings.SetFtpPassive(true);
        settings.SetFtpDirectory("/private/docomo/mail/export");
        ASSERT_TRUE(settings.SaveConfig(false));
    }
    int asked = 0;
    // The handler passes itself on for the second dialog, so it needs a named std::function; a
    // lambda held in auto could not refer to itself.
    std::function<void(QDialog&)> answer = [&](QDialog& dialog) {
        ++asked;
        auto* pass = dialog.findChild<QLineEdit*>("LabeledEdit_FtpPass");
        if (asked == 1) {
            EXPECT_EQ(pass->text(), "wrong") << "the stored values come first";
            // Registered again before the click below, because each registration serves one dialog
            // and this first answer still has the wrong password.
            OnNextModal<QDialog>(answer);
        } else {
            pass->setText(QString::fromStdString(FtpServerOptions().password));
        }
        dialog.findChild<QPushButton*>("Button1")->click();
    };
    OnNextModal<QDialog>(answer);
    ASSERT_NO_FATAL_FAILURE(OpenAndList());
    // Exactly two: the wrong password once, then the right one, with no further question after it
    // works.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(Model().rowCount(), 3);
    EXPECT_TRUE(m_form->PanelText(3).startsWith("ftp://127.0.0.1:")) << m_form->PanelText(3).toStdString();

    Action("Act_ImapStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_form->Engine().EnabledUploadThread(); }, kGuiWaitMs));
    EXPECT_EQ(StoredIn("友人から"), 2U) << "the received mail from the friend, by the filter";
    EXPECT_EQ(StoredIn("ftp"), 1U) << "the sent one, by the default label";
}

TEST_F(DesktopUpload, StopDuringTheUploadKeepsStopUntilThePassEnds) {
    // The server takes the first command (a batch) and then asks to slow down without end: the stop comes while the
    // pass waits.
    PushbackProxy proxy(Server().Port(), Server().CaFile().parent_path());
    ASSERT_NE(proxy.Port(), 0) << "the proxy did not start";
    // One APPEND is relayed and every later one is answered with the throttling reply, so the pass
    // cannot finish on its own.
    proxy.Answer("NO [THROTTLED] Slow down", -1, 1);
    Prepare("stopped", 40, proxy.Port());
    ASSERT_NO_FATAL_FAILURE(OpenAndList());
    bool stopped = false;
    bool stopEnabledRightAfter = false;
    QString progressWhileRunning;
    const auto* progress = m_form->findChild<QProgressBar*>("ProgressBar1");
    auto& engine = m_form->Engine();
    // The window's own handler is kept and called first by the replacement, so rows and progress
    // bar go on updating as usual.
    const auto show = engine.OnFileUploadState;
    engine.OnFileUploadState = [&](TWorkerThread& sender, TEmlFileItem& item, int32_t state, int64_t done,
                                   int64_t total) {
        show(sender, item, state, done, total);
        // Only the first report with state 4 triggers the stop; later ones pass straight through.
        if (state != 4 || stopped) return;
        stopped = true;
        if (progress->isVisible()) progressWhileRunning = progress->text();
        Action("Act_ImapStop")->trigger();
        // Read inside the callback, while the pass is still running, because after the wait below
        // the action is expected to be disabled.
        stopEnabledRightAfter = Enabled("Act_ImapStop");
    };
    Action("Act_ImapStart")->trigger();
    // Both conditions are needed: a pass that ended without the stop having been triggered must
    // not satisfy the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped && !engine.EnabledUploadThread(); }, kGuiWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(stopEnabledRightAfter) << "the pass had not ended yet";
    EXPECT_TRUE(progressWhileRunning.contains(" / ")) << "bytes done of the pass's bytes";
    EXPECT_FALSE(progress->isVisible()) << "no pass runs";
    EXPECT_FALSE(Enabled("Act_ImapStop"));
    // Unlike after a complete upload, where every row is done and a list update has to come first.
    EXPECT_TRUE(Enabled("Act_ImapStart")) << "items are still pending";
    EXPECT_LT(StoredIn("stopped"), 40U);
}

// A server that takes no more mail for now ends the pass cleanly; with the wait set the window updates the list and
// uploads again when the wait is over, until everything is stored, and Stop calls a waiting resume off.
TEST_F(DesktopUpload, AServersLimitIsWaitedOutAndTheUploadGoesOn) {
    PushbackProxy proxy(Server().Port(), Server().CaFile().parent_path());
    ASSERT_NE(proxy.Port(), 0) << "the proxy did not start";
    Prepare("limited", 6, proxy.Port());
    {
        // The value goes into the file after Prepare has saved it and before the window opens on
        // it.
        platform::IniFile ini(IniPath());
        ASSERT_TRUE(ini.WriteString("EmlSend", "LimitWait", "1"));
    }
    ASSERT_NO_FATAL_FAILURE(OpenAndList());
    auto* wait = m_form->findChild<QTimer*>("Timer_LimitWait");
    ASSERT_NE(wait, nullptr);

    // A count of -1 refuses without end, so no message can slip through before the wait is called
    // off.
    proxy.Answer("NO [OVERQUOTA] Quota exceeded", -1);
    Action("Act_ImapStart")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return wait->isActive(); }, kGuiWaitMs));
    EXPECT_TRUE(m_form->PanelText(2).endsWith(" にアップロードを再開します")) << m_form->PanelText(2).toStdString();
    EXPECT_TRUE(Enabled("Act_ImapStop")) << "the wait can be called off";
    Action("Act_ImapStop")->trigger();
    EXPECT_FALSE(wait->isActive());
    EXPECT_FALSE(Enabled("Act_ImapStop"));
    EXPECT_EQ(StoredIn("limited"), 0U);
    // Refused items go back to the unsent mark, which lets a later pass take them again.
    for (int row = 0; row < 6; ++row) EXPECT_EQ(State(row), "---") << "nothing failed: " << row;

    // Refused twice more, then taken: the window goes on by itself.
    proxy.Answer("NO [OVERQUOTA] Quota exceeded", 2);
    Action("Act_Reload")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return AllReady(); }, kGuiWaitMs));
    Action("Act_ImapStart")->trigger();
    // A full mailbox alone could be seen while the pass is still finishing, so the timer must also
    // be idle and Stop disabled. The limit is tripled because this spans several passes with waits
    // between them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return StoredIn("limited") == 6U && !wait->isActive() && !Enabled("Act_ImapStop"); }, 3 * kGuiWaitMs));
    QCoreApplication::processEvents();
    for (int row = 0; row < Model().rowCount(); ++row) EXPECT_EQ(State(row), "完了") << row;
    EXPECT_EQ(StoredIn("limited"), 6U) << "each message once";
}

TEST_F(DesktopUpload, ClosingDuringAPassEndsCleanly) {
    Prepare("closed", 30);
    ASSERT_NO_FATAL_FAILURE(OpenAndList());
    Action("Act_ImapStart")->trigger();
    // Waiting for one finished row makes sure the close falls after at least one message is
    // stored, which the lower bound below relies on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return State(0) == "完了"; }, kGuiWaitMs));
    EXPECT_TRUE(m_form->close());
    EXPECT_FALSE(m_form->Engine().EnabledUploadThread()) << "the close waited for the pass to end";
    // The window is destroyed before counting, so nothing can add to the mailbox any more.
    m_form.reset();
    const auto stored = StoredIn("closed");
    EXPECT_GE(stored, 1U);
    // The pass may have completed before the close, so 30 is allowed; a higher number would mean a
    // message was stored twice.
    EXPECT_LE(stored, 30U);
}

}  // namespace
}  // namespace postlift::test
