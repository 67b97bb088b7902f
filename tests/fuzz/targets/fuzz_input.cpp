/*
 * Cuts fuzz input into lines without copying: "k\nv" yields "k" and leaves "v" in the caller's
 * view.
 */
#include "fuzz/targets/fuzz_input.h"

namespace postlift::fuzz {

std::string_view TakeLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return line;
}

}  // namespace postlift::fuzz
