// STARTTLS as the connection makes it: a server that cannot give TLS before the login is refused, and nothing of
// the account goes over the plain connection.

#include "engine/core/imap_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/fake_imap_server.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

TEST(ImapConnectionStartTls, AServerThatCannotSecureThePlainConnectionIsRefusedBeforeAnyLogin) {
    const struct {
        const char* name;
        std::vector<ScriptStep> script;
        const char* error;
    } rows[] = {
        {"no STARTTLS", {Send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED] ready")}, "offers no STARTTLS"},
        {"logged in at once", {Send("* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome")}, "(PREAUTH)"},
        {"STARTTLS refused",
         {Send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready"), Expect("A1 STARTTLS"), Send("A1 NO not now")},
         "the server refused STARTTLS: not now"},
        // Bytes after the answer, before the handshake, would pass for ones that came through TLS.
        {"more than the answer",
         {Send("* OK [CAPABILITY IMAP4rev1 STARTTLS] ready"), Expect("A1 STARTTLS"),
          Send("A1 OK Begin TLS\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] injected")},
         "sent more than its answer to STARTTLS"},
    };
    TempFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FakeImapServer server(row.script);
        engine::ImapConnection connection({"127.0.0.1", "user", "secret", server.Port(), false, true},
                                          folder / "postlift.ini", [] { return false; });
        EXPECT_EQ(connection.Connect(), engine::ImapConnection::ConnectResult::Failed);
        EXPECT_NE(connection.LastError().find(row.error), std::string::npos) << connection.LastError();
        connection.Logout();
        EXPECT_EQ(server.Finish(), std::vector<std::string>{});
        EXPECT_EQ(server.Received().find("secret"), std::string::npos) << "the password went out in the clear";
        EXPECT_EQ(server.Received().find("LOGIN"), std::string::npos);
    }
}

}  // namespace
}  // namespace postlift::test
