#include "engine/core/provider.h"

#include <array>

#include "common/text_utils.h"
#include "engine/core/deployment.h"

namespace postlift::engine {
namespace {

// Published figures: Gmail takes 35,651,584 bytes a message (and announces it), 15 connections an account and
// about 500 MB of uploads a day; Microsoft 365 takes 35 MB a message by default.
constexpr std::array kPresets = {
    ProviderPreset{Provider::Gmail, "Gmail / Google Workspace", kGmailImapHost, 993, 35651584, 15, 500'000'000},
    ProviderPreset{Provider::Microsoft365, "Microsoft 365 / Outlook.com", "outlook.office365.com", 993,
                   35ull * 1024 * 1024, 0, 0},
    ProviderPreset{Provider::Other, "other server", {}, 993, 0, 0, 0},
};

}  // namespace

const ProviderPreset& PresetOf(std::int32_t providerCode) {
    for (const auto& preset : kPresets) {
        if (static_cast<std::int32_t>(preset.provider) == providerCode) return preset;
    }
    return kPresets.front();
}

Provider ProviderOfHost(std::string_view host) {
    for (const auto& preset : kPresets) {
        if (!preset.host.empty() && SameTextAscii(preset.host, host)) return preset.provider;
    }
    return Provider::Other;
}

std::uint64_t UploadDays(std::uint64_t bytes, const ProviderPreset& preset) {
    if (preset.dailyUpload == 0) return 0;
    return (bytes + preset.dailyUpload - 1) / preset.dailyUpload;
}

std::uint64_t SizeLimit(std::uint64_t announced, const ProviderPreset& preset) {
    if (announced == 0) return preset.sizeLimit;
    return preset.sizeLimit == 0 || announced < preset.sizeLimit ? announced : preset.sizeLimit;
}

std::string SizeLimitText(std::uint64_t announced, const ProviderPreset& preset) {
    const std::uint64_t limit = SizeLimit(announced, preset);
    if (announced != 0 && limit == announced) return "APPENDLIMIT=" + std::to_string(announced);
    return std::string(preset.name) + ": " + std::to_string(limit) + " bytes";
}

}  // namespace postlift::engine
