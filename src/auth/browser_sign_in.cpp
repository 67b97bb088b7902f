#include "auth/browser_sign_in.h"

#include "auth/google_oauth2.h"
#include "auth/microsoft_oauth2.h"
#include "auth/token_store.h"
#include "platform/ini_file.h"

namespace postlift::auth {
namespace {

// [Imap4] Provider of Microsoft 365 / Outlook.com.
constexpr int kMicrosoftProvider = 1;

class GoogleSignIn final : public BrowserSignIn {
public:
    explicit GoogleSignIn(const Installation& installation)
        : m_clientId(installation.clientId),
          m_clientSecret(installation.clientSecret),
          m_scope(installation.AuthorizationScope()) {}

    SignInService Service() const noexcept override { return SignInService::Google; }
    std::string ServiceName() const override { return "Google"; }
    std::string Address(const std::string& redirectUri, const PkceRequest& request) const override {
        return Client().GetCodeUrl(redirectUri, request.state, request.challenge);
    }
    std::string PasteCodeAddress() const override { return Client().GetCodeUrl(); }
    bool Redeem(const std::string& code, const std::string& redirectUri, const std::string& verifier,
                std::string& refreshToken, std::string& error) const override {
        TGoogleOAuth2 client = Client();
        const bool redeemed = redirectUri.empty() ? client.GetRefToken(code, refreshToken)
                                                  : client.GetRefToken(code, redirectUri, verifier, refreshToken);
        if (!redeemed) error = client.LastError().empty() ? "Google gave no refresh token" : client.LastError();
        return redeemed;
    }
    bool Store(const std::filesystem::path& iniFile, const std::string& refreshToken) const override {
        return StoreGmailRefreshToken(iniFile, refreshToken);
    }

private:
    [[nodiscard]] TGoogleOAuth2 Client() const { return {m_clientId, m_clientSecret, m_scope}; }

    std::string m_clientId;
    std::string m_clientSecret;
    std::string m_scope;
};

class MicrosoftSignIn final : public BrowserSignIn {
public:
    explicit MicrosoftSignIn(MicrosoftClient client) : m_client(std::move(client)) {}

    SignInService Service() const noexcept override { return SignInService::Microsoft; }
    std::string ServiceName() const override { return "Microsoft"; }
    std::string Address(const std::string& redirectUri, const PkceRequest& request) const override {
        return MicrosoftOAuth2(m_client).AuthorizeUrl(redirectUri, request.state, request.challenge);
    }
    // Microsoft shows no code to paste: its sign-in needs the loopback redirect (or the device code).
    std::string PasteCodeAddress() const override { return {}; }
    bool Redeem(const std::string& code, const std::string& redirectUri, const std::string& verifier,
                std::string& refreshToken, std::string& error) const override {
        MicrosoftOAuth2 client(m_client);
        const bool redeemed = client.RedeemCode(code, redirectUri, verifier, refreshToken);
        if (!redeemed) error = client.LastError();
        return redeemed;
    }
    bool Store(const std::filesystem::path& iniFile, const std::string& refreshToken) const override {
        return StoreMicrosoftRefreshToken(iniFile, refreshToken);
    }

private:
    MicrosoftClient m_client;
};

}  // namespace

SignInService SignInServiceOf(int imapProvider) noexcept {
    return imapProvider == kMicrosoftProvider ? SignInService::Microsoft : SignInService::Google;
}

SignInService SignInServiceOf(const std::filesystem::path& iniFile) {
    return SignInServiceOf(platform::IniFile(iniFile).ReadInteger("Imap4", "Provider", 0));
}

std::unique_ptr<const BrowserSignIn> MakeBrowserSignIn(SignInService service, const Installation& installation) {
    if (service == SignInService::Microsoft) {
        if (!installation.microsoft.Configured()) return nullptr;
        return std::make_unique<MicrosoftSignIn>(installation.microsoft);
    }
    if (!installation.Configured()) return nullptr;
    return std::make_unique<GoogleSignIn>(installation);
}

}  // namespace postlift::auth
