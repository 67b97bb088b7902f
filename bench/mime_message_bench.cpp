// Parses and saves a 200 MB message and prints the peak resident memory before and after: message parts stay
// in the file, so the figure must not grow with the message's size.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "mail/mime_message.h"
#include "platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using postlift::mail::MimeMessage;

// A lower bound for the attachment's encoded text, 209,715,200 bytes: WriteLargeMessage adds whole
// chunks until it is reached.
constexpr std::uintmax_t kMessageBytes = 200ull * 1024 * 1024;

// A folder of its own in the temporary folder, removed with its content at the end.
class BenchFolder {
public:
    BenchFolder() {
        // mkdtemp replaces the six X's in place, hence the writable string. If it fails, m_path
        // stays empty, which main checks before it writes anything.
        std::string pattern = GetTempDirectory() + "postlift-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    // A copy would remove the folder while the other object still uses it.
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
    ~BenchFolder() {
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        std::error_code error;
        if (!m_path.empty()) fs::remove_all(m_path, error);
    }
    [[nodiscard]] const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

long PeakRssKb() {
    // Linux gives ru_maxrss in kilobytes as a high-water mark. It never falls, so the difference
    // of two readings shows only how far the peak was pushed up between them.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A phone-style message: a short text part and a large base64 attachment, written in 1 MB pieces.
bool WriteLargeMessage(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <sender@example.jp>\r\n"
           "To: receiver@example.jp\r\n"
           "Subject: =?UTF-8?B?5aSn44GN44Gq5re75LuY?=\r\n"
           "Date: Tue, 01 Jun 2010 08:05:09 +0900\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"bench-boundary\"\r\n"
           "\r\n"
           "--bench-boundary\r\n"
           "Content-Type: text/plain; charset=UTF-8\r\n"
           "\r\n"
           "photo attached\r\n"
           "--bench-boundary\r\n"
           "Content-Type: application/octet-stream; name=\"photo.jpg\"\r\n"
           "Content-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\"photo.jpg\"\r\n"
           "\r\n";
    // 76 characters are a multiple of four, so each line is complete base64 without padding.
    const std::string line = std::string(76, 'Q') + "\r\n";
    // Filled with whole lines only: 13,443 lines of 78 bytes make 1,048,554 bytes, and one more
    // would pass 1 MB.
    std::string chunk;
    while (chunk.size() + line.size() <= 1024 * 1024) chunk += line;
    // Counts the attachment text alone, without the headers. 200 chunks are 209,710,800 bytes,
    // still short of the target, so a 201st is written. A stream error ends the loop early.
    for (std::uintmax_t written = 0; written < kMessageBytes && out; written += chunk.size()) out << chunk;
    out << "--bench-boundary--\r\n";
    // Flushing pushes out what the stream still buffers, so a full disk is noticed here and not
    // lost in the destructor.
    return static_cast<bool>(out.flush());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const BenchFolder folder;
    const fs::path source = folder.Path() / "large.eml";
    const fs::path copy = folder.Path() / "large-copy.eml";
    // An empty folder path would make the source a relative name in the current directory, so it
    // is tested before writing.
    if (folder.Path().empty() || !WriteLargeMessage(source)) {
        std::fprintf(stderr, "mime_message_bench: cannot write the test message\n");
        return 1;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(source, error);
    // Taken after the message is written, so the writer's own buffers belong to the baseline and
    // not to the growth.
    const long rssBefore = PeakRssKb();

    const auto start = std::chrono::steady_clock::now();
    MimeMessage message;
    if (!message.LoadFromFile(source)) {
        std::fprintf(stderr, "mime_message_bench: cannot load the test message\n");
        return 1;
    }
    // Subject and date are read inside the timed part, so any work they cause counts as parsing.
    const std::string subject = message.Subject();
    std::time_t date = 0;
    const bool hasDate = message.DateInstant(date);
    const double parseSeconds = SecondsSince(start);
    const long rssParsed = PeakRssKb();

    const auto saveStart = std::chrono::steady_clock::now();
    const bool saved = message.SaveToFile(copy);
    const double saveSeconds = SecondsSince(saveStart);
    const long rssAfter = PeakRssKb();

    std::printf("mime_message_bench: message %.1f MB, subject \"%s\", date %s\n", size / 1048576.0, subject.c_str(),
                hasDate ? std::to_string(date).c_str() : "none");
    std::printf("  parse + subject + date  %.2f s\n", parseSeconds);
    std::printf("  save copy               %.2f s (%s, %ju bytes)\n", saveSeconds, saved ? "ok" : "FAILED",
                fs::file_size(copy, error));
    std::printf("  peak RSS before %ld KB, after parse %ld KB, after save %ld KB (growth %ld KB)\n", rssBefore,
                rssParsed, rssAfter, rssAfter - rssBefore);
    // Success needs a copy of exactly the source's size. The memory growth is only printed and
    // does not affect the exit code.
    return saved && fs::file_size(copy, error) == size ? 0 : 1;
}
