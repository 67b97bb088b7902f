/*
 * Carries out the sign-in commands of the command line: each method does one command and returns
 * its exit code, with results on standard output and reasons for failure on standard error. The
 * ways to sign in (a pasted code, a browser redirect, a device code) differ in how they obtain a
 * refresh token, but all end in StoreSignIn, which writes it to the settings file. Status and
 * Forget then work on that stored token. The OAuth client comes from the installation's own file
 * and is checked before anything else is attempted with it. Strings that hold codes or tokens are
 * wiped when their scope ends.
 */
#include "app/cli_auth_command.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

#include "app/cli_exit_codes.h"
#include "app/cli_private_file.h"
#include "app/cli_secret_input.h"
#include "auth/browser_sign_in.h"
#include "auth/google_oauth2.h"
#include "auth/installation.h"
#include "auth/loopback_redirect.h"
#include "auth/microsoft_oauth2.h"
#include "auth/pkce_request.h"
#include "auth/token_store.h"
#include "crypto/scoped_cleanse.h"
#include "platform/ini_file.h"
#include "platform/shell_open.h"

namespace postlift::app {
namespace {

// How long `auth browser` waits for the user; POSTLIFT_AUTH_TIMEOUT (seconds) shortens it for tests.
constexpr std::chrono::seconds kDefaultBrowserTimeout{300};

// An unset variable, other text, zero, a negative number or one too large for an int all give the
// default: "20" waits 20 seconds, "20s" waits 300.
[[nodiscard]] std::chrono::milliseconds BrowserTimeout() {
    const char* text = std::getenv("POSTLIFT_AUTH_TIMEOUT");
    int seconds = 0;
    if (text == nullptr) return kDefaultBrowserTimeout;
    const std::string_view view(text);
    const auto [end, failure] = std::from_chars(view.data(), view.data() + view.size(), seconds);
    // from_chars stops at the first character that is no digit without reporting a failure, so the
    // end has to be compared too.
    if (failure != std::errc() || end != view.data() + view.size() || seconds <= 0) return kDefaultBrowserTimeout;
    return std::chrono::seconds(seconds);
}

// The installation's client, or a message on standard error when none is configured.
[[nodiscard]] bool LoadClient(auth::Installation& installation) {
    // The caller's installation is overwritten even when the answer is false.
    installation = auth::LoadInstallation();
    if (installation.Configured()) return true;
    std::cerr << "postlift-cli: no OAuth client is configured (ClientId and ClientSecret in [OAuth2] of "
              << auth::InstallationFileName().string() << ")\n";
    return false;
}

// Stores a refresh token where the service's connections read it; the exit code.
[[nodiscard]] int StoreSignIn(const std::filesystem::path& iniFile, const auth::BrowserSignIn& signIn,
                              const std::string& refreshToken) {
    // Comes before Store, so that a settings file that does not exist yet is made by
    // CreatePrivateFile and not by the writing of the token.
    if (CreatePrivateFile(iniFile))
        std::cerr << "postlift-cli: creating the settings file " << iniFile.string() << '\n';
    if (!signIn.Store(iniFile, refreshToken)) {
        std::cerr << "postlift-cli: cannot store the token in " << iniFile.string() << '\n';
        return kExitRunFailed;
    }
    std::cout << "signed in to " << signIn.ServiceName() << ": the token is stored in " << iniFile.string() << '\n';
    return kExitSuccess;
}

// Text from the redirect is shown, but it comes from whoever reached the port: no control characters.
[[nodiscard]] std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text) shown += c >= 0x20 && c < 0x7f ? c : '?';
    return shown;
}

// Exchanges the code and stores the refresh token the service gave; the exit code.
[[nodiscard]] int RedeemAndStore(const std::filesystem::path& iniFile, const auth::BrowserSignIn& signIn,
                                 const std::string& code, const std::string& redirectUri, const std::string& verifier) {
    std::string refreshToken;
    std::string error;
    const bool redeemed = signIn.Redeem(code, redirectUri, verifier, refreshToken, error);
    // Made only after Redeem has filled the string, because it takes the buffer's address and size
    // as they are now; the string must not grow afterwards. Declared after refreshToken, it is
    // destroyed first, while the buffer still exists.
    const crypto::ScopedCleanse wipe(refreshToken.data(), refreshToken.size());
    if (!redeemed) {
        std::cerr << "postlift-cli: the code was not accepted: " << error << '\n';
        return kExitRunFailed;
    }
    return StoreSignIn(iniFile, signIn, refreshToken);
}

// [Imap4] Provider of Microsoft 365 / Outlook.com: its own sign-in.
[[nodiscard]] bool SignsInWithMicrosoft(const std::filesystem::path& iniFile) {
    return auth::SignInServiceOf(iniFile) == auth::SignInService::Microsoft;
}

// The section of the service's stored sign-in.
[[nodiscard]] const char* TokenSection(const std::filesystem::path& iniFile) {
    // Every service other than Microsoft falls to the Gmail section.
    return SignsInWithMicrosoft(iniFile) ? "Microsoft" : "Gmail";
}

// Opens the settings file anew on each call, which lets Status see whether a refresh has removed
// the token in between. A missing entry counts as no token.
[[nodiscard]] bool TokenStored(const std::filesystem::path& iniFile) {
    return !platform::IniFile(iniFile).ReadString(TokenSection(iniFile), "Token", "").empty();
}

}  // namespace

// Keeps nothing for the later Code run: the address is built from the client alone, and Code
// redeems with an empty redirect and verifier to match.
int AuthCommand::Url() {
    auth::Installation installation;
    if (!LoadClient(installation)) return kExitRunFailed;
    const TGoogleOAuth2 client(installation.clientId, installation.clientSecret, installation.AuthorizationScope());
    // Percent-encoded: a raw space between the scopes would end the address where a terminal selects it.
    std::cout << client.GetCodeUrl(TGoogleOAuth2::kOutOfBandRedirect, {}, {}) << '\n';
    return kExitSuccess;
}

// Takes the code by value, since "-" is replaced by the line read and the copy is wiped at the
// end. A missing or empty code is a usage error; a code the service refuses is a failed run.
int AuthCommand::Code(std::string code) {
    auth::Installation installation;
    if (!LoadClient(installation)) return kExitRunFailed;
    if (code == "-" && !ReadSecretLine("authorization code: ", code)) {
        std::cerr << "postlift-cli: no code on standard input\n";
        return kExitUsage;
    }
    // Must follow ReadSecretLine, which can move the string to another buffer. From here on code
    // must not change, because trimmed points into it.
    const crypto::ScopedCleanse wipeCode(code.data(), code.size());
    // Copying from a browser often brings spaces around the code; inside it they would be a different code.
    const auto first = code.find_first_not_of(" \t\r\n");
    // For " 4/ab " the first kept index is 1 and the last is 4, so the length is 4 - 1 + 1 = 4.
    // Blank input is handled apart, because substr throws when it starts at npos.
    const std::string_view trimmed =
        first == std::string::npos ? std::string_view()
                                   : std::string_view(code).substr(first, code.find_last_not_of(" \t\r\n") - first + 1);
    if (trimmed.empty()) {
        std::cerr << "postlift-cli: the code is empty\n";
        return kExitUsage;
    }
    // RedeemAndStore needs a std::string, not a view; this makes a second copy of the secret, with
    // a wipe of its own.
    std::string pasted(trimmed);
    const crypto::ScopedCleanse wipePasted(pasted.data(), pasted.size());
    // Google whatever provider the settings name, since the address from Url is Google's too.
    return RedeemAndStore(m_iniFile, *auth::MakeBrowserSignIn(auth::SignInService::Google, installation), pasted, {},
                          {});
}

// Tries the stored token by really refreshing it, so success means that the service accepted it
// just now, not merely that an entry exists.
int AuthCommand::Status() {
    const bool microsoft = SignsInWithMicrosoft(m_iniFile);
    auth::Installation installation;
    // The Microsoft branch loads the installation inside the condition, while LoadClient loads it
    // itself. Either check prints its own message, so nothing is added here.
    if (microsoft ? !MicrosoftConfigured(installation = auth::LoadInstallation()) : !LoadClient(installation)) {
        return kExitRunFailed;
    }
    if (!TokenStored(m_iniFile)) {
        std::cout << "no token stored\n";
        return kExitRunFailed;
    }
    std::string accessToken;
    const bool refreshed = LoadImapAccessToken(m_iniFile, accessToken);
    const crypto::ScopedCleanse wipe(accessToken.data(), accessToken.size());
    if (refreshed) {
        std::cout << "token stored; it refreshes\n";
        return kExitSuccess;
    }
    const char* service = microsoft ? "Microsoft" : "Google";
    // The refresh can delete a token that is of no more use, so a second look at the file tells
    // the two failures apart: gone means authorize again, still there means a later try may work.
    if (!TokenStored(m_iniFile)) {
        std::cout << "token stored, but " << service
                  << " refused it or it cannot be deciphered here: it has been deleted; authorize again\n";
    } else {
        std::cout << "token stored; it did not refresh now (" << service
                  << " not reached or not answering); it is kept\n";
    }
    return kExitRunFailed;
}

// The provider set now decides which token goes; after a change of provider, the removal for the
// earlier service is not called.
int AuthCommand::Forget() {
    const bool forgotten =
        SignsInWithMicrosoft(m_iniFile) ? auth::ForgetMicrosoftToken(m_iniFile) : auth::ForgetGmailToken(m_iniFile);
    if (!forgotten) {
        std::cerr << "postlift-cli: cannot remove the token from " << m_iniFile.string() << '\n';
        return kExitRunFailed;
    }
    std::cout << "token removed\n";
    return kExitSuccess;
}

namespace {

// The browser part of a sign-in with a loopback redirect and PKCE: the address made by addressFor is opened (and
// printed), the answer awaited and checked; the code, for the exchange with the same redirect and verifier.
[[nodiscard]] bool ReceiveBrowserCode(
    const std::function<std::string(const std::string& redirectUri, const auth::PkceRequest& request)>& addressFor,
    auth::PkceRequest& request, std::string& redirectUri, std::string& code) {
    auth::LoopbackRedirect listener;
    std::string error;
    // The listener opens first: the redirect address is taken from it, and the browser may answer
    // as soon as the address is shown.
    if (!listener.Open(error)) {
        std::cerr << "postlift-cli: " << error << '\n';
        return false;
    }
    // Has to be filled before addressFor reads it. It belongs to the caller, who needs its
    // verifier after this function has returned.
    if (!auth::MakePkceRequest(request)) {
        std::cerr << "postlift-cli: no random values for the request\n";
        return false;
    }
    redirectUri = listener.RedirectUri();
    const std::string url = addressFor(redirectUri, request);
    // Printed as well, for a machine without a desktop: the user opens it wherever a browser runs here.
    std::cout << "Open this address in a browser if none opens by itself:\n" << url << '\n' << std::flush;
    // Failing to start a browser does not end the sign-in, because the printed address still
    // works. That address was flushed above, as Receive now blocks and buffered output would stay
    // unseen.
    if (!ShellOpen(url, "", true)) std::cerr << "postlift-cli: cannot start a browser; open the address above\n";

    auth::RedirectQuery query;
    if (!listener.Receive(BrowserTimeout(), query, error)) {
        std::cerr << "postlift-cli: " << error << "; nothing stored\n";
        return false;
    }
    // Set before the checks below, so that a refused answer's code is wiped as well.
    const crypto::ScopedCleanse wipeCode(query.code.data(), query.code.size());
    // A redirect with another state was not caused by this request (RFC 6749 section 10.12).
    if (!auth::StateMatches(request, query.state)) {
        std::cerr << "postlift-cli: the answer does not belong to this request (state mismatch): refused, nothing "
                     "stored\n";
        return false;
    }
    // Looked at only after the state matched, so the error text of a foreign answer is never shown
    // as this request's result.
    if (query.code.empty()) {
        std::cerr << "postlift-cli: authorization not granted: "
                  << (query.error.empty() ? "no code in the answer" : Printable(query.error)) << '\n';
        return false;
    }
    // A copy of its own: query.code is wiped on return, and the caller wipes this one.
    code = query.code;
    return true;
}

}  // namespace

// Holds the request and the redirect address across both halves of the sign-in, because the
// exchange must name the same redirect and prove the same verifier as the address the browser
// opened.
int AuthCommand::Browser() {
    const auto service = auth::SignInServiceOf(m_iniFile);
    auth::Installation installation;
    if (service == auth::SignInService::Microsoft ? !MicrosoftConfigured(installation = auth::LoadInstallation())
                                                  : !LoadClient(installation)) {
        return kExitRunFailed;
    }
    const auto signIn = auth::MakeBrowserSignIn(service, installation);
    auth::PkceRequest request;
    std::string redirectUri;
    std::string code;
    // Captures signIn by reference, which is enough because ReceiveBrowserCode calls it only
    // before returning.
    const auto address = [&signIn](const std::string& redirect, const auth::PkceRequest& pkce) {
        return signIn->Address(redirect, pkce);
    };
    if (!ReceiveBrowserCode(address, request, redirectUri, code)) return kExitRunFailed;
    const crypto::ScopedCleanse wipeCode(code.data(), code.size());
    return RedeemAndStore(m_iniFile, *signIn, code, redirectUri, request.verifier);
}

// Needs no browser or listener on this machine: the user confirms a short code elsewhere while
// this polls. It uses the Microsoft client without asking which provider the settings name.
int AuthCommand::Device() {
    const auto installation = auth::LoadInstallation();
    if (!MicrosoftConfigured(installation)) return kExitRunFailed;
    auth::MicrosoftOAuth2 client(installation.microsoft);
    auth::MicrosoftOAuth2::DeviceCode code;
    if (!client.StartDeviceCode(code)) {
        std::cerr << "postlift-cli: Microsoft gave no sign-in code: " << client.LastError() << '\n';
        return kExitRunFailed;
    }
    // The texts come from the server, hence Printable; the flush shows them before the loop starts
    // to sleep.
    std::cout << "open " << Printable(code.verificationUri) << " on any device and enter the code "
              << Printable(code.userCode) << '\n'
              << std::flush;
    // Counted on the steady clock, so setting the system time neither shortens nor extends the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + code.expiresIn;
    auto interval = code.interval;
    std::string refreshToken;
    for (;;) {
        // RFC 8628 3.5: polls no faster than the server asks, and slower each time it says slow_down.
        std::this_thread::sleep_for(interval);
        // Checked after the sleep, so no poll starts once the code has expired; the message can
        // come up to one interval late.
        if (std::chrono::steady_clock::now() > deadline) {
            std::cerr << "postlift-cli: the code expired before the sign-in; run `postlift-cli auth device` again\n";
            return kExitRunFailed;
        }
        const auto polled = client.PollDeviceCode(code, refreshToken);
        if (polled == auth::MicrosoftOAuth2::PollResult::Pending) continue;
        if (polled == auth::MicrosoftOAuth2::PollResult::SlowDown) {
            // The longer pause stays for the remaining polls: from 5 seconds, two such answers
            // lead to 15. Pending leaves it unchanged.
            interval += std::chrono::seconds(5);
            continue;
        }
        if (polled == auth::MicrosoftOAuth2::PollResult::Failed) {
            std::cerr << "postlift-cli: the sign-in did not complete: " << client.LastError() << '\n';
            return kExitRunFailed;
        }
        break;
    }
    // Placed after the loop because PollDeviceCode writes the string, and the wipe needs its final
    // buffer.
    const crypto::ScopedCleanse wipe(refreshToken.data(), refreshToken.size());
    // The poll has already delivered the refresh token, so there is no code to redeem and the
    // sign-in object serves only to store it.
    return StoreSignIn(m_iniFile, *auth::MakeBrowserSignIn(auth::SignInService::Microsoft, installation), refreshToken);
}

// Prints the reason itself, so that callers only return the exit code.
bool AuthCommand::MicrosoftConfigured(const auth::Installation& installation) {
    if (installation.microsoft.Configured()) return true;
    std::cerr << "postlift-cli: no Microsoft client is configured (ClientId in [Microsoft] of "
              << auth::InstallationFileName().string() << ")\n";
    return false;
}

}  // namespace postlift::app
