#include "app/cli_filters_command.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <string_view>

#include "app/cli_exit_codes.h"
#include "engine/contacts/filter_file.h"
#include "engine/core/eml_filter_item.h"

namespace postlift::app {
namespace {

constexpr const char* kMatchWords[] = {"is", "contains", "lacks"};  // TEmlFilterItem::MatchType 0, 1, 2
constexpr const char* kMailWords[] = {"all", "received", "sent"};   // TEmlFilterItem::MailType 0, 1, 2

int UsageError(const std::string& message) {
    std::cerr << "postlift-cli: " << message << '\n';
    return kExitUsage;
}

// The index of word in words, or -1.
template <std::size_t N>
int IndexOf(const char* const (&words)[N], std::string_view word) {
    // Because word is a string_view, this compares text and not pointers. Case counts: "Contains"
    // is not found and gives -1.
    const auto found = std::find(std::begin(words), std::end(words), word);
    return found == std::end(words) ? -1 : static_cast<int>(found - std::begin(words));
}

// An index outside the table gives "?" instead of a read past its end: with three words, both 3
// and -1 do.
template <std::size_t N>
const char* WordFor(const char* const (&words)[N], int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? words[index] : "?";
}

// A line number of the file, from 1.
bool TakeLineNumber(const std::string& text, std::size_t lineCount, std::size_t& index) {
    std::size_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be a number, so "3x", "-1" and an empty string fail, as does 0. With
    // five lines, "5" gives index 4 and "6" is refused. On failure index keeps its old value.
    if (error != std::errc() || end != text.data() + text.size() || number < 1 || number > lineCount) return false;
    index = number - 1;
    return true;
}

}  // namespace

int FiltersCommand::Run(const std::vector<std::string>& operands) {
    const std::string action = operands.empty() ? "" : operands.front();
    // Drops the action word. The empty test matters, since begin() + 1 on an empty vector would be
    // past its end.
    const std::vector<std::string> arguments(operands.begin() + (operands.empty() ? 0 : 1), operands.end());
    if (action != "list" && action != "add" && action != "remove" && action != "move") {
        return UsageError("filters needs \"list\", \"add\", \"remove\" or \"move\"");
    }
    // "add" is missing here because its argument count varies; Add checks its options itself.
    if ((action == "list" && !arguments.empty()) || (action == "remove" && arguments.size() != 1) ||
        (action == "move" && arguments.size() != 2)) {
        return UsageError(action == "list"     ? "filters list takes no arguments"
                          : action == "remove" ? "filters remove needs the filter's NUMBER"
                                               : "filters move needs NUMBER and NEW-NUMBER");
    }
    std::vector<std::string> lines;
    // Read only after the checks above, so a mistyped command is reported without touching the
    // file.
    if (!engine::ReadFilterFile(m_filterFile, lines)) {
        std::cerr << "postlift-cli: cannot read the filter file " << m_filterFile.string() << '\n';
        return kExitRunFailed;
    }
    if (action == "list") return List(lines);
    if (action == "add") return Add(lines, arguments);
    if (action == "remove") return Remove(lines, arguments[0]);
    return Move(lines, arguments[0], arguments[1]);
}

int FiltersCommand::List(const std::vector<std::string>& lines) const {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A blank line is skipped but still counts, so the numbers shown are the ones remove and
        // move accept.
        if (lines[i].empty()) continue;
        const TEmlFilterItem filter(lines[i]);
        // Such a line labels nothing; the desktop program shows it as an empty rule.
        if (filter.TargetList().empty() || filter.Imap4Label().empty()) {
            std::cerr << "postlift-cli: line " << i + 1 << " of " << m_filterFile.string()
                      << " names no header or no mailbox: " << lines[i] << '\n';
            continue;
        }
        std::cout << i + 1 << '\t' << (filter.Enabled() ? "on" : "off") << '\t' << filter.Target() << '\t'
                  << WordFor(kMatchWords, filter.MatchType()) << '\t' << filter.MatchStr() << '\t'
                  << filter.Imap4Label() << '\t' << WordFor(kMailWords, filter.MailType()) << '\t' << filter.Caption()
                  << '\n';
    }
    return kExitSuccess;
}

int FiltersCommand::Add(std::vector<std::string>& lines, const std::vector<std::string>& options) const {
    TEmlFilterItem filter;
    filter.SetEnabled(true);
    filter.SetMatchType(1);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& option = options[i];
        if (option == "--off" || option == "--groups") {
            if (option == "--off") filter.SetEnabled(false);
            if (option == "--groups") filter.SetConvertGroup(true);
            continue;
        }
        if (i + 1 == options.size()) return UsageError(option + " needs a value");
        const std::string& value = options[++i];
        if (option == "--header") {
            filter.SetTarget(value);
        } else if (option == "--text") {
            filter.SetMatchStr(value);
        } else if (option == "--mailbox") {
            filter.SetImap4Label(value);
        } else if (option == "--caption") {
            filter.SetCaption(value);
        } else if (option == "--match" && IndexOf(kMatchWords, value) >= 0) {
            filter.SetMatchType(IndexOf(kMatchWords, value));
        } else if (option == "--mail" && IndexOf(kMailWords, value) >= 0) {
            filter.SetMailType(IndexOf(kMailWords, value));
        } else if (option == "--match" || option == "--mail") {
            return UsageError(option +
                              (option == "--match" ? " takes is, contains or lacks" : " takes all, received or sent"));
        } else {
            return UsageError("unknown filter option \"" + option + "\"");
        }
    }
    if (filter.TargetList().empty() || filter.Imap4Label().empty()) {
        return UsageError("filters add needs --header NAMES and --mailbox NAME");
    }
    lines.push_back(filter.DataString());
    const int saved = Save(lines);
    if (saved == kExitSuccess) std::cout << "added as filter " << lines.size() << '\n';
    return saved;
}

int FiltersCommand::Remove(std::vector<std::string>& lines, const std::string& number) const {
    std::size_t index = 0;
    if (!TakeLineNumber(number, lines.size(), index)) {
        return UsageError("no filter " + number + " (filters list shows the numbers)");
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(index));
    return Save(lines);
}

int FiltersCommand::Move(std::vector<std::string>& lines, const std::string& from, const std::string& to) const {
    std::size_t source = 0;
    std::size_t target = 0;
    if (!TakeLineNumber(from, lines.size(), source) || !TakeLineNumber(to, lines.size(), target)) {
        // Parses `from` again to find which number to name; when both are bad, `from` is reported.
        return UsageError("no filter " + (TakeLineNumber(from, lines.size(), source) ? to : from) +
                          " (filters list shows the numbers)");
    }
    // The rules are tried in file order: the moved one now comes at position `to`.
    std::string moved = std::move(lines[source]);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(source));
    // The target needs no adjustment after the erase. Moving 1 to 3 in A, B, C, D leaves B, C, D,
    // and inserting at index 2 gives B, C, A, D. The highest target equals the shortened size,
    // which is end() and valid for insert.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(target), std::move(moved));
    return Save(lines);
}

// The vector must hold the complete file, untouched lines included, since it is written as a
// whole.
int FiltersCommand::Save(const std::vector<std::string>& lines) const {
    if (engine::WriteFilterFile(m_filterFile, lines)) return kExitSuccess;
    std::cerr << "postlift-cli: cannot write the filter file " << m_filterFile.string() << '\n';
    return kExitRunFailed;
}

}  // namespace postlift::app
