/*
 * Plays the server's side of an XOAUTH2 login against the mechanism. InitialResponse begins a
 * login and sends nothing with the command, an empty challenge then draws out the user and token,
 * and a second challenge carries the server's error as JSON. The tests keep that order, since the
 * error fields are filled from the second challenge.
 */
#include "auth/sasl_xoauth2.h"

#include <gtest/gtest.h>

namespace {

TEST(SaslXOAuth2, SendsTheInitialResponseOnTheEmptyChallenge) {
    TSASLXOAuth2 mechanism;
    ConfigureXOAuth2(mechanism, "user@gmail.com");
    mechanism.AccessToken = "ya29.token";
    EXPECT_EQ(mechanism.Name(), "XOAUTH2");
    std::string response = "stale";
    EXPECT_FALSE(mechanism.InitialResponse(response)) << "no initial response goes with the command";
    ASSERT_TRUE(mechanism.Answer("", response));
    // The literal is split after \x01 because the "a" of "auth" is a hex digit and would be read
    // into the escape.
    EXPECT_EQ(response, std::string("user=user@gmail.com\x01"
                                    "auth=Bearer ya29.token\x01\x01"));
}

TEST(SaslXOAuth2, KeepsTheErrorChallengeAndAnswersEmpty) {
    struct Case {
        const char* name;
        std::string challenge;
        std::string status, schemes, scope;
    };
    const std::vector<Case> cases = {
        {"Dovecot's refusal", R"({"status":"401","schemes":"bearer","scope":"mail"})", "401", "bearer", "mail"},
        {"Gmail's refusal", R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})", "400",
         "Bearer", "https://mail.google.com/"},
        {"missing members", R"({"status":"invalid_token"})", "invalid_token", "", ""},
        {"a number", R"({"status":401})", "401", "", ""},
        {"not JSON", "garbage", "", "", ""},
        {"not an object", R"(["401"])", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSASLXOAuth2 mechanism;
        std::string response;
        ASSERT_FALSE(mechanism.InitialResponse(response));
        ASSERT_TRUE(mechanism.Answer("", response));
        // A refusal gets an empty response even when it can't be parsed; fields it does not give
        // stay empty, and the number 401 reads as "401".
        ASSERT_TRUE(mechanism.Answer(c.challenge, response));
        EXPECT_EQ(response, "");
        EXPECT_EQ(mechanism.StatusCode(), c.status);
        EXPECT_EQ(mechanism.ErrorSchemes(), c.schemes);
        EXPECT_EQ(mechanism.ErrorScope(), c.scope);
    }
}

TEST(SaslXOAuth2, ANewLoginClearsTheErrorFields) {
    TSASLXOAuth2 mechanism;
    std::string response;
    (void)mechanism.InitialResponse(response);
    (void)mechanism.Answer("", response);
    (void)mechanism.Answer(R"({"status":"401"})", response);
    // Without this the last check would also pass if the field had never been filled.
    ASSERT_EQ(mechanism.StatusCode(), "401");
    (void)mechanism.InitialResponse(response);
    (void)mechanism.Answer("", response);
    EXPECT_EQ(mechanism.StatusCode(), "");
}

}  // namespace
