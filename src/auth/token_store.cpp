#include "auth/token_store.h"

#include <exception>

#include "auth/browser_sign_in.h"
#include "auth/google_oauth2.h"
#include "auth/installation.h"
#include "auth/microsoft_oauth2.h"
#include "crypto/scoped_cleanse.h"
#include "crypto/stored_value.h"
#include "platform/ini_file.h"

namespace {

using postlift::auth::Installation;
using postlift::platform::IniFile;

constexpr const char* kTokenSection = "Gmail";
constexpr const char* kMicrosoftSection = "Microsoft";
constexpr const char* kTokenKey = "Token";

// Enciphering and deciphering both take the setting from here, so they agree as long as the file
// is unchanged. A missing entry counts as on.
bool UseHardwareInfo(const IniFile& ini) { return ini.ReadBool("Security", "UseHardwareInfo", true); }

enum class RefreshOutcome {
    Refreshed,
    NoToken,   // none stored, or it cannot be deciphered here
    Rejected,  // Google refused the refresh token for good
    Failed,    // Google was not reached or answered something else: the token may still be good
};

RefreshOutcome Refresh(const IniFile& ini, const Installation& installation, const std::string& scope,
                       std::string& token, const std::function<bool()>& stopped) {
    std::string refreshToken = DecodeToken(ini.ReadString(kTokenSection, kTokenKey, ""), UseHardwareInfo(ini));
    const postlift::crypto::ScopedCleanse wipe(refreshToken.data(), refreshToken.size());
    if (refreshToken.empty()) return RefreshOutcome::NoToken;
    TGoogleOAuth2 client(installation.clientId, installation.clientSecret, scope);
    client.SetStopCheck(stopped);
    if (client.RefToken2Token(refreshToken, token)) return RefreshOutcome::Refreshed;
    return client.GrantRejected() ? RefreshOutcome::Rejected : RefreshOutcome::Failed;
}

}  // namespace

bool LoadGmailAccessToken(const std::filesystem::path& iniFile, std::string& token,
                          const std::function<bool()>& stopped) {
    try {
        const Installation installation = postlift::auth::LoadInstallation();
        if (!installation.Configured()) return false;
        IniFile ini(iniFile);
        const RefreshOutcome outcome = Refresh(ini, installation, installation.mailScope, token, stopped);
        if (outcome == RefreshOutcome::NoToken || outcome == RefreshOutcome::Rejected) {
            // The user must authorize again. A deletion that fails changes nothing for the caller: the next call
            // finds the same dead token and tries again.
            (void)ini.DeleteKey(kTokenSection, kTokenKey);
        }
        return outcome == RefreshOutcome::Refreshed;
    } catch (const std::exception&) {
        return false;
    }
}

bool LoadImapAccessToken(const std::filesystem::path& iniFile, std::string& token,
                         const std::function<bool()>& stopped) {
    try {
        if (postlift::auth::SignInServiceOf(iniFile) == postlift::auth::SignInService::Microsoft) {
            return LoadMicrosoftAccessToken(iniFile, token, stopped);
        }
        return LoadGmailAccessToken(iniFile, token, stopped);
    } catch (const std::exception&) {
        return false;
    }
}

bool LoadMicrosoftAccessToken(const std::filesystem::path& iniFile, std::string& token,
                              const std::function<bool()>& stopped) {
    try {
        IniFile ini(iniFile);
        const Installation installation = postlift::auth::LoadInstallation();
        if (!installation.microsoft.Configured()) return false;
        std::string refreshToken = DecodeToken(ini.ReadString(kMicrosoftSection, kTokenKey, ""), UseHardwareInfo(ini));
        const postlift::crypto::ScopedCleanse wipe(refreshToken.data(), refreshToken.size());
        if (refreshToken.empty()) return false;
        postlift::auth::MicrosoftOAuth2 client(installation.microsoft);
        client.SetStopCheck(stopped);
        std::string renewed;
        if (!client.Refresh(refreshToken, token, renewed)) {
            // Expired or revoked for good: the user signs in again.
            if (client.GrantRejected()) (void)ini.DeleteKey(kMicrosoftSection, kTokenKey);
            return false;
        }
        // Microsoft rotates refresh tokens: the new one replaces the old.
        if (!renewed.empty() && renewed != refreshToken)
            (void)postlift::auth::StoreMicrosoftRefreshToken(iniFile, renewed);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool LoadContactAccessToken(const std::filesystem::path& iniFile, std::string& token,
                            const std::function<bool()>& stopped) {
    try {
        const IniFile ini(iniFile);
        if (!ini.ReadBool("ContactList", "Enabled", false)) return false;
        const Installation installation = postlift::auth::LoadInstallation();
        if (!installation.Configured()) return false;
        return Refresh(ini, installation, installation.contactsScope, token, stopped) == RefreshOutcome::Refreshed;
    } catch (const std::exception&) {
        return false;
    }
}

namespace postlift::auth {

bool StoreGmailRefreshToken(const std::filesystem::path& iniFile, const std::string& refreshToken) {
    if (refreshToken.empty()) return false;
    IniFile ini(iniFile);
    const std::string stored = EncodeToken(refreshToken, UseHardwareInfo(ini));
    // An empty result means enciphering failed, and the && then skips the write, so the former
    // token survives.
    return !stored.empty() && ini.WriteString(kTokenSection, kTokenKey, stored);
}

bool StoreMicrosoftRefreshToken(const std::filesystem::path& iniFile, const std::string& refreshToken) {
    if (refreshToken.empty()) return false;
    IniFile ini(iniFile);
    const std::string stored = EncodeToken(refreshToken, UseHardwareInfo(ini));
    return !stored.empty() && ini.WriteString(kMicrosoftSection, kTokenKey, stored);
}

bool ForgetGmailToken(const std::filesystem::path& iniFile) {
    IniFile ini(iniFile);
    return ini.DeleteKey(kTokenSection, kTokenKey);
}

bool ForgetMicrosoftToken(const std::filesystem::path& iniFile) {
    IniFile ini(iniFile);
    return ini.DeleteKey(kMicrosoftSection, kTokenKey);
}

}  // namespace postlift::auth
