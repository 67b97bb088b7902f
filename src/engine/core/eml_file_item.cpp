/*
 * Answers questions about one listed file from its stored fields: its bare name, its listing
 * failure and its wire form. An empty FMessages means the item's own fields describe the message;
 * otherwise each entry answers for itself.
 */
#include "engine/core/eml_file_item.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

std::string NamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

TEmlFileItem::TEmlFileItem(const std::string& srcFileName) : FSrcFileName(NamePart(srcFileName)) {}

std::string TEmlFileItem::ExtractSrcFileName() const { return NamePart(FSrcFileName); }

const std::string& TEmlFileItem::NoText() {
    static const std::string empty;
    return empty;
}

// An empty value clears whichever failure was set, so SetReadError with an empty text drops a
// fetch error too.
void TEmlFileItem::SetListingError(ListingFailure failure, std::string value) {
    FListingError = std::move(value);
    FListingFailed = FListingError.empty() ? ListingFailure::None : failure;
}

bool TEmlFileItem::HoldsNul() const {
    return FWire.holdsNul || std::any_of(FMessages.begin(), FMessages.end(),
                                         [](const TEmlFileMessage& message) { return message.Wire.holdsNul; });
}

bool TEmlFileItem::LargerOnTheWireThan(std::uint64_t limit) const {
    const auto larger = [limit](const std::string& file, const postlift::mail::WireForm& wire) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        // 1,000 bytes with 20 bare line feeds count as 1,020: over a limit of 1,019, not of 1,020.
        // An unreadable size counts as not larger.
        return !error && size + static_cast<std::uint64_t>(wire.bareLineFeeds) > limit;
    };
    if (FMessages.empty()) return larger(FUploadFileName, FWire);
    return std::any_of(FMessages.begin(), FMessages.end(), [&larger](const TEmlFileMessage& message) {
        return !message.UploadDone && larger(message.UploadFileName, message.Wire);
    });
}
