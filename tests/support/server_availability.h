#pragma once
// Whether the throwaway servers of the tests can run here. They need root (system users, privileged set-up,
// namespaces) and their packages; where they cannot run, a test that needs one is skipped with the reason, unless
// POSTLIFT_REQUIRE_SERVERS=1 (as CI sets it) makes that a failure.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace postlift::test {

// Why that server ("dovecot.py", "cyrus.py", "courier.py" by their scripts; "vsftpd", "pyftpdlib") cannot run
// here; empty when it can.
[[nodiscard]] std::string ServerUnavailableReason(std::string_view script);

// POSTLIFT_REQUIRE_SERVERS=1.
[[nodiscard]] bool ServersRequired();

}  // namespace postlift::test

// Runs a set-up step that may start a server, and ends the test when the step skipped or failed it.
#define POSTLIFT_SET_UP(step)                                                           \
    do {                                                                                \
        step;                                                                           \
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return; \
    } while (false)

// Starts a server of the tests (any object with Start, Unavailable and LastError) or ends the test: skipped when
// servers cannot run here and are not required, failed otherwise.
#define POSTLIFT_START_SERVER(server, ...)                                        \
    do {                                                                          \
        if (!(server).Start(__VA_ARGS__)) {                                       \
            if ((server).Unavailable() && !::postlift::test::ServersRequired()) { \
                GTEST_SKIP() << (server).LastError();                             \
            }                                                                     \
            FAIL() << (server).LastError();                                       \
        }                                                                         \
    } while (false)
