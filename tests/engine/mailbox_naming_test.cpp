#include "engine/core/mailbox_naming.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace postlift::engine {
namespace {

// A user writes "/" between levels and no namespace prefix; the server may use "." and keep personal mailboxes
// below "INBOX.". INBOX stays INBOX, and a name the server has as written is taken as it is.
TEST(MailboxNaming, UsersNamesBecomeTheServersNames) {
    const std::set<std::string> cyrus = {"INBOX", "INBOX.携帯メール", "INBOX.携帯メール.2024", "Shared"};
    const auto onCyrus = [&cyrus](const std::string& name) { return cyrus.contains(name); };
    const MailboxNaming prefixed{"INBOX.", "."};
    const struct {
        const char* name;
        const char* toCreate;
        const char* onServer;
    } rows[] = {
        {"携帯メール", "INBOX.携帯メール", "INBOX.携帯メール"},
        {"携帯メール/2024", "INBOX.携帯メール.2024", "INBOX.携帯メール.2024"},
        {"INBOX", "INBOX", "INBOX"},
        {"inbox/携帯メール", "INBOX.携帯メール", "INBOX.携帯メール"},
        {"INBOX.携帯メール", "INBOX.携帯メール", "INBOX.携帯メール"},
        {"Shared", "INBOX.Shared", "Shared"},
        {"new/box", "INBOX.new.box", "new/box"},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(prefixed.NameToCreate(row.name), row.toCreate);
        EXPECT_EQ(prefixed.ServerName(row.name, onCyrus), row.onServer);
    }
    // A server without a prefix whose delimiter is "/" keeps every name as written.
    const MailboxNaming plain{"", "/"};
    EXPECT_EQ(plain.NameToCreate("携帯メール/2024"), "携帯メール/2024");
    EXPECT_EQ(plain.ServerName("a/b", [](const std::string&) { return false; }), "a/b");
}

}  // namespace
}  // namespace postlift::engine
