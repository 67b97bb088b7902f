// Upload throughput against a local Dovecot: the engine's listing and upload run beside a plain imaplib loop
// over the same files, and the peak memory of a 200 MB message. Run by hand: `make bench`.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/postlift_class.h"
#include "engine/queue_dispatcher.h"
#include "support/dovecot_server.h"
#include "support/process_runner.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace {

using postlift::test::DovecotServer;

const postlift::test::DovecotUser kUser{"bench", "bench password"};

struct Figures {
    double seconds = 0;
    std::int64_t messages = 0;
    std::int64_t bytes = 0;
    long peakRssKb = 0;
};

long PeakRssKb(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_maxrss;
}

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
Figures RunEngine(DovecotServer& server, const std::filesystem::path& folder, const std::string& mailbox,
                  const std::filesystem::path& iniFile) {
    postlift::engine::QueueDispatcher dispatcher;
    TPostliftClass engine(iniFile, dispatcher);
    engine.SetImap4Host({"127.0.0.1", kUser.name, kUser.password, server.Port(), false});
    engine.SetDataFolder(folder.string());
    engine.SetLabelRcv(mailbox);
    engine.SetLabelSnd(mailbox);
    Figures figures;
    engine.OnFileList = [&](TWorkerThread&, TEmlFileList& list) {
        figures.messages = static_cast<std::int64_t>(list.size());
        for (const auto& item : list) figures.bytes += item->Size();
        dispatcher.Post([&] { engine.Execute_FileUpload(); });
    };
    bool done = false;
    engine.OnEndOfExecute = [&](TWorkerThread&, bool threadDone) { done = threadDone; };
    const auto started = std::chrono::steady_clock::now();
    engine.Execute_FileList();
    dispatcher.RunUntil([&] { return !engine.EnabledListThread() && !engine.EnabledUploadThread(); });
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!done) std::cerr << "the engine's run did not complete\n";
    figures.peakRssKb = PeakRssKb(RUSAGE_SELF);
    return figures;
}

Figures RunImaplib(DovecotServer& server, const std::filesystem::path& folder, const std::string& mailbox) {
    postlift::test::ProcessRunner runner(std::chrono::minutes(10));
    postlift::test::ProcessResult result;
    const bool ran = runner.Run({"python3", POSTLIFT_BENCH_DIR "/imaplib_upload.py", std::to_string(server.Port()),
                                 server.CaFile().string(), kUser.name, kUser.password, mailbox, folder.string()},
                                result);
    Figures figures;
    if (!ran || result.exitCode != 0) {
        std::cerr << "imaplib loop failed: " << runner.LastError() << result.err << '\n';
        return figures;
    }
    const auto json = nlohmann::json::parse(result.out);
    figures.seconds = json["seconds"].get<double>();
    figures.messages = json["messages"].get<std::int64_t>();
    figures.bytes = json["bytes"].get<std::int64_t>();
    figures.peakRssKb = PeakRssKb(RUSAGE_CHILDREN);
    return figures;
}

void Print(const char* corpus, const char* peer, const Figures& f) {
    std::printf("%-6s %-8s %8.2f s %8.1f msg/s %8.2f MB/s  peak RSS %7.1f MiB\n", corpus, peer, f.seconds,
                f.messages / f.seconds, f.bytes / f.seconds / 1e6, f.peakRssKb / 1024.0);
}

}  // namespace

int main() {
    postlift::test::TempFolder folder;
    const postlift::test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().string());
    DovecotServer server;
    postlift::test::DovecotOptions options;
    options.users = {kUser};
    if (!server.Start(options)) {
        std::cerr << "Dovecot did not start: " << server.LastError() << '\n';
        return 1;
    }
    const postlift::test::ScopedEnv trust("SSL_CERT_FILE", server.CaFile().string());
    if (!server.CreateMailboxes(kUser.name, {"small-ours", "small-imaplib", "large-ours", "large-imaplib", "huge"})) {
        std::cerr << server.LastError() << '\n';
        return 1;
    }
    struct Corpus {
        const char* name;
        int count;
        std::size_t size;
    };
    for (const Corpus corpus : {Corpus{"small", 2000, 4000}, Corpus{"large", 20, 5'000'000}}) {
        const auto files = folder / corpus.name;
        WriteCorpus(files, corpus.count, corpus.size);
        const Figures imaplib = RunImaplib(server, files, std::string(corpus.name) + "-imaplib");
        const Figures ours = RunEngine(server, files, std::string(corpus.name) + "-ours", folder / "bench.ini");
        Print(corpus.name, "imaplib", imaplib);
        Print(corpus.name, "postlift", ours);
        std::printf("%-6s ratio    %.2fx messages/s\n", corpus.name, imaplib.seconds / ours.seconds);
    }
    const auto huge = folder / "huge";
    WriteCorpus(huge, 1, 200'000'000);
    const long before = PeakRssKb(RUSAGE_SELF);
    const Figures one = RunEngine(server, huge, "huge", folder / "bench.ini");
    std::printf("200 MB message: %.2f s, peak RSS before %.1f MiB, after %.1f MiB\n", one.seconds, before / 1024.0,
                one.peakRssKb / 1024.0);
    return 0;
}
