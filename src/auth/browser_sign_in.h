#pragma once
// The sign-in of the IMAP account's service in a browser: Google's, or Microsoft's for a Microsoft 365 /
// Outlook.com account. The address to open (a loopback redirect with PKCE), the exchange of the code that comes
// back, and where the refresh token is stored. Any thread: every exchange makes its own client.

#include <filesystem>
#include <memory>
#include <string>

#include "auth/installation.h"
#include "auth/pkce_request.h"

namespace postlift::auth {

enum class SignInService { Google, Microsoft };

// The service whose sign-in an [Imap4] Provider code uses: Microsoft's for Microsoft 365 / Outlook.com, Google's
// for Gmail and for any other server (one that takes Google's tokens through XOAUTH2).
[[nodiscard]] SignInService SignInServiceOf(int imapProvider) noexcept;
// The same for the provider the settings file names.
[[nodiscard]] SignInService SignInServiceOf(const std::filesystem::path& iniFile);

class BrowserSignIn {
public:
    virtual ~BrowserSignIn() = default;

    [[nodiscard]] virtual SignInService Service() const noexcept = 0;
    // "Google" or "Microsoft", for captions and messages.
    [[nodiscard]] virtual std::string ServiceName() const = 0;
    // The browser's address for a code sent to redirectUri, with the request's state and PKCE challenge.
    [[nodiscard]] virtual std::string Address(const std::string& redirectUri, const PkceRequest& request) const = 0;
    // Where no loopback listener could be opened: an address whose page shows a code to paste; empty where the
    // service has none.
    [[nodiscard]] virtual std::string PasteCodeAddress() const = 0;
    // Exchanges a code for a refresh token; redirectUri and verifier empty for a code of PasteCodeAddress. error
    // says why it failed, never holding a secret.
    [[nodiscard]] virtual bool Redeem(const std::string& code, const std::string& redirectUri,
                                      const std::string& verifier, std::string& refreshToken,
                                      std::string& error) const = 0;
    // Stores the refresh token enciphered where the service's connections read it.
    [[nodiscard]] virtual bool Store(const std::filesystem::path& iniFile, const std::string& refreshToken) const = 0;
};

// The service's sign-in with the installation's client; null when the installation has none for it.
[[nodiscard]] std::unique_ptr<const BrowserSignIn> MakeBrowserSignIn(SignInService service,
                                                                     const Installation& installation);

}  // namespace postlift::auth
