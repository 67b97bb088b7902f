#include "platform/locked_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace postlift::platform {
namespace {

namespace fs = std::filesystem;

bool Ours(std::string_view name) { return name.starts_with("work_"); }

// A process killed between making its folder and renaming it into place leaves the staging folder: the next sweep
// removes it with the abandoned folders, and leaves what a live process holds and what is not ours.
TEST(LockedFolder, ASweepRemovesAbandonedFoldersAndStagingsAndKeepsTheRest) {
    const test::TempFolder parent;
    FolderLock held;
    const fs::path live = CreateLockedFolder(parent.Path(), "work_live", held);
    ASSERT_EQ(live, parent / "work_live");
    FolderLock second;
    EXPECT_EQ(CreateLockedFolder(parent.Path(), "work_live", second), parent / "work_live_1");
    for (const char* name : {"work_dead", ".work_dead-a1b2c3", ".other-a1b2c3", "other"}) {
        fs::create_directory(parent / name);
    }

    RemoveAbandonedFolders(parent.Path(), Ours);
    EXPECT_TRUE(fs::exists(live));
    EXPECT_TRUE(fs::exists(parent / "work_live_1"));
    EXPECT_FALSE(fs::exists(parent / "work_dead"));
    EXPECT_FALSE(fs::exists(parent / ".work_dead-a1b2c3")) << "a staging folder a killed process left";
    EXPECT_TRUE(fs::exists(parent / ".other-a1b2c3"));
    EXPECT_TRUE(fs::exists(parent / "other"));
}

}  // namespace
}  // namespace postlift::platform
