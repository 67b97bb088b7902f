/*
 * Checks the temporary folder taken from TMPDIR and the path of the running executable.
 */
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::platform {
namespace {

struct EnvRow {
    const char* name;
    // nullopt removes the variable, while "" sets it to nothing; both must lead to /tmp/.
    std::optional<std::string> value;
    std::string expected;
};

TEST(GetTempDirectory, TakesTmpdirElseTmpWithTrailingSlash) {
    const EnvRow rows[] = {
        {"unset", std::nullopt, "/tmp/"},
        {"empty", "", "/tmp/"},
        {"no slash", "/var/x", "/var/x/"},
        {"with slash", "/var/x/", "/var/x/"},
    };
    for (const EnvRow& row : rows) {
        SCOPED_TRACE(row.name);
        const test::ScopedEnv env("TMPDIR", row.value);
        EXPECT_EQ(GetTempDirectory(), row.expected);
    }
}

TEST(GetExecutablePath, IsThisTestBinary) {
    const std::filesystem::path path = GetExecutablePath();
    EXPECT_TRUE(path.is_absolute());
    // Tied to the build: renaming the test binary breaks this.
    EXPECT_EQ(path.filename(), "platform_test");
}

}  // namespace
}  // namespace postlift::platform
