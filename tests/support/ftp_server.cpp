#include "support/ftp_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/server_script.h"

namespace postlift::test {
namespace {

std::vector<std::string> StartArguments(const std::filesystem::path& stateDir, const FtpServerOptions& options) {
    std::vector<std::string> args{"start",
                                  "--state",
                                  stateDir.string(),
                                  "--user",
                                  options.user + ":" + options.password,
                                  "--owner-pid",
                                  std::to_string(options.ownerPid.value_or(::getpid()))};
    if (options.passivePorts) {
        args.insert(args.end(), {"--passive-ports", std::to_string(options.passivePorts->first) + "-" +
                                                        std::to_string(options.passivePorts->second)});
    }
    if (!options.mlsd) args.emplace_back("--no-mlsd");
    if (options.dosList) args.emplace_back("--dos-list");
    return args;
}

bool RunCommand(const std::vector<std::string>& args, nlohmann::json& answer, std::string& error) {
    ScriptAnswer reply;
    if (!RunServerScript("ftp_server.py", args, reply, error)) return false;
    if (reply.exitCode != 0) {
        error = "ftp_server.py " + args.front() + " exited with " + std::to_string(reply.exitCode) + "\n" +
                reply.diagnostics;
        return false;
    }
    answer = std::move(reply.json);
    return true;
}

}  // namespace

FtpServer::~FtpServer() {
    if (!Stop()) ADD_FAILURE() << "FTP server in " << m_stateDir << " did not stop: " << m_lastError;
}

bool FtpServer::Start(const FtpServerOptions& options) {
    if (m_folder) {
        m_lastError = "this server was started before";
        return false;
    }
    m_folder = std::make_unique<TempFolder>();
    m_stateDir = m_folder->Path() / "state";
    // A start that fails late may leave a server behind; `stop` finds it through the state folder.
    m_running = true;
    nlohmann::json answer;
    if (!RunCommand(StartArguments(m_stateDir, options), answer, m_lastError)) return false;
    try {
        m_port = answer.at("port").get<std::uint16_t>();
        m_home = answer.at("home").get<std::string>();
        m_logFile = answer.at("log_file").get<std::string>();
    } catch (const nlohmann::json::exception& error) {
        m_lastError = std::string("unexpected answer from ftp_server.py start: ") + error.what();
        return false;
    }
    return true;
}

bool FtpServer::Stop() {
    if (!m_running) return true;
    nlohmann::json answer;
    if (!RunCommand({"stop", "--state", m_stateDir.string()}, answer, m_lastError)) return false;
    m_running = false;
    return true;
}

}  // namespace postlift::test
