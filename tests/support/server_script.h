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

// RunServerScript for the start/stop/manage commands of the server scripts: true only with exit code 0, and then
// answer is the script's JSON; else error says which command failed and what the script wrote to stderr.
[[nodiscard]] bool RunServerCommand(std::string_view script, const std::vector<std::string>& args,
                                    nlohmann::json& answer, std::string& error);

}  // namespace postlift::test
