/*
 * Compiles a file mask into tokens once and then matches names against them. The constructor
 * records a bad mask in m_error instead of throwing and may leave m_tokens incomplete, so Matches
 * refuses to run unless IsValid holds. Mask and name both pass through Utf8ToCodePoints, which
 * makes one token position stand for one code point.
 */
#include "common/wildcard_mask.h"

#include <algorithm>
#include <stdexcept>

#include "common/text_utils.h"
#include "common/utf.h"

namespace postlift::common {

WildcardMask::WildcardMask(std::string_view mask) : m_mask(mask) {
    const std::u32string chars = Utf8ToCodePoints(mask);
    int wildcards = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        Token token;
        if (chars[i] == U'*') {
            token.kind = Kind::AnyRun;
        } else if (chars[i] == U'?') {
            token.kind = Kind::AnyOne;
        } else if (chars[i] == U'[') {
            token.kind = Kind::Set;
            std::size_t j = i + 1;
            if (j < chars.size() && chars[j] == U'!') {
                token.negated = true;
                ++j;
            }
            // The first "]" closes the set, so it cannot be a member: "[]" matches no character
            // and "[!]" matches any single one.
            for (; j < chars.size() && chars[j] != U']'; ++j) {
                Range range{chars[j], chars[j]};
                // A "-" just before the "]" stands for itself, so "[a-]" holds "a" and "-". A
                // reversed range such as "[z-a]" is kept but matches nothing.
                if (j + 2 < chars.size() && chars[j + 1] == U'-' && chars[j + 2] != U']') {
                    range.last = chars[j + 2];
                    j += 2;
                }
                token.ranges.push_back(range);
            }
            if (j == chars.size()) {
                m_error = "file mask \"" + m_mask + "\": \"[\" without its \"]\"";
                return;
            }
            // Leaves i on the "]", which the loop's own increment then steps over.
            i = j;
        } else {
            token.literal = chars[i];
        }
        if (token.kind != Kind::Literal && ++wildcards > kMaxWildcards) {
            m_error = "file mask \"" + m_mask + "\": more than " + std::to_string(kMaxWildcards) + " wildcards";
            return;
        }
        m_tokens.push_back(std::move(token));
    }
}

bool WildcardMask::IsValid() const { return m_error.empty(); }

bool WildcardMask::Token::MatchesOne(char32_t c) const {
    switch (kind) {
        case Kind::AnyOne:
            return true;
        case Kind::Literal:
            return ToLowerAscii(c) == ToLowerAscii(literal);
        case Kind::Set: {
            const char32_t lower = ToLowerAscii(c);
            // Range ends keep the case they were written in, so both forms of the letter are
            // tried: "q" falls in "[A-Z]" through "Q".
            const char32_t upper = lower >= U'a' && lower <= U'z' ? lower - (U'a' - U'A') : lower;
            const bool inSet = std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
                return (lower >= r.first && lower <= r.last) || (upper >= r.first && upper <= r.last);
            });
            return inSet != negated;
        }
        case Kind::AnyRun:
            break;
    }
    return false;
}

bool WildcardMask::Matches(std::string_view name) const {
    if (!IsValid()) throw std::invalid_argument(m_error);
    const std::u32string chars = Utf8ToCodePoints(name);
    // Greedy scan that, on a mismatch, lets the last "*" seen take one more character. Every other
    // token takes exactly one character, so earlier stars never need to be revisited.
    constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);
    std::size_t token = 0;
    std::size_t pos = 0;
    std::size_t starToken = kNoStar;
    std::size_t starPos = 0;
    while (pos < chars.size()) {
        // Taken first as an empty run; the name position stays put until a later mismatch makes
        // the run longer.
        if (token < m_tokens.size() && m_tokens[token].kind == Kind::AnyRun) {
            starToken = token++;
            starPos = pos;
        } else if (token < m_tokens.size() && m_tokens[token].MatchesOne(chars[pos])) {
            ++token;
            ++pos;
        } else if (starToken != kNoStar) {
            // With "*ab" and "aab", "b" fails on the second "a"; the star then takes the first
            // "a", and matching resumes at position 1 and succeeds.
            token = starToken + 1;
            pos = ++starPos;
        } else {
            return false;
        }
    }
    while (token < m_tokens.size() && m_tokens[token].kind == Kind::AnyRun) ++token;
    // The name is used up here, so a token left over that needs a character means no match: "a*"
    // fits "a", "a?" does not.
    return token == m_tokens.size();
}

}  // namespace postlift::common
