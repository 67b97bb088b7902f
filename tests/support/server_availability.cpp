/*
 * Tells whether a test server can run on this machine, by checking first for root and then for the
 * one path that server needs. The reason comes back as text, and an empty string means nothing
 * stands in the way.
 */
#include "support/server_availability.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace postlift::test {

std::string ServerUnavailableReason(std::string_view script) {
    if (::geteuid() != 0) return "the test servers need root (they make system users and run in namespaces)";
    // What each script runs, as scripts/install-deps and scripts/install-test-servers install it.
    const char* cache = std::getenv("POSTLIFT_TEST_SERVERS_DIR");
    const std::filesystem::path servers = cache != nullptr ? cache : "/var/cache/postlift-test-servers";
    // A script without an entry below, such as "pyftpdlib", leaves this empty and is checked for
    // root only.
    std::filesystem::path needed;
    if (script == "dovecot.py") needed = "/usr/sbin/dovecot";
    if (script == "cyrus.py") needed = servers / "cyrus-imapd";
    if (script == "courier.py") needed = servers / "courier-imap";
    if (script == "vsftpd") needed = "/usr/sbin/vsftpd";
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code error;
    if (!needed.empty() && !std::filesystem::exists(needed, error)) {
        return needed.string() + " is missing: run scripts/install-deps (and scripts/install-test-servers)";
    }
    return {};
}

bool ServersRequired() {
    const char* value = std::getenv("POSTLIFT_REQUIRE_SERVERS");
    // Just the exact value "1" counts, so "true" or "yes" leaves the servers optional.
    return value != nullptr && std::string_view(value) == "1";
}

}  // namespace postlift::test
