#include "auth/kiwa_csv_splitter.h"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/text_utils.h"

namespace {

bool IsOuterBlank(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }

// Blanks at both ends (only these four: other control characters stay), then one pair of outer braces or
// brackets. Nothing is trimmed after that.
std::string_view StripOuter(std::string_view text) {
    while (!text.empty() && IsOuterBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsOuterBlank(text.back())) text.remove_suffix(1);
    for (const auto& [open, close] : {std::pair{'{', '}'}, std::pair{'[', ']'}}) {
        if (!text.empty() && text.front() == open) {
            text.remove_prefix(1);
            if (!text.empty() && text.back() == close) text.remove_suffix(1);
            break;
        }
    }
    return text;
}

// Every quote switches the flag, escaped or not, and braces and brackets count inside quotes too: only a comma
// outside quotes at depth zero ends an entry. The last entry is kept untrimmed.
std::vector<std::string> SplitEntries(std::string_view text) {
    std::vector<std::string> entries;
    bool quoted = false;
    int braceDepth = 0;
    int bracketDepth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '"':
                quoted = !quoted;
                break;
            case '{':
                ++braceDepth;
                break;
            case '}':
                --braceDepth;
                break;
            case '[':
                ++bracketDepth;
                break;
            case ']':
                --bracketDepth;
                break;
            case ',':
                if (!quoted && braceDepth == 0 && bracketDepth == 0) {
                    entries.push_back(Trim(text.substr(start, i - start)));
                    start = i + 1;
                }
                break;
            default:
                break;
        }
    }
    if (!text.empty()) entries.emplace_back(text.substr(start));
    return entries;
}

// The first "%d" replaced by number; the format is ours ("<default%d>"), but it is never handed to printf.
std::string FormatDefaultKey(const std::string& format, int number) {
    std::string key = format;
    const auto placeholder = key.find("%d");
    if (placeholder != std::string::npos) key.replace(placeholder, 2, std::to_string(number));
    return key;
}

// Trimmed, then an opening quote removed, and a closing one only after that: a closing quote alone stays.
std::string StripQuotes(std::string_view text) {
    std::string result = Trim(text);
    if (!result.empty() && result.front() == '"') {
        result.erase(0, 1);
        if (!result.empty() && result.back() == '"') result.pop_back();
    }
    return result;
}

}  // namespace

TKiwaCsvSplitter::TKiwaCsvSplitter(const std::string& dataSource, const std::string& defaultKeyName)
    : FDefaultKeyName(defaultKeyName), FDataList(SplitEntries(StripOuter(dataSource))) {
    // Only a bracket as the very first character makes an array; a leading blank does not.
    if (dataSource.empty() || dataSource.front() != '[') return;
    int number = 0;
    for (auto& entry : FDataList) {
        entry = '"' + FormatDefaultKey(FDefaultKeyName, ++number) + "\":" + entry;
    }
}

const std::string& TKiwaCsvSplitter::Entry(std::int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("TKiwaCsvSplitter: index " + std::to_string(index) + " outside 0.." +
                                std::to_string(Count() - 1));
    }
    return FDataList[static_cast<std::size_t>(index)];
}

std::string TKiwaCsvSplitter::DataFromIndex(std::int32_t index) const { return Entry(index); }

std::string TKiwaCsvSplitter::KeyFromIndex(std::int32_t index, bool trimQuote) const {
    const std::string& entry = Entry(index);
    const auto colon = entry.find(':');
    const std::string_view key =
        colon == std::string::npos ? std::string_view() : std::string_view(entry).substr(0, colon);
    return trimQuote ? StripQuotes(key) : std::string(key);
}

std::string TKiwaCsvSplitter::ValueFromIndex(std::int32_t index, bool trimQuote) const {
    const std::string_view entry = Entry(index);
    std::string_view value;
    if (entry.starts_with('[')) {
        value = entry.size() < 2 ? std::string_view() : entry.substr(1, entry.size() - 2);
    } else {
        const auto colon = entry.find(':');
        value = colon == std::string_view::npos ? entry : entry.substr(colon + 1);
    }
    return trimQuote ? StripQuotes(value) : std::string(value);
}

bool TKiwaCsvSplitter::ExistsSubData(std::int32_t index) const {
    const std::string value = ValueFromIndex(index, false);
    return !value.empty() && (value.front() == '{' || value.front() == '[');
}

std::string TKiwaCsvSplitter::GetData(const std::string& key, const std::string& defValue) const {
    for (std::int32_t i = 0; i < Count(); ++i) {
        if (KeyFromIndex(i, true) == key) return ValueFromIndex(i, true);
    }
    return defValue;
}
