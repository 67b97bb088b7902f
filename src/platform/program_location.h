#pragma once
// Where this program runs from, and so where its files are: an installed program keeps the user's settings in the
// user's configuration folder; a build tree or a copy unpacked anywhere else keeps them beside itself.

#include <filesystem>
#include <vector>

namespace postlift::platform {

// Where a program runs from.
struct ProgramPlace {
    std::filesystem::path folder;  // the executable's folder
    // Installed: the configured prefix's program folder (e.g. /usr/bin), or any prefix's whose share/doc/postlift
    // holds the installed README (`cmake --install --prefix` elsewhere).
    bool installed = false;

    // The installed data beside the program folder: PREFIX/share.
    [[nodiscard]] std::filesystem::path DataFolder() const { return folder.parent_path() / "share"; }
};
// This program's.
[[nodiscard]] ProgramPlace ThisProgram();

// $XDG_CONFIG_HOME/postlift, else ~/.config/postlift.
[[nodiscard]] std::filesystem::path UserConfigFolder();

// Where a file of the program's own (its settings, its OAuth clients) is: beside the executable for a build tree or
// a portable copy (the file already there, or a folder the user may write), else in the user's configuration
// folder. An installed program always uses the user's folder.
[[nodiscard]] std::filesystem::path ProgramFilePath(const std::filesystem::path& name,
                                                    const ProgramPlace& program = ThisProgram());

// The places to look for a file of the installation, first match wins: ProgramFilePath, then the system's
// configuration folder (/etc/postlift).
[[nodiscard]] std::vector<std::filesystem::path> InstallationFilePlaces(const std::filesystem::path& name,
                                                                        const ProgramPlace& program = ThisProgram());

}  // namespace postlift::platform
