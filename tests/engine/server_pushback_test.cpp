// Which refusals ask to slow down or to come back later, and the wait a server suggests.

#include "engine/upload/server_pushback.h"

#include <gtest/gtest.h>

namespace postlift::test {
namespace {

using engine::PushbackKind;

// Pairs of response code and refusal text go through PushbackOf, which must return the right kind
// and wait. With an empty code the text alone can decide, as "Request is throttled" does.
TEST(ServerPushback, ThrottlingAndQuotaAnswersAreToldFromOrdinaryRefusals) {
    struct Row {
        // Given without brackets and in either case: lower-case "unavailable" still means
        // SlowDown. LIMITED must not pass for LIMIT.
        const char* responseCode;
        const char* text;
        PushbackKind kind;
        // Zero where the text names no wait.
        long long suggestedMs;
    } rows[] = {
        {"THROTTLED", "Please slow down", PushbackKind::SlowDown, 0},
        {"unavailable", "Try again later", PushbackKind::SlowDown, 0},
        {"ALERT", "Too many simultaneous connections. (Failure)", PushbackKind::SlowDown, 0},
        {"", "Request is throttled. Suggested Backoff Time: 15000 milliseconds", PushbackKind::SlowDown, 15000},
        {"OVERQUOTA", "Mailbox is full", PushbackKind::LimitReached, 0},
        {"LIMIT", "Mail size is larger than the maximum size allowed by server configuration", PushbackKind::None, 0},
        {"TRYCREATE", "Mailbox doesn't exist: Parent", PushbackKind::None, 0},
        {"", "Message contains bare newlines", PushbackKind::None, 0},
        {"LIMITED", "not a code we know", PushbackKind::None, 0},
    };
    for (const auto& row : rows) {
        // A failed EXPECT doesn't end the loop, so the trace tells which row failed.
        SCOPED_TRACE(std::string(row.responseCode) + " " + row.text);
        const auto pushback = engine::PushbackOf(row.responseCode, row.text);
        EXPECT_EQ(pushback.kind, row.kind);
        // count() drops the unit: 15000 matches only while suggested counts milliseconds.
        EXPECT_EQ(pushback.suggested.count(), row.suggestedMs);
    }
}

}  // namespace
}  // namespace postlift::test
