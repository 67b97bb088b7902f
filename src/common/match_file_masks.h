#pragma once
// TMatchFileMasks: matches file names against a ";"-separated list of wildcard masks.

#include <string_view>
#include <vector>

#include "common/wildcard_mask.h"

// The list is split at every ";" and nowhere else: blanks belong to the masks ("*.eml; *.vmg" holds the
// mask " *.vmg"), and "a;;b" or a trailing ";" give an empty mask, which matches no file name. A piece
// that begins with '"' runs to the closing '"' ("" inside stands for one), so a quoted mask may hold ";";
// text after the closing quote is kept up to the next ";". A mask that is exactly "*.*" or "*" makes
// the list match every name, with or without a dot. Mask syntax: WildcardMask.
class TMatchFileMasks {
public:
    explicit TMatchFileMasks(std::string_view maskStr);

    // True when fileName matches one of the masks, tried in order. Throws std::invalid_argument when it
    // reaches an ill-formed mask (an unclosed "[" or more than 30 wildcards) before one has matched.
    [[nodiscard]] bool MatchMask(std::string_view fileName) const;
    [[nodiscard]] bool IsFullMask() const;

private:
    std::vector<postlift::common::WildcardMask> FMaskList;
    bool FFullMask = false;
};
