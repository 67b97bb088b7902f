/*
 * Finds and edits single values in INI text without rebuilding it from a parsed form. Reading,
 * setting and deleting each split the text into line views and let Locate pick the section and key
 * lines, so they agree on which line counts. The edits turn those views back into byte offsets and
 * splice the text there, leaving the other bytes alone. No state outlives a call, and the views
 * are usable only while the text they point into is alive and unchanged.
 */
#include "platform/ini_text.h"

#include <vector>

#include "common/text_utils.h"
#include "platform/text_file.h"

namespace postlift::platform {
namespace {

constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

// The bytes that Trim removes.
bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The size check keeps a lone quote character from counting as both the opening and the closing
// one.
bool HasEnclosingQuotes(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
}

enum class LineKind { Other, Section, Key };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string name;  // trimmed
};

// "[name]" is a section (up to the last "]"), a line with "=" is a key, a line starting with ";" is a comment.
ParsedLine ParseLine(std::string_view text) {
    const std::string trimmed = Trim(text);
    const std::string_view line = trimmed;
    if (line.starts_with('[')) {
        // "[a]b]" gives the name "a]b". A header without "]" is an Other line, so it does not end
        // the section before it.
        const std::size_t close = line.rfind(']');
        return close == std::string_view::npos ? ParsedLine{}
                                               : ParsedLine{LineKind::Section, Trim(line.substr(1, close - 1))};
    }
    const std::size_t equals = line.find('=');
    // The ";" test is needed besides the search for "=", or ";a=1" would become a key named ";a".
    if (line.starts_with(';') || equals == std::string_view::npos) {
        return {};
    }
    return {LineKind::Key, Trim(line.substr(0, equals))};
}

struct KeyPosition {
    std::size_t sectionLine = kNoLine;  // the first section of the name
    std::size_t keyLine = kNoLine;      // the key's first line in that section
    std::size_t lastKeyLine = kNoLine;  // the section's last key line, else its header line
};

// One pass from the top: lines before the wanted header are passed over, and after it the next
// header of any name ends the search. A missing key still leaves sectionLine and lastKeyLine set,
// which tells SetIniValue where to insert.
KeyPosition Locate(const std::vector<TextLine>& lines, std::string_view section, std::string_view key) {
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(key);
    KeyPosition position;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine line = ParseLine(lines[i].text);
        if (line.kind == LineKind::Section) {
            if (position.sectionLine != kNoLine) {
                break;  // later sections of the same name are not read, as with the Windows routines
            }
            if (SameTextAscii(line.name, sectionName)) {
                position.sectionLine = i;
                position.lastKeyLine = i;
            }
        } else if (line.kind == LineKind::Key && position.sectionLine != kNoLine) {
            // Blank and comment lines do not move this, so a new key goes above those that trail
            // the section.
            position.lastKeyLine = i;
            if (position.keyLine == kNoLine && SameTextAscii(line.name, keyName)) {
                position.keyLine = i;
            }
        }
    }
    return position;
}

// The part must be a view into this same text, since the offset is a difference of pointers.
std::size_t OffsetIn(std::string_view text, std::string_view part) {
    return static_cast<std::size_t>(part.data() - text.data());
}

// Offset just past a line and its line end.
std::size_t EndOffset(std::string_view text, const TextLine& line) {
    return OffsetIn(text, line.text) + line.text.size() + line.end.size();
}

std::string Splice(std::string_view text, std::size_t from, std::size_t to, std::string_view insertion) {
    std::string result(text.substr(0, from));
    result += insertion;
    result += text.substr(to);
    return result;
}

std::string_view LineEndOf(const std::vector<TextLine>& lines) {
    for (const TextLine& line : lines) {
        if (!line.end.empty()) {
            return line.end;
        }
    }
    return "\r\n";
}

std::string StoredValue(std::string_view value) {
    // A value that already has quotes gets a second pair: "a" with its quotes is stored as ""a"",
    // and FindIniValue strips just the outer pair.
    const bool quote =
        !value.empty() && (IsBlankByte(value.front()) || IsBlankByte(value.back()) || HasEnclosingQuotes(value));
    return quote ? '"' + std::string(value) + '"' : std::string(value);
}

}  // namespace

std::optional<std::string> FindIniValue(std::string_view text, std::string_view section, std::string_view key) {
    const std::vector<TextLine> lines = SplitLineViews(text);
    const KeyPosition position = Locate(lines, section, key);
    if (position.keyLine == kNoLine) {
        return std::nullopt;
    }
    const std::string_view line = lines[position.keyLine].text;
    // The first "=" is the separator, so "k=a=b" reads as "a=b".
    std::string value = Trim(line.substr(line.find('=') + 1));
    return HasEnclosingQuotes(value) ? value.substr(1, value.size() - 2) : value;
}

bool IsStorableIniEntry(std::string_view section, std::string_view key, std::string_view value) {
    // The explicit length keeps the NUL in the set; built from the bare literal, the view would
    // stop before it.
    constexpr std::string_view kLineBreaking("\r\n\0", 3);
    for (const std::string_view part : {section, key, value}) {
        if (part.find_first_of(kLineBreaking) != std::string_view::npos) {
            return false;
        }
    }
    // The names are checked as trimmed, the form that is written and compared: a key of blanks
    // counts as empty, and " ;x" is refused like ";x".
    const std::string sectionName = Trim(section);
    const std::string keyName = Trim(key);
    return !sectionName.empty() && sectionName.find(']') == std::string::npos && !keyName.empty() &&
           keyName.find('=') == std::string::npos && keyName.front() != '[' && keyName.front() != ';';
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
    const std::vector<TextLine> lines = SplitLineViews(text);
    const KeyPosition position = Locate(lines, section, key);
    if (position.keyLine != kNoLine) {
        const TextLine& line = lines[position.keyLine];
        // Blanks after "=" stay, while the old value goes with any blanks behind it: setting "x"
        // turns "k = old  " into "k = x". The line end lies outside the replaced range.
        std::size_t valueStart = line.text.find('=') + 1;
        while (valueStart < line.text.size() && IsBlankByte(line.text[valueStart])) {
            ++valueStart;
        }
        const std::size_t lineStart = OffsetIn(text, line.text);
        return Splice(text, lineStart + valueStart, lineStart + line.text.size(), StoredValue(value));
    }
    const std::string_view lineEnd = LineEndOf(lines);
    const std::string keyLine = Trim(key) + '=' + StoredValue(value) + std::string(lineEnd);
    // A last line without a line end gets one before anything follows it.
    const auto needsEnd = [&](const TextLine& last) { return last.end.empty() ? lineEnd : std::string_view(); };
    if (position.sectionLine == kNoLine) {
        std::string result(text);
        if (!lines.empty()) {
            result += needsEnd(lines.back());
        }
        return result + '[' + Trim(section) + ']' + std::string(lineEnd) + keyLine;
    }
    const TextLine& last = lines[position.lastKeyLine];
    // An empty range makes the splice a pure insertion. Adding y=2 to section a of
    // "[a]\nx=1\n\n[b]\n" gives "[a]\nx=1\ny=2\n\n[b]\n".
    const std::size_t after = EndOffset(text, last);
    return Splice(text, after, after, std::string(needsEnd(last)) + keyLine);
}

std::optional<std::string> DeleteIniKey(std::string_view text, std::string_view section, std::string_view key) {
    // Every line of the key goes: a repeated line left behind would read as the key's value.
    std::optional<std::string> result;
    // Each pass removes one line and splits the text again, because the splice makes a new string
    // and the old views and offsets do not fit it. Splice finishes its copy before result is
    // assigned, so current, which may point into result, stays readable until then. The loop ends
    // when no key line is left; if the first pass finds none, result is still nullopt.
    for (;;) {
        const std::string_view current = result ? std::string_view(*result) : text;
        const std::vector<TextLine> lines = SplitLineViews(current);
        const KeyPosition position = Locate(lines, section, key);
        if (position.keyLine == kNoLine) {
            return result;
        }
        const TextLine& line = lines[position.keyLine];
        result = Splice(current, OffsetIn(current, line.text), EndOffset(current, line), {});
    }
}

}  // namespace postlift::platform
