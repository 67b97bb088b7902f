#include "auth/installation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/program_location.h"
#include "platform/temp_dir.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

using auth::Installation;
using auth::LoadInstallation;

TEST(Installation, WithoutFileGoogleIsTheDefaultAndNoClientIsConfigured) {
    const TempFolder folder;
    const ScopedEnv file("POSTLIFT_OAUTH_FILE", (folder / "missing.ini").string());
    const Installation installation = LoadInstallation();
    EXPECT_FALSE(installation.Configured());
    EXPECT_EQ(installation.endpoints.accountsUrl, "https://accounts.google.com");
    EXPECT_EQ(installation.endpoints.tokenUrl, "https://www.googleapis.com");
    EXPECT_EQ(installation.endpoints.contactsUrl, "https://www.google.com");
    EXPECT_EQ(installation.endpoints.peopleUrl, "https://people.googleapis.com");
    EXPECT_EQ(installation.contactsApi, auth::ContactsApi::People);
    EXPECT_EQ(installation.mailScope, "https://mail.google.com/");
    EXPECT_EQ(installation.contactsScope, "https://www.googleapis.com/auth/contacts.readonly");
}

TEST(Installation, ContactsApiChoosesTheSourceAndItsDefaultScope) {
    const TempFolder folder;
    const struct {
        const char* text;
        auth::ContactsApi api;
        const char* scope;
        const char* peopleUrl;
    } rows[] = {
        {"[OAuth2]\nContactsApi=Feeds\n", auth::ContactsApi::Feeds, "https://www.google.com/m8/feeds/",
         "https://people.googleapis.com"},
        {"[OAuth2]\nContactsApi=feeds\nContactsScope=own\n", auth::ContactsApi::Feeds, "own",
         "https://people.googleapis.com"},
        {"[OAuth2]\nContactsApi=people\n", auth::ContactsApi::People,
         "https://www.googleapis.com/auth/contacts.readonly", "https://people.googleapis.com"},
        {"[OAuth2]\nContactsApi=\nPeopleUrl=https://127.0.0.1:9/\n", auth::ContactsApi::People,
         "https://www.googleapis.com/auth/contacts.readonly", "https://127.0.0.1:9"},
    };
    for (const auto& row : rows) {
        const ScopedEnv file("POSTLIFT_OAUTH_FILE", folder.Write("oauth.ini", row.text).string());
        const Installation installation = LoadInstallation();
        EXPECT_EQ(installation.contactsApi, row.api) << row.text;
        EXPECT_EQ(installation.contactsScope, row.scope) << row.text;
        EXPECT_EQ(installation.endpoints.peopleUrl, row.peopleUrl) << row.text;
    }
}

TEST(Installation, ReadsTheOAuth2Section) {
    const TempFolder folder;
    const auto path = folder.Write("oauth.ini",
                                   "[OAuth2]\n"
                                   "ClientId=id.apps.googleusercontent.com\n"
                                   "ClientSecret=secret\n"
                                   "AccountsUrl=https://127.0.0.1:8443//\n"
                                   "TokenUrl=\n"
                                   "ContactsUrl=https://127.0.0.1:9443\n"
                                   "MailScope=scope-a\n"
                                   "ContactsScope=scope-b\n");
    const ScopedEnv file("POSTLIFT_OAUTH_FILE", path.string());
    const Installation installation = LoadInstallation();
    EXPECT_TRUE(installation.Configured());
    EXPECT_EQ(installation.clientId, "id.apps.googleusercontent.com");
    EXPECT_EQ(installation.clientSecret, "secret");
    EXPECT_EQ(installation.endpoints.accountsUrl, "https://127.0.0.1:8443") << "trailing slashes dropped";
    EXPECT_EQ(installation.endpoints.tokenUrl, "https://www.googleapis.com") << "an empty value is the default";
    EXPECT_EQ(installation.endpoints.contactsUrl, "https://127.0.0.1:9443");
    EXPECT_EQ(installation.mailScope, "scope-a");
    EXPECT_EQ(installation.contactsScope, "scope-b");
}

TEST(Installation, ConfiguredOnlyWithIdAndSecret) {
    struct Row {
        const char* name;
        const char* text;
        bool configured;
    };
    const Row rows[] = {
        {"both", "[OAuth2]\nClientId=id\nClientSecret=secret\n", true},
        {"id only", "[OAuth2]\nClientId=id\n", false},
        {"secret only", "[OAuth2]\nClientSecret=secret\n", false},
        {"another section", "[Other]\nClientId=id\nClientSecret=secret\n", false},
    };
    const TempFolder folder;
    const ScopedEnv file("POSTLIFT_OAUTH_FILE", (folder / "oauth.ini").string());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        folder.Write("oauth.ini", row.text);
        EXPECT_EQ(LoadInstallation().Configured(), row.configured);
    }
}

TEST(Installation, FileIsTheFirstOfItsPlacesUnlessTheEnvironmentNamesOne) {
    {
        // A build tree's test executable: beside it, unless this machine has one installed in /etc/postlift.
        const ScopedEnv file("POSTLIFT_OAUTH_FILE", std::nullopt);
        const auto places = platform::InstallationFilePlaces("postlift-oauth.ini");
        EXPECT_EQ(places.front(), platform::GetExecutablePath().parent_path() / "postlift-oauth.ini");
        EXPECT_NE(std::find(places.begin(), places.end(), auth::InstallationFileName()), places.end());
    }
    const ScopedEnv file("POSTLIFT_OAUTH_FILE", "/etc/postlift/oauth.ini");
    EXPECT_EQ(auth::InstallationFileName(), "/etc/postlift/oauth.ini");
}

}  // namespace
}  // namespace postlift::test
