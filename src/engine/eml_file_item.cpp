#include "engine/eml_file_item.h"

#include <algorithm>

#include <filesystem>

namespace {

std::string NamePart(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

TEmlFileItem::TEmlFileItem(const std::string& srcFileName) : FSrcFileName(NamePart(srcFileName)) {}

std::string TEmlFileItem::ExtractSrcFileName() const { return NamePart(FSrcFileName); }

bool TEmlFileItem::HoldsNul() const {
    return FWire.holdsNul || std::any_of(FMessages.begin(), FMessages.end(),
                                         [](const TEmlFileMessage& message) { return message.Wire.holdsNul; });
}
