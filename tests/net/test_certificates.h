#pragma once
// A throwaway certificate authority for TLS tests, made in memory with OpenSSL.

#include <openssl/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace postlift::test {

using KeyPtr = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;
using CertificatePtr = std::unique_ptr<X509, void (*)(X509*)>;

// A self-signed CA (P-256 key) that issues server certificates valid for one day.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName);

    // The CA certificate as a PEM file: what a client trusts through SSL_CERT_FILE.
    void WriteCertificate(const std::filesystem::path& file) const;
    // A server certificate and its key as PEM files; subjectAltNames in OpenSSL's form, e.g.
    // "IP:127.0.0.1, DNS:localhost".
    void Issue(const std::string& subjectAltNames, const std::filesystem::path& certificateFile,
               const std::filesystem::path& keyFile) const;

private:
    KeyPtr m_key;
    CertificatePtr m_certificate;
};

}  // namespace postlift::test
