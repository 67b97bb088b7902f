#pragma once
// The OAuth client this installation is registered as, and where Google's endpoints are. Any thread.

#include <filesystem>
#include <string>

namespace postlift::auth {

// Base addresses without a trailing "/". The installation file may point them elsewhere (tests use a fake
// Google on 127.0.0.1).
struct GoogleEndpoints {
    std::string accountsUrl = "https://accounts.google.com";  // the browser's authorization page
    std::string tokenUrl = "https://www.googleapis.com";      // the token endpoint's host
    std::string contactsUrl = "https://www.google.com";       // the contact feeds' host
    std::string peopleUrl = "https://people.googleapis.com";  // the People API's host
};

// Where the contacts come from: Google's People API, or the Atom contact feeds (which Google no longer serves;
// kept for feed-compatible servers).
enum class ContactsApi { People, Feeds };

// Section [Microsoft]: the program as registered with Microsoft's identity platform, a public client (no secret).
struct MicrosoftClient {
    std::string clientId;
    std::string tenant = "common";  // or "organizations", "consumers", a tenant's id or domain
    std::string authorityUrl = "https://login.microsoftonline.com";
    std::string scope = "https://outlook.office.com/IMAP.AccessAsUser.All offline_access";

    [[nodiscard]] bool Configured() const noexcept { return !clientId.empty(); }
    // The v2 endpoints of the tenant: ".../devicecode", ".../token".
    [[nodiscard]] std::string EndpointUrl(const std::string& name) const {
        return authorityUrl + "/" + tenant + "/oauth2/v2.0/" + name;
    }
};

// Values of postlift-oauth.ini, section [OAuth2] (Google) and [Microsoft]. The client secret is never logged or shown.
struct Installation {
    std::string clientId;
    std::string clientSecret;
    GoogleEndpoints endpoints;
    ContactsApi contactsApi = ContactsApi::People;
    std::string mailScope = "https://mail.google.com/";
    // The read-only contacts scope of the chosen API.
    std::string contactsScope = "https://www.googleapis.com/auth/contacts.readonly";
    MicrosoftClient microsoft;
    // [Support] Url: the project page the desktop program opens when TLS cannot be set up; empty when unset.
    std::string supportUrl;

    // What an authorization asks for: one grant serves the mailbox and the contacts.
    [[nodiscard]] std::string AuthorizationScope() const { return mailScope + " " + contactsScope; }
    // Without a client there is no OAuth at all: the program logs in with user name and password.
    [[nodiscard]] bool Configured() const noexcept { return !clientId.empty() && !clientSecret.empty(); }
};

// $POSTLIFT_OAUTH_FILE when set and not empty, else the first "postlift-oauth.ini" of platform::
// InstallationFilePlaces (beside a build tree's executable or in the user's configuration folder, then
// /etc/postlift), else where the first place would hold it.
[[nodiscard]] std::filesystem::path InstallationFileName();

// Reads InstallationFileName() anew. A missing file or key, or an empty value, gives the default (Google's
// addresses and scopes; no client). [OAuth2] ContactsApi is "people" (the default) or "feeds", letter case ignored;
// with "feeds" the default contacts scope is the feeds' one.
[[nodiscard]] Installation LoadInstallation();

}  // namespace postlift::auth
