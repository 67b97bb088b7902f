#pragma once
// Whether TLS connections can be made at all: the library links, and a trust store is there to verify peers.

#include <string>

// True when a TLS client context can be set up and the system's (or SSL_CERT_FILE's / SSL_CERT_DIR's)
// trusted roots are available. Without roots no server certificate could be verified.
[[nodiscard]] bool TlsLibrariesPresent();

// The TLS library in use as it names itself, e.g. "OpenSSL 3.0.17 1 Jul 2025".
[[nodiscard]] std::string TlsLibraryVersion();
