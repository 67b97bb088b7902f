/*
 * Turns the tally of an upload run into the text shown to the user. A line of counts is always
 * there; the blocks after it appear only when they have something to report, and a hint on the
 * next step comes last. Both lists of files name a limited number and count the rest, so the text
 * stays short after a large run.
 */
#include "app/cli_upload_summary.h"

#include <cstdio>

#include "common/format.h"

namespace postlift::app {
namespace {

// The files named in each list of the summary; the rest are counted.
constexpr std::size_t kNamedFailures = 5;

}  // namespace

std::string FormatUploadSummary(const engine::UploadTally& tally, std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char time[32];
    // Hours are neither padded nor wrapped at a day: 3725 seconds give 1:02:05, and 100 hours give
    // 100:00:00.
    std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    const auto failed = static_cast<int64_t>(tally.skipped.size());
    std::string summary = "uploaded: " + FormatCount(tally.uploaded) + " (" +
                          FormatSize(true, true, false, tally.uploadedBytes) +
                          "), already on the server: " + FormatCount(tally.alreadyThere) +
                          ", failed after retries: " + FormatCount(failed) +
                          ", not reached: " + FormatCount(tally.notReached) + ", time: " + time;
    if (failed > 0) {
        summary += "\nfailed after retries (now on the skip list, postlift.skp):";
        // With 7 failed files, five are named and the line after them says "and 2 more"; with
        // exactly 5 that line is left out.
        for (std::size_t i = 0; i < tally.skipped.size() && i < kNamedFailures; ++i) {
            const engine::FailedFile& file = tally.skipped[i];
            summary += "\n  " + file.name + (file.reason.empty() ? "" : ": " + file.reason);
        }
        if (tally.skipped.size() > kNamedFailures) {
            summary += "\n  and " + FormatCount(failed - static_cast<int64_t>(kNamedFailures)) + " more";
        }
    }
    if (!tally.nulChanged.empty()) {
        summary += "\nheld NUL bytes, which this server (it has no BINARY) may have stored as other bytes:";
        for (std::size_t i = 0; i < tally.nulChanged.size() && i < kNamedFailures; ++i) {
            summary += "\n  " + tally.nulChanged[i];
        }
        if (tally.nulChanged.size() > kNamedFailures) {
            summary +=
                "\n  and " + FormatCount(static_cast<int64_t>(tally.nulChanged.size() - kNamedFailures)) + " more";
        }
    }
    if (tally.withoutDate > 0) {
        summary += "\nwithout a date of their own (no Date or Received field): " + FormatCount(tally.withoutDate) +
                   ", dated with the server's time";
    }
    // At most one hint is given, and files not reached come first, since a plain new run goes on
    // with them. The skip list is mentioned only when nothing else is left, and the setting only
    // if this run did not already retry that list.
    if (tally.notReached > 0) {
        summary += "\nrun `postlift-cli upload` again to go on";
    } else if (failed > 0 && !tally.skipListRetried) {
        summary += "\nthe skip list is tried again after `postlift-cli config set EmlFile IncludeSkipFile 1`";
    } else if (failed > 0) {
        summary += "\nrun `postlift-cli upload` again to try the skip list again";
    }
    return summary;
}

}  // namespace postlift::app
