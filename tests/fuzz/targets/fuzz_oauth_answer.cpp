// What Google sends back during an authorization: a token endpoint's answer as the OAuth client reads it (the
// members it looks up, and every entry the splitter cuts), an IMAP server's XOAUTH2 refusal (a JSON object),
// and the browser's redirect query, which must give back the values a form-encoding of them held.

#include <string>

#include "auth/kiwa_csv_splitter.h"
#include "auth/loopback_redirect.h"
#include "auth/sasl_xoauth2.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "net/url_encoding.h"

namespace postlift::fuzz {
namespace {

void ReadTokenAnswer(const std::string& body) {
    // The key of array elements that the OAuth client gives the splitter.
    const TKiwaCsvSplitter splitter(body, "<default%d>");
    for (std::int32_t i = 0; i < splitter.Count(); ++i) {
        (void)splitter.DataFromIndex(i);
        for (const bool trimQuote : {false, true}) {
            (void)splitter.KeyFromIndex(i, trimQuote);
            (void)splitter.ValueFromIndex(i, trimQuote);
        }
        (void)splitter.ExistsSubData(i);
    }
    for (const char* member : {"access_token", "refresh_token", "error"}) (void)splitter.GetData(member, "");
}

void ReadXOAuth2Refusal(const std::string& challenge) {
    TSASLXOAuth2 mechanism;
    std::string response;
    FUZZ_CHECK(mechanism.Answer("", response));  // the first challenge: the login itself
    FUZZ_CHECK(mechanism.Answer(challenge, response) && response.empty());
}

void ReadRedirect(const std::string& query) {
    (void)auth::ParseRedirectQuery(query);
    std::string_view rest = query;
    const std::string code(TakeLine(rest));
    const std::string state(TakeLine(rest));
    const std::string error(TakeLine(rest));
    const auth::RedirectQuery parsed =
        auth::ParseRedirectQuery(net::EncodeForm({{"code", code}, {"state", state}, {"error", error}}));
    FUZZ_CHECK(parsed.code == code && parsed.state == state && parsed.error == error);
}

}  // namespace

int FuzzOAuthAnswer(const std::uint8_t* data, std::size_t size) {
    const std::string text(AsText(data, size));
    ReadTokenAnswer(text);
    ReadXOAuth2Refusal(text);
    ReadRedirect(text);
    return 0;
}

}  // namespace postlift::fuzz
