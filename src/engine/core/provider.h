#pragma once
// The mail services a user moves mail to, as presets of the IMAP settings: where the server is and the limits the
// service publishes. A preset fills the settings; each stays editable.

#include <cstdint>
#include <string>
#include <string_view>

namespace postlift::engine {

// [Imap4] Provider.
enum class Provider : std::int32_t { Gmail = 0, Microsoft365 = 1, Other = 2 };

struct ProviderPreset {
    Provider provider;
    std::string_view name;  // as the settings dialog and the command line show it
    std::string_view host;  // empty: the preset leaves the host as it is
    std::int32_t port;
    std::uint64_t sizeLimit;      // the largest message the service takes, in bytes; 0 when it publishes none
    std::int32_t maxConnections;  // simultaneous connections it allows one account; 0 when it publishes none
    std::uint64_t dailyUpload;    // bytes of uploads it takes a day; 0 when it publishes no such limit
};

// The preset of a stored code; a code out of range is Gmail's, as a file without the key is.
[[nodiscard]] const ProviderPreset& PresetOf(std::int32_t providerCode);

// The service whose server host is (letter case ignored), else Other: for a settings file from before the
// services had presets, whose host says which one it is for.
[[nodiscard]] Provider ProviderOfHost(std::string_view host);

// The limit a message must keep: the smaller of the one the server announced (APPENDLIMIT, 0 for none) and the
// service's; 0 when neither is known.
[[nodiscard]] std::uint64_t SizeLimit(std::uint64_t announced, const ProviderPreset& preset);
// The days the service's daily limit spreads an upload of bytes over; 0 where it has none.
[[nodiscard]] std::uint64_t UploadDays(std::uint64_t bytes, const ProviderPreset& preset);
// That limit in words, for the reason of a message over it: "APPENDLIMIT=N" or "<service>: N bytes".
[[nodiscard]] std::string SizeLimitText(std::uint64_t announced, const ProviderPreset& preset);

}  // namespace postlift::engine
