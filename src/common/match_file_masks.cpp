/*
 * Splits a mask list into masks once, at construction, and tests names against them afterwards.
 * The splitter walks the text with one position that ReadQuoted also moves, so a quoted ";" is
 * already passed when the search for the next separator starts. A catch-all mask sets a flag that
 * answers before the masks are tried.
 */
#include "common/match_file_masks.h"

#include <algorithm>
#include <string>

namespace {

constexpr char kSeparator = ';';
constexpr char kQuote = '"';

// Appends the quoted text that starts at pos (on the opening quote) to piece; pos ends after the
// closing quote, or at the end when there is none.
void ReadQuoted(std::string_view text, std::size_t& pos, std::string& piece) {
    for (++pos; pos < text.size(); ++pos) {
        if (text[pos] != kQuote) {
            piece += text[pos];
        } else if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
            piece += kQuote;
            ++pos;
        } else {
            ++pos;
            return;
        }
    }
}

std::vector<std::string> SplitMasks(std::string_view maskStr) {
    std::vector<std::string> masks;
    std::size_t pos = 0;
    while (true) {
        std::string piece;
        // A quote is special only as the first character of a piece; after a blank it is ordinary
        // text.
        if (pos < maskStr.size() && maskStr[pos] == kQuote) ReadQuoted(maskStr, pos, piece);
        const std::size_t end = std::min(maskStr.find(kSeparator, pos), maskStr.size());
        piece += maskStr.substr(pos, end - pos);
        masks.push_back(std::move(piece));
        // After a trailing ";" pos equals the size, so one more round adds an empty mask before
        // returning.
        if (end == maskStr.size()) return masks;
        pos = end + 1;
    }
}

}  // namespace

TMatchFileMasks::TMatchFileMasks(std::string_view maskStr) {
    for (const std::string& mask : SplitMasks(maskStr)) {
        FFullMask = FFullMask || mask == "*.*" || mask == "*";
        FMaskList.emplace_back(mask);
    }
}

bool TMatchFileMasks::MatchMask(std::string_view fileName) const {
    // Also means that an ill-formed mask in the same list is not reached and cannot throw.
    if (FFullMask) return true;
    for (const auto& mask : FMaskList) {
        if (mask.Matches(fileName)) return true;
    }
    return false;
}

bool TMatchFileMasks::IsFullMask() const { return FFullMask; }
