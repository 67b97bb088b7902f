/*
 * Changes one environment variable for the lifetime of an object: the constructor keeps the old
 * value and the destructor puts it back.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace postlift::test {

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) {
        // Copied, because the change below may invalidate what getenv returned.
        m_oldValue = old;
    }
    if (value) {
        ::setenv(m_name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_oldValue) {
        ::setenv(m_name.c_str(), m_oldValue->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

}  // namespace postlift::test
