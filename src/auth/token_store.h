#pragma once
// The Gmail refresh token in the settings file, and the access tokens made from it. Any thread: every call reads
// the settings file anew and makes its own client; nothing is shared or kept. Access tokens are for one
// connection each and are never stored.

#include <filesystem>
#include <functional>
#include <string>

// An access token for one IMAP connection. False when no OAuth client is installed (nothing is read or deleted:
// the caller logs in with user name and password), when no refresh token is stored, or when the refresh fails.
// [Gmail] Token is deleted when it is empty or cannot be deciphered (another machine, a changed [Security]
// UseHardwareInfo) and when Google refuses it (invalid_grant); a failure to reach Google keeps it. `stopped`,
// when given, ends the request under way when it says so (the token is kept).
[[nodiscard]] bool LoadGmailAccessToken(const std::filesystem::path& iniFile, std::string& token,
                                        const std::function<bool()>& stopped = {});

// An access token made from [Microsoft] Token (renewed as Microsoft rotates it; deleted when Microsoft refuses it
// for good). False without a Microsoft client, a stored token, or a refresh.
[[nodiscard]] bool LoadMicrosoftAccessToken(const std::filesystem::path& iniFile, std::string& token,
                                            const std::function<bool()>& stopped = {});

// An access token for one IMAP connection of the service the settings name ([Imap4] Provider): Microsoft's or
// Gmail's, as above.
[[nodiscard]] bool LoadImapAccessToken(const std::filesystem::path& iniFile, std::string& token,
                                       const std::function<bool()>& stopped = {});

// An access token for the contact feeds, made from the Gmail refresh token (one authorization grants both
// scopes). False at once, without reading the token, when [ContactList] Enabled is off. Never deletes anything.
[[nodiscard]] bool LoadContactAccessToken(const std::filesystem::path& iniFile, std::string& token,
                                          const std::function<bool()>& stopped = {});

namespace postlift::auth {

// Stores [Gmail] Token enciphered, bound to this machine unless [Security] UseHardwareInfo is off. An empty token,
// or one that cannot be enciphered, is refused and the stored one stays.
[[nodiscard]] bool StoreGmailRefreshToken(const std::filesystem::path& iniFile, const std::string& refreshToken);

// Stores [Microsoft] Token as StoreGmailRefreshToken stores Google's.
[[nodiscard]] bool StoreMicrosoftRefreshToken(const std::filesystem::path& iniFile, const std::string& refreshToken);

// Removes [Gmail] Token, or [Microsoft] Token; true also when there was none.
[[nodiscard]] bool ForgetGmailToken(const std::filesystem::path& iniFile);
[[nodiscard]] bool ForgetMicrosoftToken(const std::filesystem::path& iniFile);

}  // namespace postlift::auth
