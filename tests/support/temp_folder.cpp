/*
 * Gives a test its own folder and reads and writes whole files in binary mode. TempFolder's Write
 * and Read resolve names inside the folder and leave the work to WriteBytes and ReadBytes.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace postlift::test {

TempFolder::TempFolder() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "postlift-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    m_path = pattern;
}

TempFolder::~TempFolder() {
    // Tests make files and folders read-only; give the owner write access back so that everything goes.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // permissions follows links, so a symlink is skipped to leave its target alone. A folder
        // gets its rights back before the increment descends into it.
        if (!it->is_symlink(ec)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        }
    }
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempFolder::Write(std::string_view name, std::string_view bytes) const {
    const auto path = m_path / name;
    WriteBytes(path, bytes);
    return path;
}

std::string TempFolder::Read(std::string_view name) const { return ReadBytes(m_path / name); }

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace postlift::test
