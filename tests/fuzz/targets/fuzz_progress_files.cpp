// The progress files as found beside the mail files, and one file name recorded in them (the input's first line
// is the name, its rest the file's bytes): the stored forms of names and escaped texts read back as written, and
// every update of the upload mark and the skip list reads back with the names it was given and those it kept.

#include <algorithm>
#include <string>
#include <vector>

#include "common/escaping.h"
#include "engine/progress/progress_files.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/scratch_folder.h"

namespace postlift::fuzz {
namespace {

bool Holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void CheckEscapingRoundTrips(std::string_view text) {
    FUZZ_CHECK(engine::DecodeProgressName(engine::EncodeProgressName(text)) == text);
    FUZZ_CHECK(UnescapeText(EscapeText(text)) == text);
    std::vector<std::string> items;
    for (std::string_view rest = text; !rest.empty();) items.emplace_back(TakeLine(rest));
    std::vector<std::string> split;
    SplitEscaped(JoinEscaped(items), split);
    // One empty item and no item at all are the same empty line.
    FUZZ_CHECK(split == items || (items.size() == 1 && items[0].empty() && split.empty()));
}

void CheckUploadMark(std::string_view fileBytes, const std::string& name) {
    const auto markFile = WriteScratchFile(engine::kUploadMarkFileName, fileBytes);
    engine::UploadMarkRecord before;
    // A file that is no progress file is refused, and never rewritten.
    if (!engine::ReadUploadMarkFile(markFile, before)) {
        FUZZ_CHECK(!engine::UpdateUploadMark(markFile, {{name}, {}, {}}));
        return;
    }
    if (name.empty()) return;

    FUZZ_CHECK(engine::UpdateUploadMark(markFile, {{name}, {}, {}}));
    engine::UploadMarkRecord flying;
    FUZZ_CHECK(engine::ReadUploadMarkFile(markFile, flying));
    FUZZ_CHECK(flying.mark == before.mark && Holds(flying.inFlight, name));

    FUZZ_CHECK(engine::RecordUploaded(markFile, name));
    engine::UploadMarkRecord after;
    FUZZ_CHECK(engine::ReadUploadMarkFile(markFile, after));
    FUZZ_CHECK(!Holds(after.inFlight, name));
    FUZZ_CHECK(engine::IsCoveredByMark(name, after.mark));
}

void CheckSkipList(std::string_view fileBytes, const std::string& name) {
    const auto skipFile = WriteScratchFile(engine::kSkipListFileName, fileBytes);
    std::vector<std::string> before;
    if (!engine::ReadSkipList(skipFile, before)) {
        FUZZ_CHECK(name.empty() || !engine::AppendToSkipList(skipFile, name));
        return;
    }
    if (name.empty()) return;

    FUZZ_CHECK(engine::AppendToSkipList(skipFile, name));
    std::vector<std::string> expected = before;
    if (!engine::SkipListContains(before, name)) expected.push_back(name);
    std::vector<std::string> added;
    FUZZ_CHECK(engine::ReadSkipList(skipFile, added));
    FUZZ_CHECK(added == expected);

    bool removed = false;
    FUZZ_CHECK(engine::RemoveFromSkipList(skipFile, name, removed) && removed);
    std::vector<std::string> left;
    FUZZ_CHECK(engine::ReadSkipList(skipFile, left));
    FUZZ_CHECK(!engine::SkipListContains(left, name));
}

}  // namespace

int FuzzProgressFiles(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = AsText(data, size);
    CheckEscapingRoundTrips(input);
    std::string_view fileBytes = input;
    const std::string name(TakeLine(fileBytes));
    CheckUploadMark(fileBytes, name);
    CheckSkipList(fileBytes, name);
    return 0;
}

}  // namespace postlift::fuzz
