#include "platform/program_location.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/temp_dir.h"

namespace postlift::platform {

ProgramPlace ThisProgram() {
    std::error_code error;
    ProgramPlace program{GetExecutablePath().parent_path()};
    const auto folder = std::filesystem::weakly_canonical(program.folder, error);
    program.installed =
        !folder.empty() && (folder == std::filesystem::weakly_canonical(POSTLIFT_INSTALLED_BINDIR, error) ||
                            std::filesystem::exists(program.DataFolder() / "doc" / "postlift" / "README.md", error));
    return program;
}

std::filesystem::path UserConfigFolder() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome != nullptr && *configHome != '\0') {
        return std::filesystem::path(configHome) / "postlift";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".config" / "postlift";
}

std::filesystem::path ProgramFilePath(const std::filesystem::path& name, const ProgramPlace& program) {
    if (!program.installed && !program.folder.empty()) {
        std::error_code error;
        const auto beside = program.folder / name;
        if (std::filesystem::exists(beside, error) || ::access(program.folder.c_str(), W_OK) == 0) return beside;
    }
    return UserConfigFolder() / name;
}

std::vector<std::filesystem::path> InstallationFilePlaces(const std::filesystem::path& name,
                                                          const ProgramPlace& program) {
    return {ProgramFilePath(name, program), std::filesystem::path("/etc/postlift") / name};
}

}  // namespace postlift::platform
