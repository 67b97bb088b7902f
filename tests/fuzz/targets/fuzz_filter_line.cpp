// A filter file as found on disk: every line read as a rule, and the rules written back and read again, which
// must give the same rules (the file is the only place they are kept between runs).

#include <string>
#include <vector>

#include "engine/contacts/filter_file.h"
#include "engine/core/eml_filter_item.h"
#include "fuzz/targets/fuzz_check.h"
#include "fuzz/targets/fuzz_input.h"
#include "fuzz/targets/fuzz_targets.h"
#include "fuzz/targets/scratch_folder.h"

namespace postlift::fuzz {
namespace {

// Targets are compared as the file holds them: one empty target name and none at all are both no text, which
// labelling treats alike (no field has the empty name).
bool SameRule(const TEmlFilterItem& a, const TEmlFilterItem& b) {
    return a.Enabled() == b.Enabled() && a.Caption() == b.Caption() && a.Target() == b.Target() &&
           a.MatchStr() == b.MatchStr() && a.Imap4Label() == b.Imap4Label() && a.ConvertGroup() == b.ConvertGroup() &&
           a.MatchType() == b.MatchType() && a.MailType() == b.MailType();
}

}  // namespace

int FuzzFilterLine(const std::uint8_t* data, std::size_t size) {
    const auto file = WriteScratchFile("postlift.flt", AsText(data, size));
    std::vector<std::string> lines;
    FUZZ_CHECK(engine::ReadFilterFile(file, lines));
    std::vector<TEmlFilterItem> rules;
    std::vector<std::string> written;
    for (const auto& line : lines) {
        rules.emplace_back(line);
        written.push_back(rules.back().DataString());
    }
    FUZZ_CHECK(engine::WriteFilterFile(file, written));
    std::vector<std::string> reread;
    FUZZ_CHECK(engine::ReadFilterFile(file, reread));
    FUZZ_CHECK(reread.size() == rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) FUZZ_CHECK(SameRule(TEmlFilterItem(reread[i]), rules[i]));
    return 0;
}

}  // namespace postlift::fuzz
