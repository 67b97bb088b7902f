#pragma once
// Sets (or with nullopt unsets) an environment variable for one test and restores the old state afterwards.

#include <optional>
#include <string>

namespace postlift::test {

class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string m_name;
    std::optional<std::string> m_oldValue;
};

}  // namespace postlift::test
