// Upload throughput against a local Dovecot, directly, without its flush of each message to the disk, and through a
// proxy that adds a distant server's round trips, and against one that announces what large hosted mailboxes do
// (LITERAL- instead of LITERAL+, no MULTIAPPEND): the engine's listing and upload (with its pipeline, and one APPEND at
// a time) beside a plain imaplib loop, mbsync, a client with 64 APPENDs in flight and one with MULTIAPPEND batches over
// 8 connections, over the same files, in interleaved rounds (medians, min-max, the program's CPU per message); the
// server profiles (Dovecot, Cyrus, Courier); and the time and peak memory of a 200 MB message. Run by hand: `make
// bench`.

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/provider.h"
#include "engine/core/queue_dispatcher.h"
#include "engine/postlift_class.h"
#include "engine/progress/progress_files.h"
#include "engine/settings_keys.h"
#include "support/dovecot_server.h"
#include "support/process_runner.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using postlift::test::DovecotServer;

const postlift::test::DovecotUser kUser{"bench", "bench password"};

// C linkage makes this name refer to the C library's variable even inside the unnamed namespace;
// the proxy inherits the environment through it.
extern "C" char** environ;

struct Figures {
    double seconds = 0;
    std::int64_t messages = 0;
    std::int64_t bytes = 0;
    long peakRssKb = 0;
    double cpuSeconds = 0;  // the program's own runs: user and system time of this process
};

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The latency proxy (latency_proxy.py) for as long as the object lives.
class LatencyProxy {
public:
    // Starts the proxy with pipes as its standard input and output and waits for the port it
    // prints. If a step fails, the port stays 0, which RunScenario takes as not started.
    LatencyProxy(std::uint16_t targetPort, int delayMs) {
        int toChild[2];
        int fromChild[2];
        if (::pipe(toChild) != 0) return;
        // The destructor knows only m_stdin, which is not set yet, so the first pipe is closed
        // here.
        if (::pipe(fromChild) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        const std::string port = std::to_string(targetPort);
        const std::string delay = std::to_string(delayMs);
        // The directory macro is a string literal joined to the file name at compile time. The
        // list must end with a null pointer.
        const char* argv[] = {"python3", POSTLIFT_BENCH_DIR "/latency_proxy.py", port.c_str(), delay.c_str(), nullptr};
        // posix_spawnp returns an error number on failure. The pid is then set back to -1, and the
        // destructor signals only a positive pid, since kill with -1 would reach every process the
        // user may signal.
        if (posix_spawnp(&m_pid, "python3", &actions, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_stdin = toChild[1];
        char line[32] = {};
        // Blocks until the proxy writes its port. The parent has closed its own copy of the write
        // end by now, so a child that exits without output gives end of file instead of an endless
        // wait. Reading one byte less than the buffer keeps the terminating zero for atoi.
        const ssize_t count = ::read(fromChild[0], line, sizeof line - 1);
        ::close(fromChild[0]);
        if (count > 0) m_port = static_cast<std::uint16_t>(std::atoi(line));
    }
    ~LatencyProxy() {
        // Waiting after the signal reaps the child, so no zombie stays behind and its port is no
        // longer held when the destructor returns.
        if (m_stdin >= 0) ::close(m_stdin);
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    std::uint16_t m_port = 0;
};

// For RUSAGE_SELF this is the peak of the whole benchmark process so far, for RUSAGE_CHILDREN that
// of the largest child already waited for. Neither falls again, so a later run's figure can still
// show an earlier peak.
long PeakRssKb(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_maxrss;
}

// Writes count messages named 000000.eml, 000001.eml and so on. bodySize is a lower bound for the
// body, which consists of whole 78-byte lines: 4500 gives 58 lines, 4524 bytes, with the headers
// on top.
void WriteCorpus(const std::filesystem::path& folder, int count, std::size_t bodySize) {
    std::filesystem::create_directories(folder);
    const std::string line(76, 'x');
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.eml", i);
        std::ofstream out(folder / name, std::ios::binary);
        out << "Return-Path: <a@example.jp>\r\nFrom: a@example.jp\r\nTo: b@example.jp\r\nSubject: message " << i
            << "\r\nDate: Tue, 01 Jun 2010 08:05:09 +0900\r\n\r\n";
        for (std::size_t written = 0; written < bodySize; written += line.size() + 2) out << line << "\r\n";
    }
}

// The program's own run: listing, then the upload started as soon as the list is complete.
Figures RunEngine(std::uint16_t port, const std::filesystem::path& folder, const std::string& mailbox,
                  const std::filesystem::path& iniFile, int pipeline, int connections = 0) {
    // Every round sends the whole corpus again.
    std::filesystem::remove(folder / postlift::engine::kUploadMarkFileName);
    std::filesystem::remove(folder / postlift::engine::kSkipListFileName);
    postlift::engine::QueueDispatcher dispatcher;
    TPostliftClass engine(iniFile, dispatcher);
    engine.SetImap4Host({"127.0.0.1", kUser.name, kUser.password, port, false});
    // A server of its own: no service's size limit (Gmail's would keep the 200 MB message back).
    engine.SetProvider(static_cast<std::int32_t>(postlift::engine::Provider::Other));
    engine.SetDataFolder(folder.string());
    engine.SetLabelRcv(mailbox);
    engine.SetLabelSnd(mailbox);
    engine.SetPipeline(pipeline);
    engine.SetConnections(connections);
    Figures figures;
    engine.OnFileList = [&](TWorkerThread&, TEmlFileList& list) {
        figures.messages = static_cast<std::int64_t>(list.size());
        for (const auto& item : list) figures.bytes += item->Size();
        dispatcher.Post([&] { engine.Execute_FileUpload(); });
    };
    bool done = false;
    engine.OnEndOfExecute = [&](TWorkerThread&, bool threadDone) { done = threadDone; };
    const auto started = std::chrono::steady_clock::now();
    const double cpuBefore = CpuSeconds();
    engine.Execute_FileList();
    dispatcher.RunUntil([&] { return !engine.EnabledListThread() && !engine.EnabledUploadThread(); });
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    figures.cpuSeconds = CpuSeconds() - cpuBefore;
    if (!done) std::cerr << "the engine's run did not complete\n";
    figures.peakRssKb = PeakRssKb(RUSAGE_SELF);
    return figures;
}

// A Python peer: imaplib_upload.py or pipelined_upload.py, with its options.
Figures RunScript(const char* script, std::uint16_t port, DovecotServer& server, const std::filesystem::path& folder,
                  const std::string& mailbox, const std::vector<std::string>& options = {}) {
    postlift::test::ProcessRunner runner(std::chrono::minutes(10));
    postlift::test::ProcessResult result;
    std::vector<std::string> command = {"python3",
                                        std::string(POSTLIFT_BENCH_DIR "/") + script,
                                        std::to_string(port),
                                        server.CaFile().string(),
                                        kUser.name,
                                        kUser.password,
                                        mailbox,
                                        folder.string()};
    command.insert(command.end(), options.begin(), options.end());
    const bool ran = runner.Run(command, result);
    Figures figures;
    if (!ran || result.exitCode != 0) {
        std::cerr << script << " failed: " << runner.LastError() << result.err << '\n';
        return figures;
    }
    const auto json = nlohmann::json::parse(result.out);
    figures.seconds = json["seconds"].get<double>();
    figures.messages = json["messages"].get<std::int64_t>();
    figures.bytes = json["bytes"].get<std::int64_t>();
    figures.peakRssKb = PeakRssKb(RUSAGE_CHILDREN);
    return figures;
}

// "mbsync": a sync tool that pipelines its APPENDs; "multiappend x8": batches of 16 messages over 8 connections, what
// the server takes at most (with MULTIAPPEND).
constexpr const char* kPeers[] = {"imaplib", "mbsync", "64-in-flight", "multiappend x8", "postlift", "postlift-1"};
const int kDefaultPipeline = postlift::engine::SettingsKeyOf("EmlSend", "Pipeline").defaultNumber;

// The local Dovecot as it comes; the same storing without a flush to the disk for each message; the one that
// announces what large hosted mailboxes do (LITERAL- and no MULTIAPPEND).
enum class Server { Local, Unflushed, Hosted };

struct Scenario {
    const char* name;
    int count;
    std::size_t size;
    int delayMs;  // each way
    Server server;
    // The peers that wait for each message (imaplib, the program one at a time): left out where they would take
    // minutes.
    bool waitingPeers = true;
};

// The median round by time, with the fastest and slowest rounds' times and the highest peak memory.
struct Summary {
    Figures median;
    double fastest = 0;
    double slowest = 0;
};

Summary Summarize(std::vector<Figures> rounds) {
    std::sort(rounds.begin(), rounds.end(), [](const Figures& a, const Figures& b) { return a.seconds < b.seconds; });
    Summary summary{rounds[rounds.size() / 2], rounds.front().seconds, rounds.back().seconds};
    for (const auto& round : rounds) summary.median.peakRssKb = std::max(summary.median.peakRssKb, round.peakRssKb);
    return summary;
}

// Every round of a peer ran (mbsync may not be installed).
bool Ran(const std::vector<Figures>& rounds) {
    return std::all_of(rounds.begin(), rounds.end(), [](const Figures& f) { return f.seconds > 0; });
}

// "1.23x (1.10-1.31)": how many times faster the program is than a peer, at the medians and over every pair of
// rounds run side by side.
std::string Ratio(const std::vector<Figures>& peer, const std::vector<Figures>& ours) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < peer.size() && i < ours.size(); ++i)
        ratios.push_back(peer[i].seconds / ours[i].seconds);
    std::sort(ratios.begin(), ratios.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx (%.2f-%.2f)",
                  Summarize(peer).median.seconds / Summarize(ours).median.seconds, ratios.front(), ratios.back());
    return text;
}

void RunScenario(DovecotServer& server, const postlift::test::TempFolder& folder, const Scenario& scenario,
                 int rounds) {
    const auto files = folder / scenario.name;
    WriteCorpus(files, scenario.count, scenario.size);
    std::vector<std::string> mailboxes;
    std::vector<const char*> peers;
    for (const char* peer : kPeers) {
        // mbsync sends a literal only after the "+" of a server without LITERAL+.
        const bool waits = std::string(peer) == "imaplib" || std::string(peer) == "postlift-1" ||
                           (std::string(peer) == "mbsync" && scenario.server == Server::Hosted);
        if (scenario.waitingPeers || !waits) peers.push_back(peer);
    }
    const auto runs = [&peers](const char* peer) { return std::find(peers.begin(), peers.end(), peer) != peers.end(); };
    for (const char* peer : kPeers) mailboxes.push_back(std::string(scenario.name) + "-" + peer);
    if (!server.CreateMailboxes(kUser.name, mailboxes)) {
        std::cerr << server.LastError() << '\n';
        return;
    }
    // Each server has a test authority of its own.
    const postlift::test::ScopedEnv trust("SSL_CERT_FILE", server.CaFile().string());
    std::optional<LatencyProxy> proxy;
    std::uint16_t port = server.Port();
    if (scenario.delayMs > 0) {
        proxy.emplace(server.Port(), scenario.delayMs);
        port = proxy->Port();
        if (port == 0) {
            std::cerr << "the latency proxy did not start\n";
            return;
        }
    }
    std::map<std::string, std::vector<Figures>> figures;
    // Interleaved, so that a slower moment of the machine falls on every peer alike.
    for (int round = 0; round < rounds; ++round) {
        if (runs("imaplib"))
            figures["imaplib"].push_back(RunScript("imaplib_upload.py", port, server, files, mailboxes[0]));
        if (runs("mbsync"))
            figures["mbsync"].push_back(RunScript("mbsync_upload.py", port, server, files, mailboxes[1]));
        figures["64-in-flight"].push_back(RunScript("pipelined_upload.py", port, server, files, mailboxes[2]));
        figures["multiappend x8"].push_back(
            RunScript("pipelined_upload.py", port, server, files, mailboxes[3], {"--batch=16", "--connections=8"}));
        figures["postlift"].push_back(RunEngine(port, files, mailboxes[4], folder / "bench.ini", kDefaultPipeline));
        if (runs("postlift-1"))
            figures["postlift-1"].push_back(RunEngine(port, files, mailboxes[5], folder / "bench.ini", 1));
    }
    const char* serverNote = scenario.server == Server::Hosted      ? ", LITERAL- without MULTIAPPEND"
                             : scenario.server == Server::Unflushed ? ", no fsync"
                                                                    : "";
    std::printf("%s: %d x %zu bytes, %d ms each way%s, median (min-max) of %d rounds\n", scenario.name, scenario.count,
                scenario.size, scenario.delayMs, serverNote, rounds);
    for (const char* peer : peers) {
        if (!Ran(figures[peer])) {
            std::printf("  %-15s did not run\n", peer);
            continue;
        }
        const Summary summary = Summarize(figures[peer]);
        const Figures& f = summary.median;
        std::printf("  %-15s %7.2f s (%.2f-%.2f) %8.1f msg/s %8.2f MB/s  peak RSS %7.1f MiB", peer, f.seconds,
                    summary.fastest, summary.slowest, f.messages / f.seconds, f.bytes / f.seconds / 1e6,
                    f.peakRssKb / 1024.0);
        if (f.cpuSeconds > 0) std::printf("  CPU %.3f ms/msg", f.cpuSeconds * 1000 / f.messages);
        std::printf("\n");
    }
    const auto& ours = figures["postlift"];
    std::printf("  postlift vs 64-in-flight %s, vs multiappend x8 %s", Ratio(figures["64-in-flight"], ours).c_str(),
                Ratio(figures["multiappend x8"], ours).c_str());
    if (runs("mbsync") && Ran(figures["mbsync"])) std::printf(", vs mbsync %s", Ratio(figures["mbsync"], ours).c_str());
    if (scenario.waitingPeers) {
        std::printf(", vs imaplib %s; one at a time vs imaplib %s", Ratio(figures["imaplib"], ours).c_str(),
                    Ratio(figures["imaplib"], figures["postlift-1"]).c_str());
    }
    std::printf("\n");
}

// The servers people move mail to, as the tests start them: a plain imaplib loop beside the program with one
// connection and with four. The loop names the mailbox as the server does; the program finds the namespace itself.
void RunServerProfiles(const postlift::test::TempFolder& folder, int rounds) {
    constexpr int kCount = 500;
    const auto files = folder / "profiles";
    WriteCorpus(files, kCount, 2000);
    using postlift::test::ImapServerKind;
    for (const auto kind : {ImapServerKind::Dovecot, ImapServerKind::Cyrus, ImapServerKind::Courier}) {
        const char* name = postlift::test::KindName(kind);
        // Cyrus and Courier keep a user's mailboxes below INBOX.
        const std::string prefix = kind == ImapServerKind::Dovecot ? "" : "INBOX.";
        postlift::test::DovecotOptions options;
        options.kind = kind;
        options.users = {kUser};
        DovecotServer server;
        if (!server.Start(options)) {
            std::cerr << name << " did not start: " << server.LastError() << '\n';
            continue;
        }
        const postlift::test::ScopedEnv trust("SSL_CERT_FILE", server.CaFile().string());
        std::map<std::string, std::vector<Figures>> figures;
        for (int round = 0; round < rounds; ++round) {
            const std::string suffix = "-" + std::to_string(round);
            if (!server.CreateMailboxes(kUser.name, {"imaplib" + suffix, "one" + suffix, "four" + suffix})) {
                std::cerr << server.LastError() << '\n';
                return;
            }
            figures["imaplib"].push_back(
                RunScript("imaplib_upload.py", server.Port(), server, files, prefix + "imaplib" + suffix));
            figures["postlift"].push_back(
                RunEngine(server.Port(), files, "one" + suffix, folder / "bench.ini", kDefaultPipeline));
            figures["postlift x4"].push_back(
                RunEngine(server.Port(), files, "four" + suffix, folder / "bench.ini", kDefaultPipeline, 4));
        }
        std::printf("%s: %d x 2000 bytes, median (min-max) of %d rounds\n", name, kCount, rounds);
        for (const char* peer : {"imaplib", "postlift", "postlift x4"}) {
            const Summary summary = Summarize(figures[peer]);
            std::printf("  %-13s %7.2f s (%.2f-%.2f) %8.1f msg/s\n", peer, summary.median.seconds, summary.fastest,
                        summary.slowest, summary.median.messages / summary.median.seconds);
        }
        std::printf("  postlift vs imaplib %s, with 4 connections %s\n",
                    Ratio(figures["imaplib"], figures["postlift"]).c_str(),
                    Ratio(figures["imaplib"], figures["postlift x4"]).c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // `upload_bench servers`: the server profiles alone; `upload_bench NAME [ROUNDS]`: one scenario alone (small,
    // unflushed, distant, hosted, large, huge).
    const std::string only = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (only == "servers") {
        postlift::test::TempFolder folder;
        const postlift::test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().string());
        RunServerProfiles(folder, rounds);
        return 0;
    }
    postlift::test::TempFolder folder;
    const postlift::test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().string());
    postlift::test::DovecotOptions options;
    options.users = {kUser};
    DovecotServer local;
    if (!local.Start(options)) {
        std::cerr << "Dovecot did not start: " << local.LastError() << '\n';
        return 1;
    }
    options.fsync = false;
    DovecotServer unflushed;
    if (!unflushed.Start(options)) {
        std::cerr << "Dovecot did not start: " << unflushed.LastError() << '\n';
        return 1;
    }
    options.fsync = true;
    options.literalPlus = false;
    options.literalMinus = true;
    options.multiAppend = false;
    DovecotServer hosted;
    if (!hosted.Start(options)) {
        std::cerr << "Dovecot did not start: " << hosted.LastError() << '\n';
        return 1;
    }
    // The proxied round trip is 30 ms, a nearby hosted mailbox.
    for (const Scenario scenario :
         {Scenario{"small", 2000, 4500, 0, Server::Local}, Scenario{"unflushed", 2000, 4500, 0, Server::Unflushed},
          Scenario{"distant", 300, 4500, 15, Server::Local}, Scenario{"hosted", 3000, 2000, 15, Server::Hosted, false},
          Scenario{"large", 20, 5'000'000, 0, Server::Local}}) {
        if (!only.empty() && only != scenario.name) continue;
        DovecotServer& server = scenario.server == Server::Hosted      ? hosted
                                : scenario.server == Server::Unflushed ? unflushed
                                                                       : local;
        RunScenario(server, folder, scenario, rounds);
        std::fflush(stdout);
    }
    if (!only.empty() && only != "huge") return 0;
    if (only.empty()) RunServerProfiles(folder, rounds);
    const postlift::test::ScopedEnv trust("SSL_CERT_FILE", local.CaFile().string());
    if (!local.CreateMailboxes(kUser.name, {"huge"})) return 1;
    const auto huge = folder / "huge";
    WriteCorpus(huge, 1, 200'000'000);
    const long before = PeakRssKb(RUSAGE_SELF);
    const Figures one = RunEngine(local.Port(), huge, "huge", folder / "bench.ini", kDefaultPipeline);
    std::printf("200 MB message: %.2f s, peak RSS before %.1f MiB, after %.1f MiB\n", one.seconds, before / 1024.0,
                one.peakRssKb / 1024.0);
    return 0;
}
