// Lock files of a test run go to a private runtime folder instead of piling up in the user's one.

#include <gtest/gtest.h>

#include <memory>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

class RuntimeFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_folder = std::make_unique<TempFolder>();
        m_env = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", m_folder->Path().string());
    }
    void TearDown() override {
        m_env.reset();
        m_folder.reset();
    }

private:
    std::unique_ptr<TempFolder> m_folder;
    std::unique_ptr<ScopedEnv> m_env;
};

[[maybe_unused]] const auto* const kRuntimeFolder = ::testing::AddGlobalTestEnvironment(new RuntimeFolderEnvironment);

}  // namespace
}  // namespace postlift::test
