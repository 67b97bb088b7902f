#pragma once
// A progress file that cannot be read as one: which, and why in words.

#include <filesystem>
#include <string>

namespace postlift::engine {

struct ProgressFileProblem {
    std::filesystem::path file;
    std::string problem;
};

}  // namespace postlift::engine
