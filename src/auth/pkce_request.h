#pragma once
// The secrets of one authorization request with a loopback redirect: the PKCE verifier and its challenge
// (RFC 7636, method S256) and the state that ties the browser's answer to the request (RFC 6749 section 10.12).

#include <string>

namespace postlift::auth {

struct PkceRequest {
    std::string verifier;   // sent only with the code exchange
    std::string challenge;  // goes into the browser's address
    std::string state;

    PkceRequest() = default;
    PkceRequest(const PkceRequest&) = delete;
    PkceRequest& operator=(const PkceRequest&) = delete;
    // The verifier is wiped when the request is dropped.
    ~PkceRequest();
};

// Fresh random values; false when the random source or the digest fails.
[[nodiscard]] bool MakePkceRequest(PkceRequest& request);

// Whether a redirect's state is the request's, compared in constant time.
[[nodiscard]] bool StateMatches(const PkceRequest& request, const std::string& state);

}  // namespace postlift::auth
