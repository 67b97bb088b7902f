#pragma once
// A fresh folder under the system temp folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <string>
#include <string_view>

namespace postlift::test {

class TempFolder {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return m_path / name; }

    // Writes bytes exactly as given (no newline translation) and returns the file's path.
    std::filesystem::path Write(std::string_view name, std::string_view bytes) const;
    [[nodiscard]] std::string Read(std::string_view name) const;

private:
    std::filesystem::path m_path;
};

// Whole files as bytes, for checks that must see every byte.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]] std::string ReadBytes(const std::filesystem::path& path);

}  // namespace postlift::test
