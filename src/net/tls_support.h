#pragma once
// Whether TLS connections can be made at all: the library links, and a trust store is there to verify peers.

// True when a TLS client context can be set up and the system's (or SSL_CERT_FILE's / SSL_CERT_DIR's)
// trusted roots are available. Without roots no server certificate could be verified.
[[nodiscard]] bool TlsLibrariesPresent();
