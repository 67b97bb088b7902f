/*
 * Builds X.509 certificates in memory and writes them out as PEM files for a TLS server and its
 * client to load. The constructor makes a key and a certificate that names itself as issuer; Issue
 * makes a fresh key and a certificate signed with the authority's key. In both cases the order is
 * fill in, add extensions, sign, because the signature covers everything before it. Failures are
 * reported as test failures, not returned.
 */
#include "net/test_certificates.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace postlift::test {
namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, void (*)(X509_EXTENSION*)>;

// The pointer carries its own deleter, so the caller owns the new key.
KeyPtr NewKey() { return {EVP_EC_gen("P-256"), &EVP_PKEY_free}; }

// A certificate for key with the given subject, issued by issuer (itself when null), valid from now for a day.
CertificatePtr NewCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer, long serial) {
    CertificatePtr certificate(X509_new(), &X509_free);
    X509_set_version(certificate.get(), X509_VERSION_3);
    // The authority uses serial 1 and issued certificates use 2, so two certificates from one
    // authority share a serial.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Starting 60 seconds in the past keeps a check made at once from finding the certificate not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 60 * 60);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    // The subject must be complete by now, since a self-signed certificate copies it as its
    // issuer.
    X509_set_issuer_name(certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : subject);
    X509_set_pubkey(certificate.get(), key);
    return certificate;
}

// A failed ASSERT returns from this function alone; the caller carries on with the test marked as
// failed.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // The context supplies what some values are computed from: "hash" is derived from the public
    // key of the certificate, which must therefore be set already.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    const ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()), &X509_EXTENSION_free);
    ASSERT_TRUE(extension) << "extension " << value;
    // The certificate gets a copy, so the extension is still freed here.
    ASSERT_EQ(X509_add_ext(certificate, extension.get(), -1), 1);
}

FilePtr OpenForWriting(const std::filesystem::path& file) { return {std::fopen(file.c_str(), "wb"), &std::fclose}; }

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : m_key(NewKey()), m_certificate(NewCertificate(commonName, m_key.get(), nullptr, 1)) {
    AddExtension(m_certificate.get(), m_certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(m_certificate.get(), m_certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(m_certificate.get(), m_certificate.get(), NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's length, or 0 on failure.
    EXPECT_GT(X509_sign(m_certificate.get(), m_key.get(), EVP_sha256()), 0);
}

void TestCertificateAuthority::WriteCertificate(const std::filesystem::path& file) const {
    const FilePtr out = OpenForWriting(file);
    ASSERT_TRUE(out && PEM_write_X509(out.get(), m_certificate.get()) == 1) << file;
}

void TestCertificateAuthority::Issue(const std::string& subjectAltNames, const std::filesystem::path& certificateFile,
                                     const std::filesystem::path& keyFile) const {
    const KeyPtr key = NewKey();
    const CertificatePtr certificate = NewCertificate("test server", key.get(), m_certificate.get(), 2);
    AddExtension(certificate.get(), m_certificate.get(), NID_subject_alt_name, subjectAltNames);
    AddExtension(certificate.get(), m_certificate.get(), NID_ext_key_usage, "serverAuth");
    // Signed with the authority's key, while the certificate itself holds the new server key.
    ASSERT_GT(X509_sign(certificate.get(), m_key.get(), EVP_sha256()), 0);

    const FilePtr certificateOut = OpenForWriting(certificateFile);
    ASSERT_TRUE(certificateOut && PEM_write_X509(certificateOut.get(), certificate.get()) == 1) << certificateFile;
    const FilePtr keyOut = OpenForWriting(keyFile);
    // Without a cipher the key is written unencrypted, so the server needs no pass phrase to load
    // it.
    ASSERT_TRUE(keyOut && PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1)
        << keyFile;
}

}  // namespace postlift::test
