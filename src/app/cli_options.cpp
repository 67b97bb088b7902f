#include "app/cli_options.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "common/text_utils.h"

namespace postlift::app {

const std::string_view kCliUsage =
    "usage: postlift-cli [--ini FILE] [--verbose | --quiet] COMMAND\n"
    "\n"
    "commands:\n"
    "  config set SECTION KEY VALUE   store one setting (VALUE \"-\" for a password: read it from standard input)\n"
    "  config get SECTION KEY         print one setting (passwords print as (set) or (empty))\n"
    "  config show                    print every setting, \"(default)\" after those not set otherwise\n"
    "  filters list                   print the filters: number, on/off, headers, is/contains/lacks, text,\n"
    "                                 mailbox, all/received/sent mail, caption\n"
    "  filters add --header NAMES --mailbox NAME [--text TEXT] [--match is|contains|lacks]\n"
    "              [--mail all|received|sent] [--caption TEXT] [--groups] [--off]\n"
    "                                 add a filter after the others (NAMES: header names joined by \",\")\n"
    "  filters remove NUMBER          remove a filter\n"
    "  filters move NUMBER NEW        move a filter (filters are tried in order)\n"
    "  labels                         print the server's mailboxes, one per line\n"
    "  labels --create NAME           create a mailbox (\"/\" separates levels)\n"
    "  list [--json]                  list the new mail files: name, mailbox, date, sent/received, subject\n"
    "                                 (and \"no such mailbox\" when the server lacks the mailbox, \"cannot be\n"
    "                                 read: REASON\" for a file that is not uploaded, \"too large for the\n"
    "                                 server\" for one over the limit it announces); --json: one JSON object a\n"
    "                                 line\n"
    "  upload [--recheck] [--wait[=S]] list and upload the new mail files; --recheck: also every file before the\n"
    "                                 mark that is not on the server (one added later, or lost there); --wait:\n"
    "                                 when the server takes no more mail for now (a quota, a daily limit), wait\n"
    "                                 S seconds (3600 unless given) and go on, until all is sent\n"
    "  verify [--json]                look up every mail file of the source on the server (by Message-ID and\n"
    "                                 body, else by date and header) and print those not there; exit code 0\n"
    "                                 when all are\n"
    "  contacts                       print the Google contacts: name, address, groups\n"
    "  auth url                       print the address where Gmail access is granted and a code is shown\n"
    "  auth code CODE                 store the authorization of a code from that page (\"-\": read it from\n"
    "                                 standard input)\n"
    "  auth browser                   authorize in the browser; the answer comes back to this program\n"
    "  auth device                    sign in to Microsoft 365 / Outlook.com ([Imap4] Provider 1) from a machine\n"
    "                                 without a browser: open the address shown on any device and enter the code\n"
    "  auth status                    tell whether an authorization is stored and works (exit code 0 if so)\n"
    "  auth forget                    remove the stored authorization\n"
    "  help [COMMAND]                 print this text, or what COMMAND does (also: COMMAND --help)\n"
    "  --version                      print the version\n"
    "  --help                         print this text\n"
    "\n"
    "options:\n"
    "  --ini FILE   the settings file (default: the one the desktop program uses)\n"
    "  --verbose    also print the status texts kept for the history\n"
    "  --quiet      print no status texts and no progress bar (upload: the summary only)\n"
    "\n"
    "exit codes: 0 done, 1 some items not uploaded (verify: not on the server), 2 the run failed, 64 usage error,\n"
    "            130 interrupted\n";

namespace {

// upload --wait without a number: about when a throttled account takes mail again.
constexpr std::int32_t kDefaultWaitSeconds = 3600;

// Decides how ParseCliOptions words the refusal of a leftover argument beginning with "-". After a
// run command it gets as far as the option branches, so "list --foo" is an unknown option; after
// the others, "auth url --foo" is an unexpected argument.
[[nodiscard]] bool IsRunCommand(CliCommand command) {
    return command == CliCommand::Labels || command == CliCommand::List || command == CliCommand::Upload ||
           command == CliCommand::Verify || command == CliCommand::Contacts;
}

// After one of these commands every later word is an operand, even one that looks like an option:
// "config set S K --quiet" stores the value "--quiet". Global options therefore have to stand
// before such a command.
[[nodiscard]] bool TakesRawOperands(CliCommand command) {
    return command == CliCommand::ConfigSet || command == CliCommand::ConfigGet || command == CliCommand::AuthCode ||
           command == CliCommand::LabelsCreate || command == CliCommand::Filters || command == CliCommand::Help;
}

// The sub-command of auth in action.
[[nodiscard]] bool TakeAuthAction(const std::string& action, CliCommand& command, std::string& error) {
    static constexpr std::pair<std::string_view, CliCommand> kActions[] = {
        {"url", CliCommand::AuthUrl},       {"code", CliCommand::AuthCode},       {"status", CliCommand::AuthStatus},
        {"forget", CliCommand::AuthForget}, {"browser", CliCommand::AuthBrowser}, {"device", CliCommand::AuthDevice},
    };
    for (const auto& [name, named] : kActions) {
        if (action == name) {
            command = named;
            return true;
        }
    }
    error = "auth needs \"url\", \"code\", \"browser\", \"device\", \"status\" or \"forget\"";
    return false;
}

// The command named by args[i] (config and auth take their sub-command from args[i + 1] as well).
[[nodiscard]] bool TakeCommand(const std::vector<std::string>& args, std::size_t& i, CliCommand& command,
                               std::string& error) {
    const std::string& word = args[i];
    if (word == "labels" && i + 1 < args.size() && args[i + 1] == "--create") {
        command = CliCommand::LabelsCreate;
        ++i;
    } else if (word == "labels") {
        command = CliCommand::Labels;
    } else if (word == "list") {
        command = CliCommand::List;
    } else if (word == "upload") {
        command = CliCommand::Upload;
    } else if (word == "verify") {
        command = CliCommand::Verify;
    } else if (word == "contacts") {
        command = CliCommand::Contacts;
    } else if (word == "filters") {
        command = CliCommand::Filters;
    } else if (word == "help") {
        command = CliCommand::Help;
    } else if (word == "config") {
        const std::string action = i + 1 < args.size() ? args[i + 1] : "";
        if (action != "set" && action != "get" && action != "show") {
            error = "config needs \"set\", \"get\" or \"show\"";
            return false;
        }
        command = action == "set"   ? CliCommand::ConfigSet
                  : action == "get" ? CliCommand::ConfigGet
                                    : CliCommand::ConfigShow;
        ++i;
    } else if (word == "auth") {
        if (!TakeAuthAction(i + 1 < args.size() ? args[i + 1] : "", command, error)) return false;
        ++i;
    } else {
        error = "unknown command \"" + word + "\"";
        return false;
    }
    return true;
}

// Compares the operands collected with the number the command wants. Commands without a number
// here want none, and the parser collects none for them. Example: "config set Mail User" gives 2
// operands where 3 are wanted, so it is refused with the text for config set.
[[nodiscard]] bool CheckOperandCount(const CliOptions& options, std::string& error) {
    if (options.command == CliCommand::Filters) return true;  // the filters command checks its own
    // Help is the one command with a range, none or one. Two operands go on to the comparison with
    // 0, fail it and get the help message below.
    if (options.command == CliCommand::Help && options.operands.size() <= 1) return true;
    std::size_t wanted = 0;
    if (options.command == CliCommand::ConfigSet) wanted = 3;
    if (options.command == CliCommand::ConfigGet) wanted = 2;
    if (options.command == CliCommand::AuthCode || options.command == CliCommand::LabelsCreate) wanted = 1;
    if (options.operands.size() == wanted) return true;
    if (options.command == CliCommand::AuthCode) {
        error = "auth code needs CODE (\"-\" to read it from standard input)";
    } else if (options.command == CliCommand::LabelsCreate) {
        error = "labels --create needs NAME";
    } else if (options.command == CliCommand::Help) {
        error = "help takes one COMMAND";
    } else {
        error = options.command == CliCommand::ConfigSet ? "config set needs SECTION KEY VALUE"
                                                         : "config get needs SECTION KEY";
    }
    return false;
}

}  // namespace

std::string CommandUsage(std::string_view command) {
    // A command's lines: those that begin with it in the list of commands, and the lines that continue them (which
    // begin with more than two spaces).
    constexpr std::string_view kContinuation = "   ";
    // The scan keeps two states: inCommands, whether the list has been reached, and inCommand,
    // whether the latest command line matched. A word may match several lines: "config" collects
    // set, get and show.
    std::string lines;
    bool inCommand = false;
    bool inCommands = false;
    std::string_view rest = kCliUsage;
    std::string_view tail;  // the options and exit codes, after the commands
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        // Steps over the line and its newline. The limit matters for a last line without a
        // newline, where end + 1 would exceed what is left.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line == "commands:") {
            inCommands = true;
        } else if (inCommands && line.empty()) {
            // The empty line before "commands:" does not get here, since inCommands is still false
            // then. This one ends the list, and what follows it is appended to each command's
            // help.
            tail = rest;
            break;
        } else if (inCommands && line.starts_with(kContinuation)) {
            if (inCommand) lines.append(line).append("\n");
        } else if (inCommands) {
            const std::string_view named = line.substr(2);
            // The space after the name makes it a whole-word match: "label" is a prefix of
            // "labels", but the next character is "s", so it is not taken for that command.
            inCommand = named.starts_with(command) && named.size() > command.size() && named[command.size()] == ' ';
            if (inCommand) lines.append(line).append("\n");
        }
    }
    // "--version" and "--help" have lines in the list too, so words with a leading "-" are turned
    // away here although they found text.
    if (command.empty() || command.starts_with("-") || lines.empty()) return {};
    return "usage: postlift-cli [--ini FILE] [--verbose | --quiet] " + std::string(command) + " ...\n\n" + lines +
           "\n" + std::string(tail);
}

bool ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error) {
    options = {};
    std::optional<CliCommand> command;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (command && TakesRawOperands(*command)) {
            options.operands.push_back(arg);
        } else if (arg == "--ini" || arg.starts_with("--ini=")) {
            const bool separate = arg == "--ini";
            if (separate && i + 1 == args.size()) {
                error = "--ini needs a file name";
                return false;
            }
            options.iniFile = separate ? args[++i] : arg.substr(6);
            if (options.iniFile.empty()) {
                error = "--ini needs a file name";
                return false;
            }
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--json" && (command == CliCommand::List || command == CliCommand::Verify)) {
            options.json = true;
        } else if (arg == "--recheck" && command == CliCommand::Upload) {
            options.recheck = true;
        } else if ((arg == "--wait" || arg.starts_with("--wait=")) && command == CliCommand::Upload) {
            std::int32_t seconds = kDefaultWaitSeconds;
            if (arg != "--wait" && (!TryParseInteger(arg.substr(7), seconds) || seconds < 1)) {
                error = "--wait takes a number of seconds, at least 1";
                return false;
            }
            options.waitSeconds = seconds;
        } else if (command && !IsRunCommand(*command)) {
            error = "unexpected argument \"" + arg + "\"";
            return false;
        } else if (arg == "--help" || arg == "-h" || arg == "--version") {
            if (command) {
                error = "unexpected argument \"" + arg + "\"";
                return false;
            }
            command = arg == "--version" ? CliCommand::Version : CliCommand::Help;
        } else if (arg.starts_with("-")) {
            error = "unknown option \"" + arg + "\"";
            return false;
        } else if (command) {
            error = "unexpected argument \"" + arg + "\"";
            return false;
        } else {
            CliCommand named{};
            if (i + 1 < args.size() && args[i + 1] == "--help") {
                // COMMAND --help: what that command does.
                named = CliCommand::Help;
                options.operands = {arg};
                ++i;
            } else if (!TakeCommand(args, i, named, error)) {
                return false;
            }
            command = named;
        }
    }
    if (!command) {
        error = "no command given";
        return false;
    }
    if (options.verbose && options.quiet) {
        error = "--verbose and --quiet exclude each other";
        return false;
    }
    options.command = *command;
    return CheckOperandCount(options, error);
}

}  // namespace postlift::app
