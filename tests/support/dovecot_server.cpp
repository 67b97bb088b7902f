/*
 * Runs a Dovecot, Cyrus or Courier server for a test through a Python script that takes a command
 * line and answers in JSON. Start picks the script and creates a temporary state folder; the later
 * stop and mailbox commands name that folder to reach the same server, so they need a Start before
 * them. Killing sessions bypasses the script and looks for the master's child processes in /proc.
 * Failures are returned as false, with m_lastError for the reason, and the destructor stops
 * whatever may still be running.
 */
#include "support/dovecot_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "support/server_availability.h"
#include "support/server_script.h"

namespace postlift::test {
namespace {

const char* CertName(DovecotCert cert) {
    switch (cert) {
        case DovecotCert::Good:
            return "good";
        case DovecotCert::WrongHost:
            return "wronghost";
        case DovecotCert::UnknownCa:
            return "unknownca";
    }
    return "good";
}

// Builds the script's `start` command line. A feature that is switched off becomes a "--no-" flag,
// while one left on adds nothing, so the script's own default then applies.
std::vector<std::string> StartArguments(const std::filesystem::path& stateDir, const DovecotOptions& options) {
    std::vector<std::string> args{"start",
                                  "--state",
                                  stateDir.string(),
                                  "--owner-pid",
                                  std::to_string(options.ownerPid.value_or(::getpid())),
                                  "--cert",
                                  CertName(options.cert)};
    for (const auto& user : options.users) {
        args.insert(args.end(), {"--user", user.name + ":" + user.password});
    }
    if (options.maxMailSize) args.insert(args.end(), {"--max-mail-size", std::to_string(*options.maxMailSize)});
    // The flags below go to dovecot.py alone; for the other kinds these options are dropped
    // without an error.
    if (options.kind != ImapServerKind::Dovecot) return args;
    if (options.literalMinus) args.emplace_back("--literal-minus");
    if (!options.multiAppend) args.emplace_back("--no-multiappend");
    if (!options.binary) args.emplace_back("--no-binary");
    if (!options.fsync) args.emplace_back("--no-fsync");
    if (!options.literalPlus) {
        args.emplace_back("--no-literal-plus");
    }
    // Without a size limit there is nothing to announce, so announceLimit alone has no effect.
    if (options.maxMailSize && options.announceLimit) args.emplace_back("--announce-limit");
    if (options.startTls) args.emplace_back("--starttls");
    if (!options.oauth2IntrospectionUrl.empty()) {
        args.insert(args.end(), {"--oauth2-introspection-url", options.oauth2IntrospectionUrl});
    }
    if (options.rawlog) {
        args.emplace_back("--rawlog");
    }
    return args;
}

}  // namespace

// Stop also succeeds when nothing was started, so only a server that could not be stopped fails
// the test.
DovecotServer::~DovecotServer() {
    if (!Stop()) {
        ADD_FAILURE() << "Dovecot " << m_masterPid << " in " << m_stateDir << " did not stop: " << m_lastError;
    }
}

// An object starts one server in its life: once m_folder exists, further calls are refused, even
// after Stop. A call that found the server unavailable returns before the folder is made and may
// be repeated; m_unavailable tells that case from a start that failed.
bool DovecotServer::Start(const DovecotOptions& options) {
    if (m_folder) {
        m_lastError = "this server was started before";
        return false;
    }
    m_script = options.kind == ImapServerKind::Cyrus     ? "cyrus.py"
               : options.kind == ImapServerKind::Courier ? "courier.py"
                                                         : "dovecot.py";
    m_lastError = ServerUnavailableReason(m_script);
    m_unavailable = !m_lastError.empty();
    if (m_unavailable) return false;
    m_folder = std::make_unique<TempFolder>();
    m_stateDir = m_folder->Path();
    // Even a start that fails or times out may leave a master behind; `stop` finds it through the state folder.
    m_running = true;
    nlohmann::json answer;
    if (!RunCommand(StartArguments(m_stateDir, options), answer)) {
        return false;
    }
    // A missing key or a value of the wrong type throws and becomes a failed start; only
    // rawlog_dir may be absent. m_running stays true then, so the server is still stopped later.
    try {
        m_masterPid = answer.at("pid").get<pid_t>();
        m_port = answer.at("port").get<std::uint16_t>();
        m_caFile = answer.at("ca_file").get<std::string>();
        m_logFile = answer.at("log_file").get<std::string>();
        m_rawlogDir = answer.value("rawlog_dir", std::string());
    } catch (const nlohmann::json::exception& error) {
        m_lastError = "unexpected answer from " + m_script + " start: " + error.what();
        return false;
    }
    return true;
}

// After a failed stop m_running stays true, so that the next call, at the latest the destructor's,
// tries again.
bool DovecotServer::Stop() {
    if (!m_running) {
        return true;
    }
    nlohmann::json answer;
    if (!RunCommand({"stop", "--state", m_stateDir.string()}, answer)) {
        return false;
    }
    m_running = false;
    return true;
}

// Sends SIGKILL to the master's direct children named imap and returns how many signals were
// delivered. The master itself is left alone, so it can go on serving new connections.
int DovecotServer::KillSessions() const {
    int killed = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        // Process folders have purely numeric names; others, such as "self", are passed over.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string field;
        std::string comm;
        pid_t parent = 0;
        // The stat line begins with pid, name in parentheses, state and parent: "4242 (imap) S
        // 4200" gives comm "(imap)" and parent 4200. Comparing the whole name leaves out
        // "(imap-login)". If the process ended since the listing, the read fails and the entry is
        // skipped.
        if (stat >> field >> comm >> field >> parent && parent == m_masterPid && comm == "(imap)") {
            killed += ::kill(std::stoi(pid), SIGKILL) == 0;
        }
    }
    return killed;
}

bool DovecotServer::CreateMailboxes(const std::string& user, const std::vector<std::string>& names) {
    // "--" so that a name beginning with "-" stays a name.
    std::vector<std::string> args{"mailboxes", "create", "--state", m_stateDir.string(), "--user", user, "--"};
    args.insert(args.end(), names.begin(), names.end());
    nlohmann::json answer;
    return RunCommand(args, answer);
}

// Every script call goes through here, so it uses the script chosen by Start and leaves its error
// in m_lastError.
bool DovecotServer::RunCommand(const std::vector<std::string>& args, nlohmann::json& answer) {
    return RunServerCommand(m_script, args, answer, m_lastError);
}

const char* KindName(ImapServerKind kind) {
    switch (kind) {
        case ImapServerKind::Dovecot:
            return "Dovecot";
        case ImapServerKind::Cyrus:
            return "Cyrus";
        case ImapServerKind::Courier:
            return "Courier";
    }
    return "";
}

}  // namespace postlift::test
