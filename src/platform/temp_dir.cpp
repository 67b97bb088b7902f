/*
 * Finds the temporary folder from the environment and the executable's path from the
 * /proc/self/exe link.
 */
#include "platform/temp_dir.h"

#include <cstdlib>
#include <system_error>

namespace {

// getenv's value, or empty when unset.
std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : std::string();
}

}  // namespace

std::string GetTempDirectory() {
    std::string folder = EnvironmentValue("TMPDIR");
    if (folder.empty()) {
        folder = "/tmp";
    }
    // The fallback above leaves folder non-empty, so back() is defined; "/var/tmp" becomes
    // "/var/tmp/" and "/tmp/" stays.
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

namespace postlift::platform {

std::filesystem::path GetExecutablePath() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

}  // namespace postlift::platform
