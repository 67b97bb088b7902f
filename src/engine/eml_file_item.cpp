/*
 * Cuts a source path down to its last component on construction, so the stored source name holds
 * no folder.
 */
#include "engine/eml_file_item.h"

#include <filesystem>

namespace {

std::string NamePart(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

}  // namespace

TEmlFileItem::TEmlFileItem(const std::string& srcFileName) : FSrcFileName(NamePart(srcFileName)) {}

std::string TEmlFileItem::ExtractSrcFileName() const { return NamePart(FSrcFileName); }
