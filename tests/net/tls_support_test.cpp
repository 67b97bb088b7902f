/*
 * The TLS check depends on finding certificate roots: it fails when both variables name missing
 * paths.
 */
#include "net/tls_support.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using postlift::test::ScopedEnv;

TEST(TlsLibrariesPresent, NeedsATrustStore) {
    postlift::test::TempFolder folder;
    const ScopedEnv noFolder("SSL_CERT_DIR", (folder / "missing").string());
    {
        const ScopedEnv noFile("SSL_CERT_FILE", (folder / "missing.pem").string());
        EXPECT_FALSE(TlsLibrariesPresent());
    }
    {
        // The file holds a bare header line and no certificate, so finding the file is enough to
        // pass.
        const ScopedEnv someFile("SSL_CERT_FILE", folder.Write("roots.pem", "-----BEGIN CERTIFICATE-----\n").string());
        EXPECT_TRUE(TlsLibrariesPresent());
    }
}

}  // namespace
