// postlift-cli: the headless front end over the transfer engine. Parses the command line and runs one command.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/cli_auth_command.h"
#include "app/cli_config_command.h"
#include "app/cli_exit_codes.h"
#include "app/cli_filters_command.h"
#include "app/cli_options.h"
#include "app/cli_run_commands.h"
#include "app/cli_verify_command.h"
#include "common/version.h"
#include "engine/contacts/filter_file.h"
#include "engine/settings_path.h"

namespace {

int RunCommand(const postlift::app::CliOptions& options) {
    using postlift::app::CliCommand;
    const auto iniFile = options.iniFile.empty() ? DefaultIniFileName() : options.iniFile;
    const auto& operands = options.operands;
    const auto chatter = options.quiet     ? postlift::app::Chatter::Quiet
                         : options.verbose ? postlift::app::Chatter::Verbose
                                           : postlift::app::Chatter::Normal;
    switch (options.command) {
        case CliCommand::Help: {
            if (operands.empty()) {
                std::cout << postlift::app::kCliUsage;
                return postlift::app::kExitSuccess;
            }
            const std::string usage = postlift::app::CommandUsage(operands[0]);
            if (usage.empty()) {
                std::cerr << "postlift-cli: no command \"" << operands[0] << "\"\n\n" << postlift::app::kCliUsage;
                return postlift::app::kExitUsage;
            }
            std::cout << usage;
            return postlift::app::kExitSuccess;
        }
        case CliCommand::Version:
            std::cout << "postlift-cli " << GetFileVersionText() << '\n';
            return postlift::app::kExitSuccess;
        case CliCommand::ConfigSet:
            return postlift::app::ConfigCommand(iniFile).Set(operands[0], operands[1], operands[2]);
        case CliCommand::ConfigGet:
            return postlift::app::ConfigCommand(iniFile).Get(operands[0], operands[1]);
        case CliCommand::ConfigShow:
            return postlift::app::ConfigCommand(iniFile).Show();
        case CliCommand::Filters:
            return postlift::app::FiltersCommand(postlift::engine::FilterFileNameFor(iniFile)).Run(operands);
        case CliCommand::Labels:
            return postlift::app::RunLabels(iniFile, chatter);
        case CliCommand::LabelsCreate:
            return postlift::app::RunCreateLabel(iniFile, operands[0], chatter);
        case CliCommand::List:
            return postlift::app::RunList(iniFile, chatter, options.json);
        case CliCommand::Upload:
            return postlift::app::RunUpload(iniFile, chatter, options.recheck, options.waitSeconds);
        case CliCommand::Verify:
            return postlift::app::RunVerify(iniFile, chatter, options.json);
        case CliCommand::Contacts:
            return postlift::app::RunContacts(iniFile, chatter);
        case CliCommand::AuthUrl:
            return postlift::app::AuthCommand(iniFile).Url();
        case CliCommand::AuthCode:
            return postlift::app::AuthCommand(iniFile).Code(operands[0]);
        case CliCommand::AuthStatus:
            return postlift::app::AuthCommand(iniFile).Status();
        case CliCommand::AuthForget:
            return postlift::app::AuthCommand(iniFile).Forget();
        case CliCommand::AuthBrowser:
            return postlift::app::AuthCommand(iniFile).Browser();
        case CliCommand::AuthDevice:
            return postlift::app::AuthCommand(iniFile).Device();
    }
    return postlift::app::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    postlift::app::CliOptions options;
    std::string error;
    // Skips argv[0], the program name. A refused command line ends here with the reason and the
    // general usage, before any command runs.
    if (!postlift::app::ParseCliOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        std::cerr << "postlift-cli: " << error << "\n\n" << postlift::app::kCliUsage;
        return postlift::app::kExitUsage;
    }
    // Turns an exception from a command into a message and the exit code of a failed run. Catching
    // it also makes sure the stack unwinds, so the destructors of objects the command created run
    // before the program ends; an uncaught exception might terminate without that.
    try {
        return RunCommand(options);
    } catch (const std::exception& failure) {
        std::cerr << "postlift-cli: " << failure.what() << '\n';
        return postlift::app::kExitRunFailed;
    }
}
