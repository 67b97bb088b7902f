/*
 * Runs a server script with the test Python and turns its stdout into JSON. The lower function
 * accepts whatever exit code comes with a JSON object, while the upper one builds on it and also
 * demands exit code 0.
 */
#include "support/server_script.h"

#include <stdlib.h>

#include <filesystem>

#include "support/process_runner.h"

namespace postlift::test {

bool RunServerScript(std::string_view script, const std::vector<std::string>& args, ScriptAnswer& answer,
                     std::string& error) {
    // The servers' certificates are made once per build tree, unless the caller chose another folder.
    ::setenv("POSTLIFT_TEST_TLS_CACHE", POSTLIFT_TEST_TLS_CACHE, 0);
    std::vector<std::string> argv{POSTLIFT_TEST_PYTHON,
                                  (std::filesystem::path(POSTLIFT_TEST_SERVERS_DIR) / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The default time-out applies, so a script that holds its output open for 60 seconds is
    // killed and reported as a failure.
    ProcessRunner runner;
    ProcessResult result;
    if (!runner.Run(argv, result)) {
        error = runner.LastError();
        return false;
    }
    // Exit code and stderr are stored before the JSON check, so the caller has them even when that
    // check fails.
    answer.exitCode = result.exitCode;
    answer.diagnostics = result.err;
    // With exceptions off, malformed output gives a discarded value, which is no object; arrays
    // and plain numbers are turned down by the same test.
    answer.json = nlohmann::json::parse(result.out, nullptr, /*allow_exceptions=*/false);
    if (!answer.json.is_object()) {
        error = std::string(script) + " exited with " + std::to_string(result.exitCode) + " without a JSON answer\n" +
                result.err;
        return false;
    }
    return true;
}

bool RunServerCommand(std::string_view script, const std::vector<std::string>& args, nlohmann::json& answer,
                      std::string& error) {
    // The reply is collected in a local, so the caller's answer stays untouched on both failure
    // paths.
    ScriptAnswer reply;
    if (!RunServerScript(script, args, reply, error)) return false;
    if (reply.exitCode != 0) {
        // By convention the first argument is the command, such as start or stop, and it is the
        // only one named in the message.
        error = std::string(script) + " " + (args.empty() ? std::string() : args.front()) + " exited with " +
                std::to_string(reply.exitCode) + "\n" + reply.diagnostics;
        return false;
    }
    answer = std::move(reply.json);
    return true;
}

}  // namespace postlift::test
