// The settings dialog against a throwaway Dovecot: the connection test's texts, the label popup with the server's
// mailboxes and its cache, the failure message, and a dialog closed while its test still runs; the filter
// editor's label menu.

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "gui_fixture.h"
#include "support/dovecot_suite.h"
#include "support/scoped_env.h"
#include "ui/filter_setup_form.h"
#include "ui/setup_form.h"

namespace postlift::test {
namespace {

// Works the settings dialog and the filter editor against a live IMAP server and checks widgets,
// the cached folder list and the server's log. Open fills the connection fields and waits for the
// token check, TestConnection runs one test to its end, and Logins counts a user's logins, which
// is how a cached answer is told from a new fetch. The counts cover the whole log, so an exact
// number holds only while no other login of that user has been made before.
const DovecotUser kUser{"setup.tester", "secret pass"};
const DovecotUser kCacheUser{"cache.tester", "cache pass"};
const DovecotUser kFilterUser{"filter.tester", "filter pass"};

class SetupFormServer : public DovecotSuite<SetupFormServer> {
public:
    static DovecotOptions Options() {
        DovecotOptions options;
        options.users = {kUser, kCacheUser, kFilterUser};
        return options;
    }

protected:
    void SetUp() override {
        DovecotSuite<SetupFormServer>::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone; without this
        // line the lines below would ask for a server that may not be running.
        if (this->IsSkipped() || this->HasFatalFailure()) return;
        // OpenSSL takes its trusted certificates from this variable, so the throwaway server's
        // certificate can be verified. It has to be set before the first connection.
        m_trust.emplace("SSL_CERT_FILE", Server().CaFile().string());
        m_installation.emplace("POSTLIFT_OAUTH_FILE", (m_folder / "postlift-oauth.ini").string());
    }
    void TearDown() override { m_dialog.reset(); }

    // A dialog whose IMAP fields name user on the test server (or a port nothing listens on).
    ui::TSetupForm& Open(const DovecotUser& user, bool serverUp = true) {
        // The new dialog is built before the assignment destroys one still held; a test that needs
        // the old one gone first resets it itself.
        m_dialog = std::make_unique<ui::TSetupForm>(m_folder / "postlift.ini");
        m_dialog->show();
        Field("LabeledEdit_ImapHost")->setText("127.0.0.1");
        Field("LabeledEdit_ImapPort")->setText(QString::number(serverUp ? Server().Port() : 1));
        Field("LabeledEdit_ImapUser")->setText(QString::fromStdString(user.name));
        Field("LabeledEdit_ImapPass")->setText(QString::fromStdString(user.password));
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_dialog->TokenCheckDone(); }, kGuiWaitMs));
        return *m_dialog;
    }
    QLineEdit* Field(const char* name) { return m_dialog->findChild<QLineEdit*>(name); }
    QPushButton* Button(const char* name) { return m_dialog->findChild<QPushButton*>(name); }
    QMenu* LabelMenu() { return m_dialog->findChild<QMenu*>("PopupMenu_Label"); }
    void ShowPage(int index) { m_dialog->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(index); }

    // Runs a connection test from its button until the button is back.
    void TestConnection() {
        Button("Button1")->click();
        // Besides the rule itself, this shows that the click started something; otherwise the wait
        // below would end at once on a button that was never disabled.
        EXPECT_FALSE(Button("Button1")->isEnabled()) << "disabled while the test runs";
        EXPECT_TRUE(QTest::qWaitFor([this] { return Button("Button1")->isEnabled(); }, kGuiWaitMs));
    }

    // Logins of user the server has logged so far.
    int Logins(const DovecotUser& user) const {
        std::ifstream log(Server().LogFile());
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            // Adds 1 for a matching line and 0 otherwise. The closing bracket keeps a longer name
            // that begins the same from being counted.
            count += line.find("Login: user=<" + user.name + ">") != std::string::npos;
        }
        return count;
    }

    // Members are destroyed in reverse order: the dialog first, then the variables, and the folder
    // with the settings file last.
    TempFolder m_folder;
    std::optional<ScopedEnv> m_trust;
    std::optional<ScopedEnv> m_installation;
    std::unique_ptr<ui::TSetupForm> m_dialog;
};

TEST_F(SetupFormServer, ConnectionTestShowsItsTextsOnlyOnTheConnectionTab) {
    Open(kUser);
    TestConnection();
    EXPECT_EQ(Field("Edit_ImapTest")->text(), "ラベル取得完了");
    EXPECT_TRUE(m_dialog->FolderList().contains("INBOX")) << "the test fills the names for the label popup";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor is gone with the test";

    // Emptied first, so that an empty field after the second test proves that nothing was written
    // to it.
    Field("Edit_ImapTest")->clear();
    ShowPage(1);
    TestConnection();
    EXPECT_EQ(Field("Edit_ImapTest")->text(), "") << "texts arriving while another tab is active are dropped";

    ShowPage(0);
    Field("LabeledEdit_ImapPass")->setText("wrong");
    TestConnection();
    EXPECT_EQ(Field("Edit_ImapTest")->text(), "エラー");
}

TEST_F(SetupFormServer, LabelPopupOffersTheServersMailboxesAndAsksAgainOnlyAfterAFieldChanged) {
    // The names bring non-ASCII text, a slash and an ampersand, which is special both in IMAP's
    // encoding of mailbox names and in menu captions.
    ASSERT_TRUE(Server().CreateMailboxes(kCacheUser.name, {"仕事/報告", "携帯 & PHS"}));
    Open(kCacheUser);
    ShowPage(1);
    Button("Button2")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return LabelMenu()->isVisible(); }, kGuiWaitMs));
    QStringList captions;
    for (QAction* entry : LabelMenu()->actions()) captions << entry->text();
    EXPECT_TRUE(captions.contains("INBOX")) << captions.join("|").toStdString();
    EXPECT_TRUE(captions.contains("仕事/報告")) << captions.join("|").toStdString();
    EXPECT_TRUE(captions.contains("携帯 && PHS")) << "an ampersand is shown, not an accelerator";
    LabelMenu()->actions()[static_cast<int>(captions.indexOf("仕事/報告"))]->trigger();
    LabelMenu()->hide();
    EXPECT_EQ(Field("LabeledEdit_LabelRcv")->text(), "仕事/報告");
    // The server may write its log a little later than the client gets its answer, so the count is
    // polled.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Logins(kCacheUser) == 1; }, kGuiWaitMs));

    Button("Button3")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return LabelMenu()->isVisible(); }, kGuiWaitMs));
    LabelMenu()->actions()[static_cast<int>(captions.indexOf("携帯 && PHS"))]->trigger();
    LabelMenu()->hide();
    EXPECT_EQ(Field("LabeledEdit_LabelSnd")->text(), "携帯 & PHS");
    EXPECT_EQ(Logins(kCacheUser), 1) << "the names were cached";

    // A blank typed and taken back: the cache belongs to the fields as they were.
    Field("LabeledEdit_ImapHost")->setText("127.0.0.1 ");
    // The text ends as it began, yet a change drops the names, so the next popup logs in again and
    // the count goes from 1 to 2.
    Field("LabeledEdit_ImapHost")->setText("127.0.0.1");
    EXPECT_TRUE(m_dialog->FolderList().isEmpty());
    Button("Button2")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return LabelMenu()->isVisible(); }, kGuiWaitMs));
    LabelMenu()->hide();
    EXPECT_TRUE(QTest::qWaitFor([this] { return Logins(kCacheUser) == 2; }, kGuiWaitMs));
}

// The popup opened while a connection test runs: both bring the names, and each is offered once.
TEST_F(SetupFormServer, LabelPopupDuringAConnectionTestListsEachMailboxOnce) {
    Open(kCacheUser);
    Button("Button1")->click();
    ShowPage(1);
    Button("Button2")->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return LabelMenu()->isVisible(); }, kGuiWaitMs));
    // Both fetches have to be over before the names are counted; INBOX comes with each, so a plain
    // append would list it twice.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Button("Button1")->isEnabled(); }, kGuiWaitMs)) << "the test ended";
    QStringList captions;
    for (QAction* entry : LabelMenu()->actions()) captions << entry->text();
    LabelMenu()->hide();
    EXPECT_EQ(captions.count("INBOX"), 1) << captions.join("|").toStdString();
    EXPECT_EQ(m_dialog->FolderList().count("INBOX"), 1) << m_dialog->FolderList().join("|").toStdString();
}

TEST_F(SetupFormServer, LabelPopupWithTheServerDownSaysSoAndLeavesTheField) {
    Open(kUser, false);
    ShowPage(1);
    Field("LabeledEdit_LabelRcv")->setText("INBOX");
    QString message;
    // Registered first, because the box is modal: the text is checked right after the click, with
    // no wait between.
    GuiHarness::OnNextMessage([&message](QMessageBox& box) {
        message = box.text();
        box.accept();
    });
    Button("Button2")->click();
    EXPECT_EQ(message, "ラベルの取得に失敗しました");
    EXPECT_FALSE(LabelMenu()->isVisible());
    EXPECT_EQ(Field("LabeledEdit_LabelRcv")->text(), "INBOX");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(SetupFormServer, FilterEditorLabelMenuAsksOnceAndAgainOnlyWhenToldTo) {
    ASSERT_TRUE(Server().CreateMailboxes(kFilterUser.name, {"家族"}));
    // Each run makes a new list form and plays act inside the editor that Act_Add opens. Rejecting
    // the editor ends its modal loop, so trigger returns and the run ends.
    const auto run = [this](bool serverUp, const std::function<void(QMenu&, QLineEdit&)>& act) {
        ui::TFilterSetupForm list(
            {"127.0.0.1", kFilterUser.name, kFilterUser.password, serverUp ? Server().Port() : 1, false},
            m_folder / "postlift.ini");
        list.show();
        GuiHarness::OnNextModal<QDialog>([&act](QDialog& editor) {
            auto* menu = editor.findChild<QMenu*>("PopupMenu_Label");
            auto* field = editor.findChild<QLineEdit*>("Edit_Imap4Label");
            act(*menu, *field);
            editor.reject();
        });
        list.findChild<QAction*>("Act_Add")->trigger();
    };
    // Opens the menu through the editor's button, found via the menu's parent, and returns the
    // captions with separators as "-", so two openings can be compared as plain lists.
    const auto open = [](QMenu& menu) {
        menu.parentWidget()->findChild<QPushButton*>("Button1")->click();
        EXPECT_TRUE(QTest::qWaitFor([&menu] { return menu.isVisible(); }, kGuiWaitMs));
        QStringList captions;
        for (QAction* entry : menu.actions()) captions << (entry->isSeparator() ? "-" : entry->text());
        return captions;
    };
    run(true, [&](QMenu& menu, QLineEdit& field) {
        const QStringList first = open(menu);
        EXPECT_EQ(first.mid(0, 2), (QStringList{"ラベルリストの更新(&U)", "-"}));
        EXPECT_TRUE(first.contains("家族")) << first.join("|").toStdString();
        menu.actions()[static_cast<int>(first.indexOf("家族"))]->trigger();
        menu.hide();
        EXPECT_EQ(field.text(), "家族");
        ASSERT_TRUE(QTest::qWaitFor([this] { return Logins(kFilterUser) == 1; }, kGuiWaitMs));
        EXPECT_EQ(open(menu), first);
        EXPECT_EQ(Logins(kFilterUser), 1) << "the list's names were kept";
        // The first entry is the update: it passes over the kept names, so the count goes from 1
        // to 2.
        menu.actions().front()->trigger();
        menu.hide();
        EXPECT_TRUE(QTest::qWaitFor([this] { return Logins(kFilterUser) == 2; }, kGuiWaitMs))
            << "the update asks again";
    });
    // A new list form starts without the names of the first run, so the dead port shows in the
    // menu: no mailboxes and no separator either.
    run(false, [&](QMenu& menu, QLineEdit&) {
        EXPECT_EQ(open(menu), QStringList{"ラベルリストの更新(&U)"}) << "a failed fetch leaves the update entry only";
        menu.hide();
    });
}

TEST_F(SetupFormServer, DialogClosedWhileItsTestRunsIsNotTouchedAfterwards) {
    Open(kUser);
    Button("Button1")->click();
    // No wait before this: the dialog has to go while its test is still under way.
    m_dialog.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the test's busy cursor went with the dialog";
    // The orphaned test ends meanwhile; its texts and its end must go nowhere. A second dialog's full test runs
    // past that moment.
    Open(kUser);
    TestConnection();
    EXPECT_EQ(Field("Edit_ImapTest")->text(), "ラベル取得完了");
}

}  // namespace
}  // namespace postlift::test
