#pragma once
// An IMAP server of the tests for one user, trusted by the program (SSL_CERT_FILE) while the object lives.

#include <memory>
#include <string>
#include <vector>

#include "support/dovecot_server.h"
#include "support/scoped_env.h"

namespace postlift::test {

class TrustedServer {
public:
    // Starts a server of that kind for the user and makes the mailboxes; false with the reason in LastError().
    [[nodiscard]] bool Start(ImapServerKind kind, const DovecotUser& user, const std::vector<std::string>& mailboxes) {
        DovecotOptions options;
        options.kind = kind;
        options.users = {user};
        if (!m_server.Start(options) || !m_server.CreateMailboxes(user.name, mailboxes)) return false;
        m_trust = std::make_unique<ScopedEnv>("SSL_CERT_FILE", m_server.CaFile().string());
        return true;
    }

    [[nodiscard]] DovecotServer& Server() { return m_server; }
    [[nodiscard]] const std::string& LastError() const { return m_server.LastError(); }
    [[nodiscard]] bool Unavailable() const { return m_server.Unavailable(); }

private:
    DovecotServer m_server;
    std::unique_ptr<ScopedEnv> m_trust;
};

}  // namespace postlift::test
