// Feeds every file under tests/fuzz/corpus and tests/fuzz/regressions to the function the fuzzer calls with it,
// compiled like the other tests, so that an input which once made a function abort keeps passing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets/fuzz_targets.h"

namespace fs = std::filesystem;

namespace postlift::fuzz {
namespace {

const fs::path kFuzzFolder = POSTLIFT_FUZZ_FOLDER;

std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> FolderNames(const fs::path& parent) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(parent)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    return names;
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The fuzz build makes one executable per corpus folder; each must name a target, and each target needs seeds.
TEST(FuzzInputs, FoldersNameTargetsAndEveryTargetHasSeeds) {
    for (const auto* kind : {"corpus", "regressions"}) {
        if (!fs::exists(kFuzzFolder / kind)) continue;
        for (const auto& name : FolderNames(kFuzzFolder / kind)) {
            EXPECT_NE(FindFuzzTarget(name), nullptr) << kind << "/" << name << " belongs to no fuzz target";
        }
    }
    for (const auto& target : FuzzTargets()) {
        EXPECT_FALSE(FilesIn(kFuzzFolder / "corpus" / target.name).empty()) << target.name << " has no seeds";
    }
}

class FuzzReplay : public ::testing::TestWithParam<FuzzTarget> {};

// A failed check aborts the process; the line before it names the input.
TEST_P(FuzzReplay, SeedsAndRegressionsRunCleanly) {
    for (const auto* kind : {"corpus", "regressions"}) {
        for (const auto& path : FilesIn(kFuzzFolder / kind / GetParam().name)) {
            std::cout << "input " << path.string() << std::endl;
            const std::vector<std::uint8_t> bytes = ReadBytes(path);
            EXPECT_EQ(GetParam().run(bytes.data(), bytes.size()), 0) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(FuzzTargets().begin(), FuzzTargets().end()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace postlift::fuzz
