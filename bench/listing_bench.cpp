// The listing of a large folder: 100,000 small mail files read and labelled, with the page cache warm (the second
// of two listings of one engine), as files per second and the peak memory of the process.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/queue_dispatcher.h"
#include "engine/postlift_class.h"
#include "support/temp_folder.h"

namespace {

constexpr int kFiles = 100'000;

void WriteCorpus(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.eml", i);
        std::ofstream out(folder / name, std::ios::binary);
        out << "Return-Path: <a@example.jp>\r\nFrom: =?UTF-8?B?5Y+L5Lq6?= <friend@example.jp>\r\nTo: me@example.jp\r\n"
            << "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= " << i << "\r\nDate: Tue, 01 Jun 2010 08:05:09 +0900\r\n"
            << "Message-ID: <" << i << "@example.jp>\r\nMIME-Version: 1.0\r\n"
            << "Content-Type: text/plain; charset=UTF-8\r\n\r\n"
            << std::string(900, 'x') << "\r\n";
    }
}

// One listing of the folder; its seconds.
double ListOnce(TPostliftClass& engine, postlift::engine::QueueDispatcher& dispatcher) {
    std::size_t ready = 0;
    engine.OnFileData = [&](TWorkerThread&, TEmlFileItem&) { ++ready; };
    const auto started = std::chrono::steady_clock::now();
    engine.Start_ListFile();
    dispatcher.RunUntil([&] { return !engine.EnabledListThread(); });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (ready != static_cast<std::size_t>(kFiles)) std::fprintf(stderr, "only %zu files were read\n", ready);
    return seconds;
}

}  // namespace

int main() {
    postlift::test::TempFolder folder;
    const auto files = folder / "mail";
    WriteCorpus(files);
    postlift::engine::QueueDispatcher dispatcher;
    TPostliftClass engine(folder / "bench.ini", dispatcher);
    engine.SetDataFolder(files.string());
    (void)ListOnce(engine, dispatcher);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double firstPeak = usage.ru_maxrss / 1024.0;
    // The second listing reads from the page cache. A reload lets the last listing's items go before it lists
    // again (the mailbox list comes in between, which needs a server: not measured here).
    engine.EmlFileList().clear();
    const double warm = ListOnce(engine, dispatcher);
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "listing_bench: %d files: %.2f s warm, %.0f files/s, peak RSS %.1f MiB (%.1f MiB after the first run)\n",
        kFiles, warm, kFiles / warm, usage.ru_maxrss / 1024.0, firstPeak);
    return 0;
}
