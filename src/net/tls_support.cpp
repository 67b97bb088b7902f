/*
 * Checks in advance what a TLS client needs, without opening a connection: a context that can be
 * created and a trust location that holds something. The contents are not parsed here, so a true
 * result does not promise that a given server's certificate will verify.
 */
#include "net/tls_support.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using SslContextPtr = std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)>;

// The location OpenSSL's default verify paths will use: the environment variable when set, else the
// compiled-in default.
std::filesystem::path TrustLocation(const char* environmentName, const char* compiledDefault) {
    const char* fromEnvironment = std::getenv(environmentName);
    return (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : compiledDefault;
}

bool HasCertificates(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code error;
    // On failure file_size returns the largest uintmax_t, which would pass the size test, so error
    // is looked at after it.
    if (std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) > 0 && !error) {
        return true;
    }
    return std::filesystem::is_directory(folder, error) &&
           std::filesystem::directory_iterator(folder, error) != std::filesystem::directory_iterator();
}

}  // namespace

bool TlsLibrariesPresent() {
    const SslContextPtr context(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    // OpenSSL reports success here even when the default locations are missing, which is why
    // HasCertificates looks for itself.
    if (!context || SSL_CTX_set_default_verify_paths(context.get()) != 1) return false;
    return HasCertificates(TrustLocation(X509_get_default_cert_file_env(), X509_get_default_cert_file()),
                           TrustLocation(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()));
}

std::string TlsLibraryVersion() { return OpenSSL_version(OPENSSL_VERSION); }
