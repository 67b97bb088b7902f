#include "auth/installation.h"

#include <cstdlib>

#include "common/text_utils.h"
#include "platform/ini_file.h"
#include "platform/program_location.h"
#include "platform/temp_dir.h"

namespace postlift::auth {
namespace {

constexpr const char* kSection = "OAuth2";
constexpr const char* kFeedsScope = "https://www.google.com/m8/feeds/";

// The private-profile routines give an empty value for "Key=", which is no usable address or scope.
std::string ReadValue(const platform::IniFile& ini, const char* key, const std::string& defaultValue) {
    std::string value = ini.ReadString(kSection, key, "");
    return value.empty() ? defaultValue : value;
}

// "https://host/" + "/o/oauth2/..." would give a doubled slash.
std::string ReadBaseUrl(const platform::IniFile& ini, const char* key, const std::string& defaultValue) {
    std::string url = ReadValue(ini, key, defaultValue);
    while (url.ends_with('/')) url.pop_back();
    return url.empty() ? defaultValue : url;
}

}  // namespace

std::filesystem::path InstallationFileName() {
    const char* configured = std::getenv("POSTLIFT_OAUTH_FILE");
    if (configured && *configured) return configured;
    const auto places = platform::InstallationFilePlaces("postlift-oauth.ini");
    for (const auto& place : places) {
        std::error_code error;
        if (std::filesystem::exists(place, error)) return place;
    }
    return places.front();
}

Installation LoadInstallation() {
    const platform::IniFile ini(InstallationFileName());
    Installation installation;
    installation.clientId = ini.ReadString(kSection, "ClientId", "");
    installation.clientSecret = ini.ReadString(kSection, "ClientSecret", "");
    auto& endpoints = installation.endpoints;
    endpoints.accountsUrl = ReadBaseUrl(ini, "AccountsUrl", endpoints.accountsUrl);
    endpoints.tokenUrl = ReadBaseUrl(ini, "TokenUrl", endpoints.tokenUrl);
    endpoints.contactsUrl = ReadBaseUrl(ini, "ContactsUrl", endpoints.contactsUrl);
    endpoints.peopleUrl = ReadBaseUrl(ini, "PeopleUrl", endpoints.peopleUrl);
    if (SameTextAscii(ini.ReadString(kSection, "ContactsApi", ""), "feeds")) {
        installation.contactsApi = ContactsApi::Feeds;
        installation.contactsScope = kFeedsScope;
    }
    installation.mailScope = ReadValue(ini, "MailScope", installation.mailScope);
    installation.contactsScope = ReadValue(ini, "ContactsScope", installation.contactsScope);
    installation.supportUrl = ini.ReadString("Support", "Url", "");
    auto& microsoft = installation.microsoft;
    microsoft.clientId = ini.ReadString("Microsoft", "ClientId", "");
    const std::string tenant = ini.ReadString("Microsoft", "Tenant", "");
    if (!tenant.empty()) microsoft.tenant = tenant;
    std::string authority = ini.ReadString("Microsoft", "AuthorityUrl", "");
    while (authority.ends_with('/')) authority.pop_back();
    if (!authority.empty()) microsoft.authorityUrl = authority;
    return installation;
}

}  // namespace postlift::auth
