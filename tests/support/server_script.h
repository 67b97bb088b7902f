#pragma once
// Runs the scripts in tests/servers; each answers with one JSON line on stdout.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace postlift::test {

// A script's exit code, its JSON answer and what it wrote to stderr.
struct ScriptAnswer {
    int exitCode = -1;
    nlohmann::json json;
    std::string diagnostics;
};

// Runs `python3 tests/servers/<script> args...`. True when it ran to an exit and printed a JSON object, even
// with a non-zero exit code; else error holds the exit code and stderr.
[[nodiscard]] bool RunServerScript(std::string_view script, const std::vector<std::string>& args, ScriptAnswer& answer,
                                   std::string& error);

}  // namespace postlift::test
