// The authorization button of the settings dialog against the stand-in identity service, with the test playing
// the user and the browser: Google's loopback flow, a refused pasted code, a dialog opened with an authorization
// stored, and Microsoft's sign-in for a Microsoft 365 account.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <map>
#include <regex>
#include <string>

#include "auth/oauth_fixture.h"
#include "auth/token_store.h"
#include "gui_fixture.h"
#include "net/url_encoding.h"
#include "platform/ini_file.h"
#include "ui/oauth2_form.h"
#include "ui/setup_form.h"

namespace postlift::test {
namespace {

class SetupAuthorization : public OAuthTest {
protected:
    void SetUp() override {
        FakeGoogleOptions options;
        options.redirectUri.clear();  // the loopback port is the dialog's choice
        options.anyCodeVerifier = true;
        // A fatal failure inside StartGoogle returns from that function alone; the macro makes
        // SetUp stop too, and the test body is then not run.
        ASSERT_NO_FATAL_FAILURE(StartGoogle(options));
    }
    // Destroys the dialog before the base fixture's service and settings file go. It also runs
    // after a SetUp that stopped early, where the pointer is still null and reset does nothing.
    void TearDown() override { m_dialog.reset(); }

    ui::TSetupForm& Open() {
        m_dialog = std::make_unique<ui::TSetupForm>(SettingsFile());
        m_dialog->show();
        // The account fields follow the result of this check, so they are not looked at earlier.
        // EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_dialog->TokenCheckDone(); }, kGuiWaitMs));
        return *m_dialog;
    }
    // True only with all three widgets enabled, so a false result says that at least one is
    // disabled, not that all are.
    bool AccountFieldsEnabled() const {
        return m_dialog->findChild<QPushButton*>("Button10")->isEnabled() &&
               m_dialog->findChild<QLineEdit*>("LabeledEdit_ImapUser")->isEnabled() &&
               m_dialog->findChild<QLineEdit*>("LabeledEdit_ImapPass")->isEnabled();
    }
    // Runs "Google OAuth2 認証" with act playing the user in the authorization dialog.
    void Authorize(std::function<void(ui::TOAuth2Form&)> act) {
        GuiHarness::OnNextModal<ui::TOAuth2Form>(std::move(act));
        m_dialog->findChild<QPushButton*>("Button10")->click();
    }
    [[nodiscard]] std::string StoredToken() const {
        return platform::IniFile(SettingsFile()).ReadString("Gmail", "Token", "");
    }

    std::unique_ptr<ui::TSetupForm> m_dialog;
};

TEST_F(SetupAuthorization, BrowserComesBackWithTheCodeAndTheTokenIsStoredAtOnce) {
    StandInBrowser browser;
    Open();
    ASSERT_TRUE(AccountFieldsEnabled());
    std::string opened;
    QString message;
    Authorize([&](ui::TOAuth2Form& dialog) {
        dialog.findChild<QPushButton*>("Button1")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(opened = browser.TakeOpened().value_or("")).empty(); }, kGuiWaitMs));
        EXPECT_EQ(dialog.findChild<QLineEdit*>("LabeledEdit2")->text().toStdString(), opened) << "the copied address";
        // The answer to the message box has to be ready before the request below, since the code's
        // arrival sets off the exchange that ends in that box.
        GuiHarness::OnNextMessage([&message](QMessageBox& box) {
            message = box.text();
            box.accept();
        });
        auto query = QueryOf(opened);
        // With port 40123 in the redirect address, port[1] is "40123". The match holds iterators
        // into the string inside query, so that entry must stay unchanged while port is used.
        std::smatch port;
        ASSERT_TRUE(std::regex_match(query["redirect_uri"], port, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")))
            << opened;
        EXPECT_EQ(query["scope"], "https://mail.google.com/ https://www.googleapis.com/auth/contacts.readonly");
        const std::string page =
            BrowserGet(static_cast<std::uint16_t>(std::stoi(port[1])),
                       "/?state=" + net::PercentEncode(query["state"]) + "&code=" + net::PercentEncode(Options().code));
        EXPECT_NE(page.find("Authorization received"), std::string::npos) << page;
    });
    EXPECT_EQ(message, "Google認証が完了しました");
    EXPECT_FALSE(AccountFieldsEnabled()) << "not needed while a token is stored";
    // Checks the shape alone: 16 letters or digits, then at least one more character of the base64
    // set, so 17 characters or more. That the value can be used is shown by the load below.
    EXPECT_TRUE(std::regex_match(StoredToken(), std::regex("[A-Za-z0-9]{16}[A-Za-z0-9+/=]+"))) << StoredToken();
    std::string accessToken;
    EXPECT_TRUE(LoadGmailAccessToken(SettingsFile(), accessToken));
    EXPECT_EQ(accessToken, Options().accessToken);
    const auto requests = m_google.Requests();
    ASSERT_FALSE(requests.empty());
    // The list is fetched after the access token was loaded, so it may hold later requests; the
    // first one is the code's exchange.
    const std::map<std::string, std::string> form(requests[0].form.begin(), requests[0].form.end());
    EXPECT_EQ(form.at("redirect_uri"), QueryOf(opened)["redirect_uri"]);
    EXPECT_FALSE(form.at("code_verifier").empty());
}

TEST_F(SetupAuthorization, RefusedCodeLeavesTheDialogOpenAndStoresNothing) {
    Open();
    bool stayedOpen = false;
    QString said;
    Authorize([&](ui::TOAuth2Form& dialog) {
        auto* ok = dialog.findChild<QPushButton*>("Button3");
        dialog.findChild<QLineEdit*>("LabeledEdit1")->setText("4/0-not-the-code");
        GuiHarness::OnNextMessage([&said](QMessageBox& box) {
            said = box.text();
            box.accept();
        });
        // The click returns while the exchange is still running, which is why the disabled button
        // can be seen here and the refusal has to be waited for.
        ok->click();
        EXPECT_FALSE(ok->isEnabled()) << "one exchange at a time";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, kGuiWaitMs));
        stayedOpen = dialog.isVisible() && dialog.FRefToken.empty() && ok->isEnabled();
        // After a refusal the dialog stays open, so the act has to close it or Authorize would not
        // return.
        dialog.findChild<QPushButton*>("Button4")->click();
    });
    EXPECT_TRUE(said.startsWith("コードが受け付けられませんでした\n(")) << said.toStdString();
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(StoredToken().empty());
    EXPECT_TRUE(AccountFieldsEnabled());
    ASSERT_EQ(m_google.Requests().size(), 1U);
}

TEST_F(SetupAuthorization, PastedRedirectAddressIsExchanged) {
    Open();
    Authorize([&](ui::TOAuth2Form& dialog) {
        const auto query = QueryOf(dialog.findChild<QLineEdit*>("LabeledEdit2")->text().toStdString());
        // The browser could not reach this machine and stopped on the redirect address: the user copies it.
        const std::string address = query.at("redirect_uri") + "?state=" + query.at("state") +
                                    "&code=" + net::PercentEncode(Options().code) + "&scope=x";
        GuiHarness::OnNextMessage([](QMessageBox& box) { box.accept(); });
        // Blanks around the address and the extra scope field imitate a careless copy; the code
        // still has to be found and decoded.
        dialog.findChild<QLineEdit*>("LabeledEdit1")->setText(QString::fromStdString("  " + address + " "));
        dialog.findChild<QPushButton*>("Button3")->click();
    });
    EXPECT_FALSE(StoredToken().empty());
    EXPECT_FALSE(AccountFieldsEnabled());
}

// Choosing Microsoft 365 turns the button into Microsoft's sign-in: Microsoft's authorize endpoint, the code redeemed
// with the verifier, the token stored where Microsoft connections read it; Google's stays as it was.
TEST_F(SetupAuthorization, AMicrosoftAccountSignsInAtMicrosoft) {
    ASSERT_TRUE(auth::StoreGmailRefreshToken(SettingsFile(), Options().refreshToken));
    Open();
    EXPECT_FALSE(AccountFieldsEnabled()) << "Gmail's authorization is stored";
    auto* provider = m_dialog->findChild<QComboBox*>("ComboBox_Provider");
    auto* button = m_dialog->findChild<QPushButton*>("Button10");
    EXPECT_EQ(button->text(), "Google OAuth2 認証");
    // Entry 1 is the Microsoft account. The fields now depend on another stored token, hence the
    // second wait for the token check.
    provider->setCurrentIndex(1);
    EXPECT_EQ(button->text(), "Microsoft OAuth2 認証");
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_dialog->TokenCheckDone(); }, kGuiWaitMs));
    ASSERT_TRUE(AccountFieldsEnabled()) << "no Microsoft sign-in stored yet";

    QString title;
    QString message;
    Authorize([&](ui::TOAuth2Form& dialog) {
        title = dialog.windowTitle();
        auto query = QueryOf(dialog.findChild<QLineEdit*>("LabeledEdit2")->text().toStdString());
        EXPECT_EQ(query["scope"], "https://outlook.office.com/IMAP.AccessAsUser.All offline_access");
        std::smatch port;
        ASSERT_TRUE(std::regex_match(query["redirect_uri"], port, std::regex(R"(http://127\.0\.0\.1:(\d+)/)")));
        GuiHarness::OnNextMessage([&message](QMessageBox& box) {
            message = box.text();
            box.accept();
        });
        (void)BrowserGet(
            static_cast<std::uint16_t>(std::stoi(port[1])),
            "/?state=" + net::PercentEncode(query["state"]) + "&code=" + net::PercentEncode(Options().code));
    });
    EXPECT_EQ(title, "Microsoft認証 - Microsoft 365 / Outlook.com");
    EXPECT_EQ(message, "Microsoft認証が完了しました");
    EXPECT_FALSE(AccountFieldsEnabled());
    const auto requests = m_google.Requests();
    ASSERT_FALSE(requests.empty());
    // The last request is taken because the check of the stored Gmail token may have sent earlier
    // ones.
    EXPECT_EQ(requests.back().path, "/common/oauth2/v2.0/token");
    const std::filesystem::path& settings = SettingsFile();
    EXPECT_FALSE(platform::IniFile(settings).ReadString("Microsoft", "Token", "").empty());
    EXPECT_FALSE(StoredToken().empty()) << "Google's authorization is untouched";
    std::string accessToken;
    EXPECT_TRUE(LoadMicrosoftAccessToken(settings, accessToken));
}

// No button is pressed: the check made on opening has to find the stored token and disable the
// fields by itself.
TEST_F(SetupAuthorization, DialogOpenedWithAValidAuthorizationDisablesTheAccountFields) {
    ASSERT_TRUE(auth::StoreGmailRefreshToken(SettingsFile(), Options().refreshToken));
    Open();
    EXPECT_FALSE(AccountFieldsEnabled());
}

}  // namespace
}  // namespace postlift::test
