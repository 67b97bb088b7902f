// Where the program's own files go: beside a build tree's or a portable copy's executable, in the user's
// configuration folder for an installed one (even run as root, who may write into /usr/bin).

#include "platform/program_location.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace postlift::test {
namespace {

TEST(ProgramLocation, AnInstalledProgramKeepsItsFilesInTheUsersFolder) {
    TempFolder folder;
    const ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    const auto bin = folder / "bin";
    std::filesystem::create_directories(bin);
    const auto user = folder / "config" / "postlift" / "postlift.ini";
    const struct {
        const char* name;
        bool installed;
        bool fileBeside;
        std::filesystem::path expected;
    } rows[] = {
        {"a build tree", false, false, bin / "postlift.ini"},
        {"a portable copy with its settings", false, true, bin / "postlift.ini"},
        {"installed", true, false, user},
        {"installed, with a file left beside it", true, true, user},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(bin / "postlift.ini");
        if (row.fileBeside) folder.Write("bin/postlift.ini", "");
        EXPECT_EQ(platform::ProgramFilePath("postlift.ini", {bin, row.installed}), row.expected);
    }
    EXPECT_EQ(platform::InstallationFilePlaces("postlift-oauth.ini", {bin, true}),
              (std::vector<std::filesystem::path>{folder / "config" / "postlift" / "postlift-oauth.ini",
                                                  "/etc/postlift/postlift-oauth.ini"}));
}

}  // namespace
}  // namespace postlift::test
