/*
 * Chooses the settings file's default path, preferring the program's own folder and falling back
 * to the user's configuration folder; nothing is created here.
 */
#include "engine/settings_path.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/temp_dir.h"

namespace {

constexpr char kIniFileName[] = "postlift.ini";

std::filesystem::path UserConfigFolder() {
    // An empty variable counts as unset, otherwise the path would become relative to the working
    // directory.
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && *configHome != '\0') {
        return configHome;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config";
}

}  // namespace

std::filesystem::path DefaultIniFileName() {
    const auto executableFolder = postlift::platform::GetExecutablePath().parent_path();
    if (!executableFolder.empty() && ::access(executableFolder.c_str(), W_OK) == 0) {
        return executableFolder / kIniFileName;
    }
    return UserConfigFolder() / "postlift" / kIniFileName;
}
