#pragma once
// `filters list|add|remove|move`: the filter file (the settings path with ".flt") edited from the command line, in
// the same one-line form the desktop program writes, so that nobody has to edit the file by hand.

#include <filesystem>
#include <string>
#include <vector>

namespace postlift::app {

// Main thread. Filters are numbered by their line in the file, from 1; lines not touched are written back as
// they were.
class FiltersCommand {
public:
    explicit FiltersCommand(std::filesystem::path filterFile) : m_filterFile(std::move(filterFile)) {}

    // operands: the action and its arguments. Returns the exit code; messages go to standard error.
    [[nodiscard]] int Run(const std::vector<std::string>& operands);

private:
    [[nodiscard]] int List(const std::vector<std::string>& lines) const;
    [[nodiscard]] int Add(std::vector<std::string>& lines, const std::vector<std::string>& options) const;
    [[nodiscard]] int Remove(std::vector<std::string>& lines, const std::string& number) const;
    [[nodiscard]] int Move(std::vector<std::string>& lines, const std::string& from, const std::string& to) const;
    [[nodiscard]] int Save(const std::vector<std::string>& lines) const;

    std::filesystem::path m_filterFile;
};

}  // namespace postlift::app
