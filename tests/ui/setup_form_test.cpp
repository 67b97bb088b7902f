// The settings dialog without servers: the enabling rules, the connection-test button, what OK and Cancel do to
// the engine, the version text; the authorization dialog's OK rule. With POSTLIFT_SCREENSHOT_DIR set (make
// screenshots) it also writes a picture of every tab and of the authorization dialog.

#include "ui/setup_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QWindow>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/version.h"
#include "gui_fixture.h"
#include "support/scoped_env.h"
#include "ui/oauth2_form.h"
#include "ui/qt_dispatcher.h"
#include "ui/translation.h"

namespace postlift::test {
namespace {

// Fixture for the tests of the settings dialog, which gives each test an engine of its own, loaded
// from the harness's settings file. Data goes from the engine into the widgets by LoadFrom, and
// goes back when OK is pressed. Tests take one of two routes. Open shows a dialog kept in
// m_dialog, on which Find, Field, Choose and Tick work. RunDialog goes through ShowSetupDialog and
// hands its dialog to a callback, which uses Press and Type. On both routes the engine has to be
// set up first, because the dialog is filled once, at its start.
class SetupForm : public ::testing::Test, public GuiHarness {
public:
    void SetUp() override {
        // No OAuth client: the look-up of a stored authorization answers at once, without a network.
        m_installation.emplace("POSTLIFT_OAUTH_FILE", (m_folder / "postlift-oauth.ini").string());
        // Built only after the environment variable is in place. A failed load is a fatal failure
        // in SetUp, so the test body does not run.
        m_engine = std::make_unique<TPostliftClass>(IniPath(), m_dispatcher);
        ASSERT_TRUE(m_engine->LoadConfig());
    }

    // A dialog filled from the engine, shown as the program shows it.
    ui::TSetupForm& Open() {
        // A second call replaces the dialog of the first, and references to the old one end there.
        m_dialog = std::make_unique<ui::TSetupForm>(IniPath());
        m_dialog->LoadFrom(*m_engine);
        // The wait after this runs the event loop until the token check has finished. It uses
        // EXPECT because ASSERT macros need a void function, so a timeout is recorded as a failure
        // and the dialog is still returned.
        m_dialog->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_dialog->TokenCheckDone(); }, kGuiWaitMs));
        return *m_dialog;
    }

    // Looks a widget up by its object name, at any depth below m_dialog, so Open must have run. A
    // missing name or another widget type gives a recorded failure with the name, and null as the
    // result.
    template <typename Widget = QWidget>
    Widget* Find(const char* name) {
        auto* found = m_dialog->findChild<Widget*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QLineEdit* Field(const char* name) { return Find<QLineEdit>(name); }
    // Radio buttons are named by group and index: "RadioGroup_FilePlace" with 2 clicks
    // "RadioGroup_FilePlace_2". A click, unlike setting the state, also does nothing on a disabled
    // button, as for a user.
    void Choose(const char* group, int index) {
        Find<QRadioButton>((std::string(group) + "_" + std::to_string(index)).c_str())->click();
    }
    // A click toggles the box, so it is made only when the state differs; asking for the present
    // state changes nothing.
    void Tick(const char* box, bool on) {
        if (Find<QCheckBox>(box)->isChecked() != on) Find<QCheckBox>(box)->click();
    }

    // Runs the dialog as Act_Setup does, with act playing the user; what ShowSetupDialog returned.
    bool RunDialog(const std::function<void(ui::TSetupForm&)>& act) {
        // Registered before ShowSetupDialog, which returns only once the dialog has been answered.
        // So act has to end by pressing OK or Cancel. It is captured by copy, and the wait lets
        // the token check finish before act touches a field.
        OnNextModal<ui::TSetupForm>([act](ui::TSetupForm& dialog) {
            EXPECT_TRUE(QTest::qWaitFor([&dialog] { return dialog.TokenCheckDone(); }, kGuiWaitMs));
            act(dialog);
        });
        return ui::ShowSetupDialog(*m_engine);
    }
    // Press and Type take the dialog as a parameter because RunDialog leaves m_dialog empty. Being
    // static, they can be called from callbacks that capture nothing.
    static void Press(ui::TSetupForm& dialog, const char* button) { dialog.findChild<QPushButton*>(button)->click(); }
    // Replaces the whole text at once. setText is not held back by a validator, so tests of what a
    // field accepts have to send key events instead.
    static void Type(ui::TSetupForm& dialog, const char* field, const QString& text) {
        dialog.findChild<QLineEdit*>(field)->setText(text);
    }

    // Members are destroyed from last to first: the dialog, the engine, the dispatcher the engine
    // was given, then the environment setting. Keep this order when adding members. The optional
    // lets SetUp, not the constructor, set the variable.
    std::optional<ScopedEnv> m_installation;
    ui::QtDispatcher m_dispatcher;
    std::unique_ptr<TPostliftClass> m_engine;
    // Set by Open alone; null in tests that use RunDialog or build a dialog themselves.
    std::unique_ptr<ui::TSetupForm> m_dialog;
};

// The cases run in order on one open dialog, so each starts from the state the one before left.
// Moving or inserting a case changes what the later ones begin with.
TEST_F(SetupForm, EnablingGroupsFollowEveryChoice) {
    const std::vector<const char*> ftp = {
        "LabeledEdit_FtpHost", "LabeledEdit_FtpHost_Caption", "LabeledEdit_FtpPort",      "CheckBox_FtpPassive",
        "LabeledEdit_FtpUser", "LabeledEdit_FtpPass",         "LabeledEdit_FtpDirectory", "Button8"};
    const std::vector<const char*> folder = {"LabeledEdit_FileDirectory", "LabeledEdit_FileDirectory_Caption",
                                             "Button4", "Label1"};
    const std::vector<const char*> backup = {"LabeledEdit_BackupDirectory", "LabeledEdit_BackupDirectory_Caption",
                                             "Button5"};
    const std::vector<const char*> contactMax = {"LabeledEdit7", "LabeledEdit7_Caption"};
    const std::vector<const char*> iMode = {"LabeledEdit_iModeAddress", "LabeledEdit_iModeAddress_Caption", "Label2",
                                            "DateTimePicker_iModeDate", "Label3"};
    // expected points at the widget lists above and pairs each with the state wanted for all its
    // widgets. A group left out is not checked in that case, which is how a row names only what
    // its choice affects.
    struct Case {
        const char* name;
        std::function<void(SetupForm&)> act;
        std::vector<std::pair<const std::vector<const char*>*, bool>> expected;
    };
    // For the file source, 0 enables the folder group, 1 the FTP group and 2 both. For the backup,
    // 1 and 2 need a folder, while 0 and 3 do not. Every switch is also taken back, so a rule that
    // enables but fails to disable shows up.
    const std::vector<Case> cases = {
        {"as loaded: folder source, no backup, contacts and iMode off",
         [](SetupForm&) {},
         {{&ftp, false}, {&folder, true}, {&backup, false}, {&contactMax, false}, {&iMode, false}}},
        {"always the FTP server",
         [](SetupForm& t) { t.Choose("RadioGroup_FilePlace", 1); },
         {{&ftp, true}, {&folder, false}}},
        {"FTP when the folder is missing",
         [](SetupForm& t) { t.Choose("RadioGroup_FilePlace", 2); },
         {{&ftp, true}, {&folder, true}}},
        {"always the folder again",
         [](SetupForm& t) { t.Choose("RadioGroup_FilePlace", 0); },
         {{&ftp, false}, {&folder, true}}},
        {"copy to the backup folder", [](SetupForm& t) { t.Choose("RadioGroup_Backup", 1); }, {{&backup, true}}},
        {"copy, then delete", [](SetupForm& t) { t.Choose("RadioGroup_Backup", 2); }, {{&backup, true}}},
        {"delete", [](SetupForm& t) { t.Choose("RadioGroup_Backup", 3); }, {{&backup, false}}},
        {"do nothing", [](SetupForm& t) { t.Choose("RadioGroup_Backup", 0); }, {{&backup, false}}},
        {"contact names on", [](SetupForm& t) { t.Tick("CheckBox_GmailContact", true); }, {{&contactMax, true}}},
        {"contact names off", [](SetupForm& t) { t.Tick("CheckBox_GmailContact", false); }, {{&contactMax, false}}},
        {"iMode address on", [](SetupForm& t) { t.Tick("CheckBox_iModeMail", true); }, {{&iMode, true}}},
        {"iMode address off", [](SetupForm& t) { t.Tick("CheckBox_iModeMail", false); }, {{&iMode, false}}},
    };
    // Sets the start state the first case expects. It has to come before Open, which copies these
    // settings into the widgets.
    m_engine->SetDataPlaceType(0);
    m_engine->SetBackupType(0);
    m_engine->SetGmailContactUse(false);
    m_engine->SetiModeConv(false);
    Open();
    for (const auto& c : cases) {
        c.act(*this);
        for (const auto& [group, enabled] : c.expected) {
            for (const char* name : *group) EXPECT_EQ(Find(name)->isEnabled(), enabled) << c.name << ": " << name;
        }
    }
}

// The choices come from the engine alone and nothing is clicked, so this fails if the rules run
// only on a change made by the user. Source 1 turns Button4 off, and backup type 2 turns Button5
// on.
TEST_F(SetupForm, RulesAreAppliedBeforeTheDialogShows) {
    m_engine->SetDataPlaceType(1);
    m_engine->SetBackupType(2);
    m_engine->SetGmailContactUse(true);
    m_engine->SetiModeConv(true);
    Open();
    EXPECT_TRUE(Find("LabeledEdit_FtpHost")->isEnabled());
    EXPECT_FALSE(Find("Button4")->isEnabled());
    EXPECT_TRUE(Find("Button5")->isEnabled());
    EXPECT_TRUE(Find("LabeledEdit7")->isEnabled());
    EXPECT_TRUE(Find("DateTimePicker_iModeDate")->isEnabled());
}

TEST_F(SetupForm, ConnectionTestNeedsHostPortAndAccountUntrimmed) {
    // Everything the button needs is filled in and the password is empty, so each case below
    // alters one field of a complete set.
    m_engine->SetImap4Host({"imap.example.jp", "user", "", 993, false});
    Open();
    // Each emptied field is filled again by the next row, so that one gap at a time disables the
    // button. Three blanks count as a host, and that host stays for the later rows. The last row
    // shows that an empty password does not matter.
    const struct {
        const char* field;
        const char* text;
        bool enabled;
    } cases[] = {
        {"LabeledEdit_ImapHost", "", false}, {"LabeledEdit_ImapHost", "   ", true},
        {"LabeledEdit_ImapPort", "", false}, {"LabeledEdit_ImapPort", "993", true},
        {"LabeledEdit_ImapUser", "", false}, {"LabeledEdit_ImapUser", "user", true},
        {"LabeledEdit_ImapPass", "", true},
    };
    for (const auto& c : cases) {
        Field(c.field)->setText(c.text);
        EXPECT_EQ(Find("Button1")->isEnabled(), c.enabled) << c.field << " = \"" << c.text << "\"";
    }
}

TEST_F(SetupForm, PortFieldsTakeAtMostFiveDigits) {
    // Source 2 enables the FTP fields too; a disabled field would ignore the keys sent below.
    m_engine->SetDataPlaceType(2);
    Open();
    for (const char* name : {"LabeledEdit_ImapPort", "LabeledEdit_FtpPort"}) {
        Field(name)->clear();
        // Sent as single key presses, so the field's own limits apply. Of "12a-3456789" the letter
        // and the dash are refused, 1 to 5 fill the field, and 6 to 9 no longer fit.
        QTest::keyClicks(Field(name), "12a-3456789");
        EXPECT_EQ(Field(name)->text(), "12345") << name;
    }
    EXPECT_EQ(Find<QSpinBox>("LabeledEdit_RetryCount")->maximum(), 99);
    EXPECT_EQ(Find<QSpinBox>("LabeledEdit7")->singleStep(), 100);
    EXPECT_EQ(Field("LabeledEdit_ImapPass")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Field("LabeledEdit_FtpPass")->echoMode(), QLineEdit::Password);
}

TEST_F(SetupForm, OkWritesEveryFieldBackIntoTheEngine) {
    // Set beforehand to show that it survives: the callback changes the password but leaves the
    // account name alone.
    m_engine->SetToken("feed-token");
    const bool confirmed = RunDialog([](ui::TSetupForm& dialog) {
        Type(dialog, "LabeledEdit_ImapHost", "imap.example.jp");
        // Left empty on purpose, like the FTP port below; the engine is expected to end up with
        // 993 and 21.
        Type(dialog, "LabeledEdit_ImapPort", "");
        Type(dialog, "LabeledEdit_ImapPass", "新しいパス");
        Type(dialog, "LabeledEdit_LabelRcv", "受信/携帯");
        Type(dialog, "LabeledEdit_LabelSnd", "送信");
        dialog.findChild<QSpinBox*>("LabeledEdit_RetryCount")->setValue(7);
        // The check boxes are clicked, not set, so the results expected below hold only while the
        // loaded settings have them off. A changed default would turn these clicks into switching
        // off.
        dialog.findChild<QCheckBox*>("CheckBox_LimitWait")->click();
        dialog.findChild<QCheckBox*>("CheckBox_GmailContact")->click();
        dialog.findChild<QSpinBox*>("LabeledEdit7")->setValue(2500);
        dialog.findChild<QRadioButton*>("RadioGroup_FilePlace_2")->click();
        Type(dialog, "LabeledEdit_FileDirectory", "/home/user/mail");
        Type(dialog, "LabeledEdit_FtpHost", "192.168.0.9");
        Type(dialog, "LabeledEdit_FtpPort", "");
        dialog.findChild<QCheckBox*>("CheckBox_FtpPassive")->click();
        Type(dialog, "LabeledEdit_FtpDirectory", "/export");
        dialog.findChild<QRadioButton*>("RadioGroup_Backup_3")->click();
        dialog.findChild<QCheckBox*>("CheckBox_iModeMail")->click();
        Type(dialog, "LabeledEdit_iModeAddress", "me@docomo.ne.jp");
        // The field holds a date without a time; the engine is expected to get midnight at the
        // start of that day.
        dialog.findChild<QDateEdit*>("DateTimePicker_iModeDate")->setDate(QDate(2011, 3, 31));
        Press(dialog, "Button_OK");
    });
    ASSERT_TRUE(confirmed);
    const auto& s = m_engine->Settings();
    EXPECT_EQ(s.Imap4Host.Host, "imap.example.jp");
    EXPECT_EQ(s.Imap4Host.Port, 993) << "an empty port is the protocol's own";
    EXPECT_EQ(s.Imap4Host.Pass, "新しいパス");
    EXPECT_EQ(s.Token, "feed-token") << "only the password changed";
    EXPECT_EQ(s.LabelRcv, "受信/携帯");
    EXPECT_EQ(s.LabelSnd, "送信");
    EXPECT_EQ(s.RetryCount, 7);
    EXPECT_EQ(s.LimitWait, 3600) << "an hour, as the check box says";
    EXPECT_TRUE(s.GmailContactUse);
    EXPECT_EQ(s.GmailContactMax, 2500);
    EXPECT_EQ(s.DataPlaceType, 2);
    EXPECT_EQ(s.DataFolder, "/home/user/mail");
    EXPECT_EQ(s.FtpHost.Host, "192.168.0.9");
    EXPECT_EQ(s.FtpHost.Port, 21);
    EXPECT_TRUE(s.FtpPassive);
    EXPECT_EQ(s.FtpDirectory, "/export");
    EXPECT_EQ(s.BackupType, 3);
    EXPECT_TRUE(s.iModeConv);
    EXPECT_EQ(s.iModeAddress, "me@docomo.ne.jp");
    EXPECT_EQ(s.iModeDate, EncodeDateTime(2011, 3, 31, 0, 0, 0, 0));
}

// A service chosen fills where its server is, which stays editable; another server leaves the fields as they are.
TEST_F(SetupForm, AProviderChosenFillsWhereItsServerIs) {
    const bool confirmed = RunDialog([](ui::TSetupForm& dialog) {
        auto* provider = dialog.findChild<QComboBox*>("ComboBox_Provider");
        EXPECT_EQ(provider->currentText(), "Gmail / Google Workspace") << "as a settings file without the key";
        // A port that differs from the service's own, so that the 993 expected after the choice
        // proves the port was overwritten and not merely left alone.
        Type(dialog, "LabeledEdit_ImapPort", "1993");
        QTest::keyClick(provider, Qt::Key_Down);
        EXPECT_EQ(provider->currentText(), "Microsoft 365 / Outlook.com");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("LabeledEdit_ImapHost")->text(), "outlook.office365.com");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("LabeledEdit_ImapPort")->text(), "993");
        // The last entry stands for any other server and brings no address, so the host of the
        // entry before it has to remain.
        QTest::keyClick(provider, Qt::Key_Down);
        EXPECT_EQ(provider->currentText(), "その他のサーバー");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("LabeledEdit_ImapHost")->text(), "outlook.office365.com");
        Type(dialog, "LabeledEdit_ImapHost", "mail.example.jp");
        Press(dialog, "Button_OK");
    });
    ASSERT_TRUE(confirmed);
    // The number is the position in the list: from 0, two steps down give 2. The host typed after
    // the choice is kept.
    EXPECT_EQ(m_engine->Provider(), 2);
    EXPECT_EQ(m_engine->Imap4Host().Host, "mail.example.jp");
}

TEST_F(SetupForm, ChangedAccountEmptiesTheContactFeedToken) {
    const struct {
        const char* name;
        QString account;
        bool tokenKept;
    } cases[] = {
        {"same account", "Me@example.jp", true},
        {"another account", "other@example.jp", false},
        {"only the letter case changed", "me@example.jp", false},
    };
    for (const auto& c : cases) {
        // Set anew for each case, because the OK of the previous one has written its account into
        // the engine and may have emptied the token.
        m_engine->SetImap4Host({"imap.example.jp", "Me@example.jp", "pass", 993, false});
        m_engine->SetToken("feed-token");
        ASSERT_TRUE(RunDialog([&c](ui::TSetupForm& dialog) {
            Type(dialog, "LabeledEdit_ImapUser", c.account);
            Press(dialog, "Button_OK");
        })) << c.name;
        EXPECT_EQ(m_engine->Token().empty(), !c.tokenKept) << c.name;
    }
}

TEST_F(SetupForm, CancelLeavesTheEngineUntouched) {
    m_engine->SetImap4Host({"imap.example.jp", "me", "pass", 993, false});
    m_engine->SetToken("feed-token");
    // A copy by value, so later changes in the engine cannot reach it; a reference could end up
    // being compared with itself.
    const TEngineSettings before = m_engine->Settings();
    EXPECT_FALSE(RunDialog([](ui::TSetupForm& dialog) {
        Type(dialog, "LabeledEdit_ImapUser", "other");
        Type(dialog, "LabeledEdit_LabelRcv", "elsewhere");
        dialog.findChild<QRadioButton*>("RadioGroup_FilePlace_1")->click();
        Press(dialog, "Button_Cancel");
    }));
    const auto& after = m_engine->Settings();
    EXPECT_EQ(after.Imap4Host.User, before.Imap4Host.User);
    EXPECT_EQ(after.LabelRcv, before.LabelRcv);
    EXPECT_EQ(after.DataPlaceType, before.DataPlaceType);
    EXPECT_EQ(after.Token, "feed-token");
}

TEST_F(SetupForm, FolderBrowsersOpenAtTheFieldsFolderAndTakeOnlyAChoice) {
    // The mail and chosen folders are really created, while the backup folder is set to one that
    // does not exist. Its browser therefore cannot start at the field's folder, which is the false
    // in the third row.
    const auto mail = m_folder / "mail";
    const auto chosen = m_folder / "chosen";
    std::filesystem::create_directories(mail);
    std::filesystem::create_directories(chosen);
    m_engine->SetDataFolder(mail.string());
    // Backup type 1 enables Button5; a click on a disabled button would open nothing.
    m_engine->SetBackupType(1);
    m_engine->SetBackupFolder((m_folder / "missing").string());
    Open();
    // The first two rows differ only in the answer: a rejected browser must leave the field as it
    // was, an accepted one must put the chosen folder in.
    const struct {
        const char* button;
        const char* field;
        const char* title;
        bool startsAtField;
        bool choose;
    } cases[] = {
        {"Button4", "LabeledEdit_FileDirectory", "Eml/Vmgファイルのフォルダを選択して下さい", true, false},
        {"Button4", "LabeledEdit_FileDirectory", "Eml/Vmgファイルのフォルダを選択して下さい", true, true},
        {"Button5", "LabeledEdit_BackupDirectory", "バックアップ先フォルダを選択して下さい", false, true},
    };
    for (const auto& c : cases) {
        const QString before = Field(c.field)->text();
        QString title;
        QString startedAt;
        // Registered before the click, which opens the browser. The local variables can be
        // captured by reference because the handler runs while the click is still in progress. If
        // no browser opened, title would stay empty and the comparison below would fail.
        OnNextModal<QFileDialog>([&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            startedAt = dialog.directory().absolutePath();
            if (!c.choose) return dialog.reject();
            // Into the folder, nothing selected in it: the folder itself is the answer.
            dialog.setDirectory(QString::fromStdString(chosen.string()));
            dialog.selectFile(QString());
            // QFileDialog declares accept as protected, while in QDialog it is public. The cast
            // makes the call possible, and as the method is virtual, QFileDialog's own version
            // still runs.
            static_cast<QDialog&>(dialog).accept();
        });
        Find<QPushButton>(c.button)->click();
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(startedAt == before, c.startsAtField) << c.button << " opened at " << startedAt.toStdString();
        EXPECT_EQ(Field(c.field)->text().toStdString(), c.choose ? chosen.string() : before.toStdString()) << c.button;
    }
}

TEST_F(SetupForm, VersionTabNamesTheVersionAndTheTlsLibrary) {
    Open();
    // Read from the native window, whose handle exists only once the dialog has been shown, as
    // Open does.
    EXPECT_EQ(m_dialog->windowHandle()->title(), "設定") << "the caption alone in the title bar";
    const QString text = Find<QPlainTextEdit>("Memo1")->toPlainText();
    EXPECT_TRUE(text.startsWith("\n▼ Postlift version " + QString::fromStdString(GetFileVersionText()) + "\n"))
        << text.toStdString();
    // The marker has to be replaced by the real version; the search ignores case, so a marker in
    // another spelling is found too.
    EXPECT_FALSE(text.contains("$VERSION$", Qt::CaseInsensitive));
    EXPECT_TRUE(text.contains("OpenSSL 3")) << text.toStdString();
    EXPECT_FALSE(text.contains(".dll")) << text.toStdString();
}

// A client of each service, as an installation file names them.
std::shared_ptr<const auth::BrowserSignIn> SignInOf(auth::SignInService service) {
    // Both services get a client, so one helper serves either value of service. The Microsoft
    // entry has an id but no secret.
    auth::Installation installation;
    installation.clientId = "client";
    installation.clientSecret = "secret";
    installation.microsoft.clientId = "client";
    return auth::MakeBrowserSignIn(service, installation);
}

// Blanks alone do not enable OK, but blanks around a code do no harm: " 4/0AX-code " is accepted.
TEST_F(SetupForm, AuthorizationOkNeedsACodeBesidesBlanks) {
    ui::TOAuth2Form dialog(SignInOf(auth::SignInService::Google));
    auto* code = dialog.findChild<QLineEdit*>("LabeledEdit1");
    auto* ok = dialog.findChild<QPushButton*>("Button3");
    EXPECT_FALSE(ok->isEnabled());
    code->setText("   ");
    EXPECT_FALSE(ok->isEnabled());
    code->setText(" 4/0AX-code ");
    EXPECT_TRUE(ok->isEnabled());
    // This dialog is not shown, so isVisible would be false for every widget. isVisibleTo asks
    // whether the field would appear along with the dialog, and so proves that it is hidden
    // itself. Its text can still be read: the redirect address is percent-encoded, with %3A for
    // the colon before the port.
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("LabeledEdit2")->isVisibleTo(&dialog));
    EXPECT_TRUE(
        dialog.findChild<QLineEdit*>("LabeledEdit2")->text().contains("redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
}

TEST_F(SetupForm, Screenshots) {
    // Skipped when the variable is unset and also when it is empty, so an ordinary test run writes
    // no pictures.
    if (qEnvironmentVariableIsEmpty("POSTLIFT_SCREENSHOT_DIR"))
        GTEST_SKIP() << "make screenshots sets POSTLIFT_SCREENSHOT_DIR";
    m_engine->SetImap4Host({"imap.example.jp", "me@example.jp", "pass", 993, false});
    m_engine->SetProvider(2);  // a server of its own, as the host says
    m_engine->SetDataPlaceType(2);
    m_engine->SetBackupType(1);
    Open();
    auto* pages = Find<QTabWidget>("PageControl1");
    // Pages count from 0 and file names from 1, so page 0 becomes settings-1.png. A new tab gets
    // its picture without a change here.
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        Screenshot(*m_dialog, QString("settings-%1.png").arg(page + 1).toUtf8().constData());
    }
    ui::TOAuth2Form authorization(SignInOf(auth::SignInService::Google));
    authorization.setWindowTitle("Google認証 - Gmail");
    authorization.show();
    Screenshot(authorization, "google-authorization.png");
    // The English user interface, for an English locale.
    const auto english = ui::LoadTranslation(QLocale(QLocale::English, QLocale::UnitedStates), {"", false});
    ASSERT_NE(english, nullptr);
    // Qt keeps only a pointer to the translator, so english has to live until it is removed below.
    QCoreApplication::installTranslator(english.get());
    {
        // A new dialog, built while the translator is installed, so that its texts are looked up
        // in English. The block destroys it before the translator is taken out.
        ui::TSetupForm translated(IniPath());
        translated.LoadFrom(*m_engine);
        translated.show();
        Screenshot(translated, "settings-1-en.png");
    }
    // Removed before the next form is built, which would otherwise come out in English, and before
    // english is destroyed at the end of the test.
    QCoreApplication::removeTranslator(english.get());
    ui::TOAuth2Form microsoft(SignInOf(auth::SignInService::Microsoft));
    microsoft.setWindowTitle(microsoft.windowTitle() + " - Microsoft 365 / Outlook.com");
    microsoft.show();
    Screenshot(microsoft, "microsoft-authorization.png");
}

}  // namespace
}  // namespace postlift::test
