/*
 * Runs one FTP server for a test by handing start and stop commands to ftp_server.py, and puts
 * files straight into the folder that server exports. Start turns the options into a command line,
 * then takes the port, home and log file from the script's JSON answer. PutFile builds on that
 * home, so it needs a successful Start first. Start and Stop share the state folder, through which
 * the script finds the server again, and a flag saying that a stop is still owed. Failures leave
 * their text in m_lastError.
 */
#include "support/ftp_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>
#include <vector>

#include "platform/unique_fd.h"
#include "support/server_availability.h"
#include "support/server_script.h"

namespace postlift::test {
namespace {

std::string DaemonName(FtpDaemon daemon) { return daemon == FtpDaemon::Vsftpd ? "vsftpd" : "pyftpdlib"; }

// Switches are passed only where an option departs from its default, so default options give just
// the daemon, state folder, login and owner process. They are added whichever daemon is chosen.
std::vector<std::string> StartArguments(const std::filesystem::path& stateDir, const FtpServerOptions& options) {
    std::vector<std::string> args{"start",
                                  "--daemon",
                                  DaemonName(options.daemon),
                                  "--state",
                                  stateDir.string(),
                                  "--user",
                                  options.user + ":" + options.password,
                                  "--owner-pid",
                                  std::to_string(options.ownerPid.value_or(::getpid()))};
    // The pair becomes one argument: {50000, 50010} is passed as "50000-50010".
    if (options.passivePorts) {
        args.insert(args.end(), {"--passive-ports", std::to_string(options.passivePorts->first) + "-" +
                                                        std::to_string(options.passivePorts->second)});
    }
    if (!options.mlsd) args.emplace_back("--no-mlsd");
    if (options.dosList) args.emplace_back("--dos-list");
    if (options.cutUploads) args.emplace_back("--cut-uploads");
    if (!options.renameOverFiles) args.emplace_back("--no-rename-over-files");
    if (options.refuseTmpNames) args.emplace_back("--refuse-tmp-names");
    if (options.slowDownloads > 0) args.insert(args.end(), {"--slow-downloads", std::to_string(options.slowDownloads)});
    return args;
}

}  // namespace

// The body runs before the members are destroyed, so the state folder that `stop` needs still
// exists here. A failed stop is reported as a test failure, since a destructor has no result to
// return.
FtpServer::~FtpServer() {
    if (!Stop()) ADD_FAILURE() << "FTP server in " << m_stateDir << " did not stop: " << m_lastError;
}

bool FtpServer::Start(const FtpServerOptions& options) {
    // The folder doubles as the mark of an earlier start. It is made only after the availability
    // check, so an unavailable server leaves the object unmarked, while any later failure uses up
    // its one start.
    if (m_folder) {
        m_lastError = "this server was started before";
        return false;
    }
    m_lastError = ServerUnavailableReason(options.daemon == FtpDaemon::Vsftpd ? "vsftpd" : "pyftpdlib");
    m_unavailable = !m_lastError.empty();
    if (m_unavailable) return false;
    m_folder = std::make_unique<TempFolder>();
    m_stateDir = m_folder->Path() / "state";
    m_daemon = options.daemon;
    if (m_daemon == FtpDaemon::Vsftpd) {
        // vsftpd enters the home with its login user's IDs, so that user must be able to pass this folder.
        std::error_code error;
        // Execute permission alone lets other users pass through the folder to a known path
        // without listing what it holds.
        std::filesystem::permissions(m_folder->Path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, error);
        if (error) {
            m_lastError = "could not open " + m_folder->Path().string() + " to other users: " + error.message();
            return false;
        }
    }
    // A start that fails late may leave a server behind; `stop` finds it through the state folder.
    m_running = true;
    nlohmann::json answer;
    if (!RunServerCommand("ftp_server.py", StartArguments(m_stateDir, options), answer, m_lastError)) return false;
    try {
        m_port = answer.at("port").get<std::uint16_t>();
        m_home = answer.at("home").get<std::string>();
        m_logFile = answer.at("log_file").get<std::string>();
    } catch (const nlohmann::json::exception& error) {
        // m_running stays true here, so the destructor still stops a server whose answer could not
        // be read.
        m_lastError = std::string("unexpected answer from ftp_server.py start: ") + error.what();
        return false;
    }
    return true;
}

std::filesystem::path FtpServer::ExportDir() const { return m_home / "private/docomo/mail/export"; }

std::string FtpServer::ServerName() const { return DaemonName(m_daemon); }

bool FtpServer::PutFile(const std::string& name, std::string_view bytes) {
    // Anything that could lead out of the export folder is refused, as is an empty name; "a.mbox"
    // passes, "sub/a.mbox" does not.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        m_lastError = "not a bare file name: " + name;
        return false;
    }
    const std::filesystem::path path = ExportDir() / name;
    const auto fail = [&](const char* what) {
        m_lastError = std::string(what) + " " + path.string() + ": " + std::strerror(errno);
        return false;
    };
    // The export folder belongs to the login user (root's own for pyftpdlib).
    struct stat folder {};
    if (::stat(ExportDir().c_str(), &folder) != 0) return fail("could not look at the folder of");
    // O_NOFOLLOW makes the open fail if the name is a symbolic link, so nothing is written through
    // it to another place. An existing file is emptied first.
    platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!file.Valid()) return fail("could not open");
    if (::fchown(file.Get(), folder.st_uid, folder.st_gid) != 0) return fail("could not change the owner of");
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the 6
    // from offset 4. Empty input skips the loop and leaves an empty file.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return fail("could not write");
        done += static_cast<std::size_t>(written);
    }
    // Closing can report a write error that the earlier calls did not, so its result counts too.
    if (!file.Close()) return fail("could not write");
    return true;
}

bool FtpServer::Stop() {
    if (!m_running) return true;
    nlohmann::json answer;
    // On failure m_running stays true, so a later call, the destructor's included, tries again.
    if (!RunServerCommand("ftp_server.py", {"stop", "--state", m_stateDir.string()}, answer, m_lastError)) return false;
    m_running = false;
    return true;
}

}  // namespace postlift::test
