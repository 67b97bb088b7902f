// Downloads and uploads of small files over one FTP session against a throwaway vsftpd and pyftpdlib, as an FTP
// source does for each mail file (the file, then postlift.lst): milliseconds per file, the median of three
// rounds. Each transfer opens a data connection, so a wait in setting one up shows here directly.
// Run by hand: `make bench`.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/ftp_client.h"
#include "support/ftp_server.h"
#include "support/temp_folder.h"

namespace {

using postlift::net::FtpClient;
using postlift::test::FtpDaemon;
using postlift::test::FtpServer;
using postlift::test::FtpServerOptions;

// The corpus size, the loop length and the divisor in MillisecondsPerFile at once, so the three
// stay in step when it changes.
constexpr int kFiles = 100;
// An odd count gives Median a true middle value: with 3 rounds it takes index 1 of the sorted
// values.
constexpr int kRounds = 3;

struct Round {
    double downloadMs = 0;
    double uploadMs = 0;
};

// The elapsed time must span exactly kFiles transfers: 250 ms gives 2.5 ms per file.
double MillisecondsPerFile(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count() / kFiles;
}

// The downloads share one local path, and the uploads then send that file, so the order of the
// loops matters. Uploads go to copyN names and leave the mailN sources for the next round. After a
// failure the round is only partly filled, and Bench drops it.
bool RunRound(FtpClient& client, const std::filesystem::path& local, Round& round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        if (!client.Download("mail" + std::to_string(i) + ".eml", local)) return false;
    }
    round.downloadMs = MillisecondsPerFile(std::chrono::steady_clock::now() - start);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        if (!client.Upload(local, "copy" + std::to_string(i) + ".eml")) return false;
    }
    round.uploadMs = MillisecondsPerFile(std::chrono::steady_clock::now() - start);
    return true;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; an even count would
// give the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Starting the server, writing the corpus and logging in all happen before a clock starts, and one
// session serves every round.
bool Bench(FtpDaemon daemon) {
    FtpServerOptions options;
    options.daemon = daemon;
    FtpServer server;
    if (!server.Start(options)) {
        std::fprintf(stderr, "the FTP server did not start: %s\n", server.LastError().c_str());
        return false;
    }
    const std::string mail(2000, 'x');
    for (int i = 0; i < kFiles; ++i) {
        if (!server.PutFile("mail" + std::to_string(i) + ".eml", mail)) return false;
    }
    FtpClient client;
    const postlift::test::TempFolder folder;
    // ChangeDir is tried only once Connect has succeeded. RunRound uses bare file names, so both
    // must be done first.
    if (!client.Connect({"127.0.0.1", server.Port(), options.user, options.password}) ||
        !client.ChangeDir("/private/docomo/mail/export")) {
        std::fprintf(stderr, "%s: %s\n", server.ServerName().c_str(), client.LastError().c_str());
        return false;
    }
    std::vector<double> downloads;
    std::vector<double> uploads;
    for (int i = 0; i < kRounds; ++i) {
        Round round;
        if (!RunRound(client, folder.Path() / "mail.eml", round)) {
            std::fprintf(stderr, "%s: %s\n", server.ServerName().c_str(), client.LastError().c_str());
            return false;
        }
        downloads.push_back(round.downloadMs);
        uploads.push_back(round.uploadMs);
    }
    std::printf("%-10s %4d files: download %7.2f ms/file, upload %7.2f ms/file\n", server.ServerName().c_str(), kFiles,
                Median(downloads), Median(uploads));
    return true;
}

}  // namespace

int main() {
    std::printf("FTP transfers over one session (median of %d rounds)\n", kRounds);
    // A failure with the first daemon skips the second and makes the exit code 1.
    const bool ok = Bench(FtpDaemon::Vsftpd) && Bench(FtpDaemon::Pyftpdlib);
    return ok ? 0 : 1;
}
