#pragma once
// The command line of postlift-cli: global options, the command and its operands.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace postlift::app {

enum class CliCommand {
    Help,
    Version,
    ConfigSet,
    ConfigGet,
    ConfigShow,
    Filters,
    Labels,
    LabelsCreate,
    List,
    Upload,
    Verify,
    Contacts,
    AuthUrl,
    AuthCode,
    AuthStatus,
    AuthForget,
    AuthBrowser,
    AuthDevice,
};

// What one command line asks for.
struct CliOptions {
    CliCommand command = CliCommand::Help;
    std::filesystem::path iniFile;      // empty: DefaultIniFileName()
    bool verbose = false;               // also show the status texts meant for the history only
    bool quiet = false;                 // no status texts and no progress bar
    bool json = false;                  // list and verify: one JSON object a line
    bool recheck = false;               // upload: also the files before the mark that the server lacks
    int waitSeconds = 0;                // upload: the wait before going on after a server's limit; 0: no waiting
    std::vector<std::string> operands;  // config set: SECTION KEY VALUE; config get: SECTION KEY;
                                        // auth code: CODE; labels --create: NAME;
                                        // filters: the action and its arguments; help: COMMAND or none
};

// The usage text printed by --help and after a usage error.
extern const std::string_view kCliUsage;
// What `help COMMAND` and `COMMAND --help` print: the usage text's lines of that command, with the options and exit
// codes. Empty for a word that names no command.
[[nodiscard]] std::string CommandUsage(std::string_view command);

// args without the program name. Options come before the command; labels, list, upload and contacts also take them
// after it. The operands of config and auth code are taken as they are, so a value may begin with "-". False with the
// reason.
[[nodiscard]] bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error);

}  // namespace postlift::app
