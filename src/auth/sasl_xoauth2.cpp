/*
 * Runs the login as a short exchange whose step is held in m_started. InitialResponse resets the
 * step, the first Answer sends the user name and token, and a later one records the server's
 * error. Username and AccessToken must therefore be set before the first Answer, and a new login
 * on the same object must begin with InitialResponse.
 */
#include "auth/sasl_xoauth2.h"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

namespace {

// A member's text: strings as they are, other JSON values as written; absent means empty.
std::string MemberText(const nlohmann::json& object, const char* name) {
    const auto member = object.find(name);
    if (member == object.end()) return {};
    // A status sent as the number 400 and one sent as the string "400" both give 400.
    return member->is_string() ? member->get<std::string>() : member->dump();
}

}  // namespace

TSASLXOAuth2::~TSASLXOAuth2() { OPENSSL_cleanse(AccessToken.data(), AccessToken.size()); }

bool TSASLXOAuth2::InitialResponse(std::string& response) {
    response.clear();
    m_started = false;
    return false;
}

bool TSASLXOAuth2::Answer(const std::string& challenge, std::string& response) {
    if (!m_started) {
        m_started = true;
        response = StartAuthenticate();
    } else {
        ContinueAuthenticate(challenge);
        response.clear();
    }
    return true;
}

std::string TSASLXOAuth2::StartAuthenticate() {
    FStatusCode.clear();
    FErrorSchemes.clear();
    FErrorScope.clear();
    // The first ^A stands apart as a character because "\x01auth" would take the "a" as another
    // hex digit.
    return "user=" + Username + '\x01' + "auth=Bearer " + AccessToken + "\x01\x01";
}

void TSASLXOAuth2::ContinueAuthenticate(const std::string& lastResponse) {
    const auto object = nlohmann::json::parse(lastResponse, nullptr, /*allow_exceptions=*/false);
    // Text that cannot be parsed gives a discarded value, not an exception, and the members stay
    // as they were.
    if (!object.is_object()) return;
    FStatusCode = MemberText(object, "status");
    FErrorSchemes = MemberText(object, "schemes");
    FErrorScope = MemberText(object, "scope");
}

void ConfigureXOAuth2(TSASLXOAuth2& mechanism, const std::string& userName) { mechanism.Username = userName; }
