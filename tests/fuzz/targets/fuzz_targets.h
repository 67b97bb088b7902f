#pragma once
// The fuzz targets: one function per parser of outside input, run by libFuzzer in the fuzz build and by the
// replay test over the saved inputs in the normal build. Each returns 0 (libFuzzer's convention) and aborts
// through FUZZ_CHECK when the code under test breaks a promise of its header.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace postlift::fuzz {

using FuzzFunction = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    std::string_view name;  // also the folder of its seeds (corpus/) and of its saved crash inputs (regressions/)
    FuzzFunction run;
};

[[nodiscard]] std::span<const FuzzTarget> FuzzTargets();
// Nullptr when no target has that name.
[[nodiscard]] const FuzzTarget* FindFuzzTarget(std::string_view name);

int FuzzBase64(const std::uint8_t* data, std::size_t size);
int FuzzCipherContainer(const std::uint8_t* data, std::size_t size);
int FuzzContactFeed(const std::uint8_t* data, std::size_t size);
int FuzzEncodedWords(const std::uint8_t* data, std::size_t size);
int FuzzFileMasks(const std::uint8_t* data, std::size_t size);
int FuzzFilterLine(const std::uint8_t* data, std::size_t size);
int FuzzFtpListing(const std::uint8_t* data, std::size_t size);
int FuzzImapList(const std::uint8_t* data, std::size_t size);
int FuzzImapReply(const std::uint8_t* data, std::size_t size);
int FuzzImapUtf7(const std::uint8_t* data, std::size_t size);
int FuzzIniText(const std::uint8_t* data, std::size_t size);
int FuzzMimeMessage(const std::uint8_t* data, std::size_t size);
int FuzzOAuthAnswer(const std::uint8_t* data, std::size_t size);
int FuzzPeopleApi(const std::uint8_t* data, std::size_t size);
int FuzzProgressFiles(const std::uint8_t* data, std::size_t size);
int FuzzVMessage(const std::uint8_t* data, std::size_t size);

}  // namespace postlift::fuzz
