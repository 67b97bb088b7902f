#pragma once
// Base of a test suite whose tests share one Dovecot, configured by Derived::Options().

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/dovecot_server.h"
#include "support/server_availability.h"

namespace postlift::test {

// CRTP: `class MyTest : public DovecotSuite<MyTest> { public: static DovecotOptions Options(); };`
// The server starts before the suite's first test and stops after its last, also when tests fail.
template <typename Derived>
class DovecotSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        m_server = std::make_unique<DovecotServer>();
        if (!m_server->Start(Derived::Options())) {
            m_startError = m_server->LastError();
            m_unavailable = m_server->Unavailable();
            m_server.reset();
        }
    }
    static void TearDownTestSuite() { m_server.reset(); }

protected:
    void SetUp() override {
        if (!m_server && m_unavailable && !ServersRequired()) GTEST_SKIP() << m_startError;
        ASSERT_TRUE(m_server) << "Dovecot did not start: " << m_startError;
    }

    [[nodiscard]] static DovecotServer& Server() { return *m_server; }

private:
    inline static std::unique_ptr<DovecotServer> m_server;
    inline static std::string m_startError;
    inline static bool m_unavailable = false;
};

}  // namespace postlift::test
