#pragma once
// `config set` and `config get`: one value of the settings file, stored the way the program stores it.

#include <filesystem>
#include <string>

namespace postlift::app {

// Reads and writes single settings values; the enciphered ones through the credential codec. Main thread.
class ConfigCommand {
public:
    explicit ConfigCommand(std::filesystem::path iniFile) : m_iniFile(std::move(iniFile)) {}

    // A password given as "-" is read from standard input. Returns the exit code; messages go to standard error.
    [[nodiscard]] int Set(const std::string& section, const std::string& key, std::string value);
    // Prints the value deciphered (a key not in the file prints an empty line); a password only as "(set)" or
    // "(empty)". Returns the exit code.
    [[nodiscard]] int Get(const std::string& section, const std::string& key);
    // Prints every known setting as "[Section] Key = value", passwords as "(set)" or "(empty)", and "(default)" after
    // a value the file does not set otherwise. Returns the exit code.
    [[nodiscard]] int Show();

private:
    std::filesystem::path m_iniFile;
};

}  // namespace postlift::app
