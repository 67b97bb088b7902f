// The FTP connection dialog, and the directory browser against pyftpdlib and vsftpd: the listing's rows and their
// order, navigation, the failure texts, and the directory handed back to the settings dialog.

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <optional>
#include <string>

#include "gui_fixture.h"
#include "support/ftp_server.h"
#include "support/scoped_env.h"
#include "support/server_availability.h"
#include "ui/ftp_connect_form.h"
#include "ui/select_ftp_dir_form.h"
#include "ui/setup_form.h"

namespace postlift::test {
namespace {

namespace fs = std::filesystem;

// The dialog takes its values by reference: they fill the fields, and the caller's variables
// change only when OK is pressed.
TEST(FtpConnectDialog, OkNeedsAHostAndHandsTheValuesBack) {
    std::string host = "ftp.example.jp", user = "mailer", pass = "old";
    int32_t port = 2121;
    bool passive = false;
    GuiHarness::OnNextModal<QDialog>([](QDialog& dialog) {
        // The rule is tried in both directions: a host turns OK on, an empty or blank one turns it
        // off, and it has to be on again for the click at the end.
        auto* hostField = dialog.findChild<QLineEdit*>("LabeledEdit_FtpHost");
        auto* ok = dialog.findChild<QPushButton*>("Button1");
        EXPECT_EQ(dialog.findChild<QLineEdit*>("LabeledEdit_FtpPort")->text(), "2121");
        EXPECT_TRUE(ok->isEnabled());
        hostField->setText("");
        EXPECT_FALSE(ok->isEnabled());
        hostField->setText("   ");
        EXPECT_FALSE(ok->isEnabled()) << "blanks are no host";
        hostField->setText("192.168.0.9");
        GuiHarness::Screenshot(dialog, "ftp-connection.png");
        // Clears the port that came in as 2121, to see what the dialog hands back for an empty
        // field.
        dialog.findChild<QLineEdit*>("LabeledEdit_FtpPort")->setText("");
        dialog.findChild<QLineEdit*>("LabeledEdit_FtpPass")->setText("new");
        ok->click();
    });
    ASSERT_TRUE(ui::ShowFtpConnectDialog(host, user, pass, port, passive));
    EXPECT_EQ(host, "192.168.0.9");
    EXPECT_EQ(port, 21) << "an empty port is FTP's own";
    EXPECT_EQ(pass, "new");

    // The second round starts from the values the first one left, so a pass of "new" afterwards
    // shows that Cancel wrote nothing.
    GuiHarness::OnNextModal<QDialog>([](QDialog& dialog) {
        dialog.findChild<QLineEdit*>("LabeledEdit_FtpPass")->setText("discarded");
        dialog.findChild<QPushButton*>("Button2")->click();
    });
    EXPECT_FALSE(ui::ShowFtpConnectDialog(host, user, pass, port, passive));
    EXPECT_EQ(pass, "new");
}

// Runs each test once per FTP daemon, with a fresh server and a small directory tree of its own.
// Tests call Open first, as the other helpers reach into m_dialog.
class FtpBrowser : public ::testing::TestWithParam<FtpDaemon> {
protected:
    void SetUp() override {
        FtpServerOptions options;
        options.daemon = GetParam();
        // pyftpdlib's MLSD follows links and calls them directories; its LIST, like vsftpd's, shows them as links.
        options.mlsd = GetParam() == FtpDaemon::Vsftpd;
        POSTLIFT_START_SERVER(m_server, options);
        // Kept so that Host and the tests log in with the same user and password the server was
        // started with.
        m_options = options;
        const fs::path home = m_server.Home();
        // The mixed case matters: ignoring case gives abc, ABD, zeta, while byte order would put
        // ABD first.
        for (const char* directory : {"zeta", "ABD", "abc"}) fs::create_directories(home / directory);
        WriteBytes(home / "big.eml", std::string(1'500'000, 'x'));
        WriteBytes(home / "Small.eml", "x");
        // A link to a directory that really exists, so its absence from the listing cannot be
        // blamed on a dead target.
        fs::create_directory_symlink(home / "abc", home / "link");
    }
    // Closes the browser while the server is still up.
    void TearDown() override { m_dialog.reset(); }

    // The password is a parameter so that a test can log in with a wrong one; the rest matches the
    // running server.
    THostData Host(const std::string& password) const {
        return {"127.0.0.1", m_options.user, password, m_server.Port(), false};
    }
    // The browser shown at directory, once its first command chain has ended.
    void Open(const std::string& directory, const std::string& password) {
        m_dialog = std::make_unique<ui::TSelectFtpDirForm>(Host(password), true, directory);
        m_dialog->show();
        WaitUntilIdle();
    }
    // qWaitFor keeps the event loop turning, which lets the browser's work finish. The ASSERT
    // leaves only this helper: a timeout marks the test as failed, but its next lines still run.
    void WaitUntilIdle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_dialog->Busy(); }, kGuiWaitMs));
    }
    QTreeWidget* List() { return m_dialog->findChild<QTreeWidget*>("ListView_FtpList"); }
    QString Info() { return m_dialog->findChild<QLineEdit*>("LabeledEdit_FtpInfo")->text(); }
    bool CanChoose() { return m_dialog->findChild<QPushButton*>("Button1")->isEnabled(); }
    // Collects column 0 in the order shown, so comparing the result checks sorting as well as
    // content.
    QStringList Names() {
        QStringList names;
        for (int row = 0; row < List()->topLevelItemCount(); ++row) names << List()->topLevelItem(row)->text(0);
        return names;
    }
    void DoubleClick(const QString& name) {
        const auto found = List()->findItems(name, Qt::MatchExactly);
        // The name has to match exactly one row, since the click goes to the position of the first
        // match.
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        const QPoint at = List()->visualItemRect(found.front()).center();
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at);
        WaitUntilIdle();
    }
    // Return in the path field is what starts the navigation; setting the text alone is not enough
    // for a user either.
    void TypePath(const QString& path) {
        auto* field = m_dialog->findChild<QLineEdit*>("LabeledEdit_FtpPath");
        field->setText(path);
        QTest::keyClick(field, Qt::Key_Return);
        WaitUntilIdle();
    }

    FtpServer m_server;
    FtpServerOptions m_options;
    // Declared after m_server, so it is destroyed first even without TearDown.
    std::unique_ptr<ui::TSelectFtpDirForm> m_dialog;
};

// The start directory is two spaces, which has to be taken as the root and not sent as a name.
TEST_P(FtpBrowser, BlankStartListsTheRootDirectoriesFirstWithoutLinks) {
    Open("  ", m_options.password);
    EXPECT_EQ(Info(), "一覧を取得しました");
    EXPECT_EQ(m_dialog->StateDirectory(), "/");
    EXPECT_TRUE(CanChoose());
    // Directories come before files, and case is ignored within each group: by bytes, Small.eml
    // would precede big.eml. The directory private is not made in SetUp but belongs to the
    // server's home.
    EXPECT_EQ(Names(), (QStringList{"abc", "ABD", "private", "zeta", "big.eml", "Small.eml"}));
    const auto row = [this](const QString& name) { return List()->findItems(name, Qt::MatchExactly).front(); };
    EXPECT_EQ(row("abc")->text(1), "<DIR>");
    // 1,500,000 bytes / 1024 = 1464.8, shown as 1,465 with a thousands separator.
    EXPECT_EQ(row("big.eml")->text(1), "1,465 KB");
    EXPECT_FALSE(row("big.eml")->text(2).isEmpty()) << "the file's date";
    EXPECT_EQ(m_dialog->findChild<QLineEdit*>("LabeledEdit_FtpPath")->text(), "/");
    // Taken for one daemon only, because both runs would write the same picture name.
    if (GetParam() == FtpDaemon::Pyftpdlib) GuiHarness::Screenshot(*m_dialog, "ftp-directory.png");
}

TEST_P(FtpBrowser, NavigatesByDoubleClickUpAndTypedPath) {
    Open("/", m_options.password);
    DoubleClick("big.eml");
    EXPECT_EQ(m_dialog->StateDirectory(), "/") << "a file is not opened";
    // Four directories and two files: the listing is still the one from before the double click.
    EXPECT_EQ(Names().size(), 6);

    DoubleClick("private");
    EXPECT_EQ(m_dialog->StateDirectory(), "/private");
    EXPECT_EQ(Names(), QStringList{"docomo"});
    // Button3 goes to the parent, here from /private back to the root.
    m_dialog->findChild<QPushButton*>("Button3")->click();
    WaitUntilIdle();
    EXPECT_EQ(m_dialog->StateDirectory(), "/");

    // A typed path may jump several levels at once, without listing those between.
    TypePath("/private/docomo/mail");
    EXPECT_EQ(m_dialog->StateDirectory(), "/private/docomo/mail");
    EXPECT_TRUE(m_dialog->isVisible()) << "Enter in the path field is not the default button";

    // After a failed change the rows go and choosing is off, yet StateDirectory keeps the last
    // directory that was listed, so the two no longer describe the same place.
    TypePath("/no/such");
    EXPECT_EQ(Info(), "/no/such を開けませんでした");
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_FALSE(CanChoose());
    EXPECT_EQ(m_dialog->StateDirectory(), "/private/docomo/mail") << "the directory listed last";
}

TEST_P(FtpBrowser, WrongPasswordSaysTheConnectionFailed) {
    Open("/", "wrong");
    EXPECT_EQ(Info(), "ホストの接続に失敗しました");
    EXPECT_FALSE(CanChoose());
    EXPECT_FALSE(m_dialog->findChild<QPushButton*>("Button3")->isEnabled());
    // Without a connection a typed path gets a text of its own, different from the one for the
    // failed login.
    TypePath("/abc");
    EXPECT_EQ(Info(), "ホストに接続していません");
}

TEST_P(FtpBrowser, SettingsDialogTakesTheChosenDirectory) {
    // Points the variable at a file this test does not create, so the settings form does not
    // depend on the environment of whoever runs the tests.
    const ScopedEnv noClient("POSTLIFT_OAUTH_FILE", (m_server.Home() / "none.ini").string());
    ui::TSetupForm settings(m_server.Home() / "postlift.ini");
    settings.findChild<QLineEdit*>("LabeledEdit_FtpHost")->setText("127.0.0.1");
    settings.findChild<QLineEdit*>("LabeledEdit_FtpPort")->setText(QString::number(m_server.Port()));
    settings.findChild<QLineEdit*>("LabeledEdit_FtpUser")->setText(QString::fromStdString(m_options.user));
    settings.findChild<QLineEdit*>("LabeledEdit_FtpPass")->setText(QString::fromStdString(m_options.password));
    settings.findChild<QLineEdit*>("LabeledEdit_FtpDirectory")->setText("/private");
    // This browser belongs to the settings dialog and m_dialog is empty, so WaitUntilIdle cannot
    // be used. The choose button turning on tells that the first listing has succeeded.
    GuiHarness::OnNextModal<ui::TSelectFtpDirForm>([](ui::TSelectFtpDirForm& browser) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return browser.findChild<QPushButton*>("Button1")->isEnabled(); }, kGuiWaitMs));
        EXPECT_EQ(browser.StateDirectory(), "/private");
        browser.findChild<QPushButton*>("Button1")->click();
    });
    // Opens the browser modally; click returns only after the handler has closed it.
    settings.findChild<QPushButton*>("Button8")->click();
    EXPECT_EQ(settings.findChild<QLineEdit*>("LabeledEdit_FtpDirectory")->text(), "/private");
}

// The second argument names the runs, so a failure reads .../Vsftpd or .../Pyftpdlib and not an
// index.
INSTANTIATE_TEST_SUITE_P(Servers, FtpBrowser, ::testing::Values(FtpDaemon::Pyftpdlib, FtpDaemon::Vsftpd),
                         [](const auto& info) { return info.param == FtpDaemon::Vsftpd ? "Vsftpd" : "Pyftpdlib"; });

}  // namespace
}  // namespace postlift::test
