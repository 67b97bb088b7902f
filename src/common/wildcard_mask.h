#pragma once
// postlift::common::WildcardMask: one file-name mask, compiled once and matched against many names.

#include <string>
#include <string_view>
#include <vector>

namespace postlift::common {

// "*" matches any run of characters (the empty one too), "?" exactly one, "[...]" one character of a set
// in which "a-z" is a range and a leading "!" negates; any other character matches itself, ASCII letters
// without case. Characters are code points, so "?" takes a whole UTF-8 sequence. A mask holds at most
// 30 wildcards (each "*", "?" and set counts); matching takes time proportional to name times mask.
class WildcardMask {
public:
    static constexpr int kMaxWildcards = 30;

    explicit WildcardMask(std::string_view mask);

    // False for an unclosed "[" or more than kMaxWildcards wildcards.
    [[nodiscard]] bool IsValid() const;
    // True when the whole name matches. Throws std::invalid_argument when the mask is not valid.
    [[nodiscard]] bool Matches(std::string_view name) const;

private:
    enum class Kind { Literal, AnyOne, AnyRun, Set };
    struct Range {
        char32_t first;
        char32_t last;
    };
    struct Token {
        Kind kind = Kind::Literal;
        char32_t literal = 0;
        bool negated = false;
        std::vector<Range> ranges;

        [[nodiscard]] bool MatchesOne(char32_t c) const;
    };

    std::string m_mask;
    std::string m_error;  // empty when valid
    std::vector<Token> m_tokens;
};

}  // namespace postlift::common
