#include "auth/microsoft_oauth2.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "net/http_client.h"

namespace postlift::auth {
namespace {

// Microsoft leaves the refresh token out when the offline_access scope was not granted.
constexpr char kNoRefreshToken[] = "the answer holds no refresh token (was offline_access granted?)";

constexpr char kDeviceGrant[] = "urn:ietf:params:oauth:grant-type:device_code";

std::string Member(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::chrono::seconds Seconds(const nlohmann::json& object, const char* name, std::chrono::seconds fallback) {
    const auto found = object.find(name);
    return found != object.end() && found->is_number_integer() && found->get<long long>() > 0
               ? std::chrono::seconds(found->get<long long>())
               : fallback;
}

}  // namespace

struct MicrosoftOAuth2::Answer {
    bool ok = false;    // a 2xx answer
    std::string error;  // RFC 6749 5.2's "error" of a refusal
    nlohmann::json body = nlohmann::json::object();
};

bool MicrosoftOAuth2::Post(const std::string& endpoint, const net::FormFields& fields, Answer& answer) {
    m_lastError.clear();
    m_grantRejected = false;
    try {
        const std::string url = m_client.EndpointUrl(endpoint);
        net::HttpClient client(CreateHttpsHandler(url));
        if (m_stopped) client.SetStopCheck(m_stopped);
        answer.ok = client.PostForm(url, fields);
        // A refusal comes as JSON too; anything else is no answer of the identity platform.
        answer.body = nlohmann::json::parse(client.Body(), nullptr, false);
        if (!answer.body.is_object()) {
            m_lastError = answer.ok ? "the answer is not the identity platform's JSON" : client.LastError();
            return false;
        }
        answer.error = Member(answer.body, "error");
        if (!answer.ok) {
            m_lastError = answer.error.empty() ? client.LastError() : "Microsoft refused: " + answer.error;
            m_grantRejected = answer.error == "invalid_grant";
        }
        return true;
    } catch (const std::exception& error) {
        m_lastError = std::string("request failed: ") + error.what();
        return false;
    }
}

std::string MicrosoftOAuth2::AuthorizeUrl(const std::string& redirectUri, const std::string& state,
                                          const std::string& codeChallenge) const {
    return m_client.EndpointUrl("authorize") + "?" +
           net::EncodeForm({{"client_id", m_client.clientId},
                            {"response_type", "code"},
                            {"redirect_uri", redirectUri},
                            {"response_mode", "query"},
                            {"scope", m_client.scope},
                            {"state", state},
                            {"code_challenge", codeChallenge},
                            {"code_challenge_method", "S256"}});
}

bool MicrosoftOAuth2::RedeemCode(const std::string& code, const std::string& redirectUri,
                                 const std::string& codeVerifier, std::string& refreshToken) {
    Answer answer;
    if (!Post("token",
              {{"grant_type", "authorization_code"},
               {"client_id", m_client.clientId},
               {"code", code},
               {"redirect_uri", redirectUri},
               {"code_verifier", codeVerifier},
               {"scope", m_client.scope}},
              answer) ||
        !answer.ok) {
        return false;
    }
    refreshToken = Member(answer.body, "refresh_token");
    if (refreshToken.empty()) m_lastError = kNoRefreshToken;
    return !refreshToken.empty();
}

bool MicrosoftOAuth2::StartDeviceCode(DeviceCode& code) {
    Answer answer;
    if (!Post("devicecode", {{"client_id", m_client.clientId}, {"scope", m_client.scope}}, answer) || !answer.ok) {
        return false;
    }
    code.deviceCode = Member(answer.body, "device_code");
    code.userCode = Member(answer.body, "user_code");
    code.verificationUri = Member(answer.body, "verification_uri");
    code.interval = Seconds(answer.body, "interval", code.interval);
    code.expiresIn = Seconds(answer.body, "expires_in", code.expiresIn);
    if (code.deviceCode.empty() || code.userCode.empty() || code.verificationUri.empty()) {
        m_lastError = "the device-code answer lacks its codes or address";
        return false;
    }
    return true;
}

MicrosoftOAuth2::PollResult MicrosoftOAuth2::PollDeviceCode(const DeviceCode& code, std::string& refreshToken) {
    Answer answer;
    if (!Post("token",
              {{"grant_type", kDeviceGrant}, {"client_id", m_client.clientId}, {"device_code", code.deviceCode}},
              answer)) {
        return PollResult::Failed;
    }
    if (answer.error == "authorization_pending") return PollResult::Pending;
    if (answer.error == "slow_down") return PollResult::SlowDown;
    if (!answer.ok) return PollResult::Failed;
    refreshToken = Member(answer.body, "refresh_token");
    if (refreshToken.empty()) {
        m_lastError = kNoRefreshToken;
        return PollResult::Failed;
    }
    return PollResult::Granted;
}

bool MicrosoftOAuth2::Refresh(const std::string& refreshToken, std::string& accessToken, std::string& newRefreshToken) {
    Answer answer;
    if (!Post("token",
              {{"grant_type", "refresh_token"},
               {"client_id", m_client.clientId},
               {"refresh_token", refreshToken},
               {"scope", m_client.scope}},
              answer) ||
        !answer.ok) {
        return false;
    }
    accessToken = Member(answer.body, "access_token");
    newRefreshToken = Member(answer.body, "refresh_token");
    if (accessToken.empty()) m_lastError = "the answer holds no access token";
    return !accessToken.empty();
}

}  // namespace postlift::auth
