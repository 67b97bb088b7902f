#include "mail/wire_form.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

namespace postlift::mail {
namespace {

// What goes on the wire: a CR for each LF no CR precedes, also where a CR ends one read of the file and its LF
// begins the next; NUL anywhere.
TEST(ScanWireForm, CountsBareLineFeedsAndFindsNul) {
    const std::string longLine(65535, 'x');
    const struct {
        const char* name;
        std::string bytes;
        std::int64_t bareLineFeeds;
        bool holdsNul;
    } rows[] = {
        {"CR LF only", "a: b\r\n\r\nbody\r\n", 0, false},
        {"LF only", "a: b\n\nbody\n", 3, false},
        {"mixed, a lone CR", "a: b\r\n\nbo\rdy\n", 2, false},
        {"CR LF across two reads", longLine + "\r\n" + "x\n", 1, false},
        {"NUL", std::string("a: b\r\n\r\n\0\r\n", 11), 0, true},
        {"empty", "", 0, false},
    };
    const test::TempFolder folder;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WireForm form;
        ASSERT_TRUE(ScanWireForm(folder.Write("m.eml", row.bytes), form));
        EXPECT_EQ(form.bareLineFeeds, row.bareLineFeeds);
        EXPECT_EQ(form.holdsNul, row.holdsNul);
    }
    WireForm form;
    EXPECT_FALSE(ScanWireForm(folder / "missing.eml", form));
}

}  // namespace
}  // namespace postlift::mail
