// A mask list as typed into the settings and a file name (the input's first line and its rest): matching never
// fails but with the documented error, a full list matches every name, and a valid mask without wildcard
// characters matches the name it spells.

#include <stdexcept>

#include "common/match_file_masks.h"
#include "common/wildcard_mask.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"

namespace postlift::fuzz {

int FuzzFileMasks(const std::uint8_t* data, std::size_t size) {
    std::string_view name = AsText(data, size);
    const std::string_view masks = TakeLine(name);
    const TMatchFileMasks list(masks);
    try {
        const bool matched = list.MatchMask(name);
        FUZZ_CHECK(matched || !list.IsFullMask());
    } catch (const std::invalid_argument&) {  // an ill-formed mask was reached
    }
    const common::WildcardMask mask(masks);
    if (!mask.IsValid()) return 0;
    (void)mask.Matches(name);
    if (masks.find_first_of("*?[") == std::string_view::npos) FUZZ_CHECK(mask.Matches(masks));
    return 0;
}

}  // namespace postlift::fuzz
