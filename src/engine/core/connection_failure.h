#pragma once
// Why an IMAP connection could not be made, as far as a user can act on it.

#include <string>

namespace postlift::engine {

// Where a failed connection attempt stopped.
enum class ConnectionFailureKind {
    None,
    Unreachable,  // no TCP connection (name, host, port, network); an impossible port too
    NotTls,       // connected, but no TLS session: the port does not speak TLS from its first byte
    Certificate,  // the server's certificate was not accepted
    Greeting,     // the server refused or broke off the session at its greeting
    Login,        // the server refused the login
    Lost,         // the connection broke after the login
};

struct ConnectionFailure {
    ConnectionFailureKind kind = ConnectionFailureKind::None;
    std::string reason;  // in words, never a password
};

}  // namespace postlift::engine
