#pragma once
// `auth url|code|status|forget|browser`: the Gmail authorization kept in the settings file; `auth device`: the
// Microsoft one.

#include <filesystem>
#include <string>

#include "auth/installation.h"

namespace postlift::app {

// Each method returns the exit code; results go to standard output, failures to standard error. Neither ever
// holds the code, a token or the client secret. Main thread.
class AuthCommand {
public:
    explicit AuthCommand(std::filesystem::path iniFile) : m_iniFile(std::move(iniFile)) {}

    // Prints the address where the user grants access and Google shows a code to paste.
    [[nodiscard]] int Url();
    // Exchanges a pasted code ("-": read from standard input) and stores the refresh token.
    [[nodiscard]] int Code(std::string code);
    // Reports whether a token is stored and refreshes; 0 only when it does.
    [[nodiscard]] int Status();
    [[nodiscard]] int Forget();
    // Opens the browser, receives the code on a loopback redirect with PKCE and stores the refresh token: Google's,
    // or Microsoft's for a Microsoft account.
    [[nodiscard]] int Browser();
    // Microsoft's device-code sign-in: shows where to go and the code to enter, waits until the user has signed in
    // (or the code expires), stores the refresh token.
    [[nodiscard]] int Device();

private:
    [[nodiscard]] static bool MicrosoftConfigured(const auth::Installation& installation);

    std::filesystem::path m_iniFile;
};

}  // namespace postlift::app
