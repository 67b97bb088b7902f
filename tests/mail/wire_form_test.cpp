#include "mail/wire_form.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/unique_fd.h"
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
        const auto file = folder.Write("m.eml", row.bytes);
        ASSERT_TRUE(ScanWireForm(file, form));
        EXPECT_EQ(form.bareLineFeeds, row.bareLineFeeds);
        EXPECT_EQ(form.holdsNul, row.holdsNul);
        // Through a handle its reader has moved on: the whole file still, and the reader's place kept.
        const platform::UniqueFd open(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        const off_t middle = static_cast<off_t>(row.bytes.size() / 2);
        ASSERT_EQ(::lseek(open.Get(), middle, SEEK_SET), middle);
        WireForm throughHandle;
        ASSERT_TRUE(ScanWireForm(open.Get(), throughHandle));
        EXPECT_EQ(throughHandle.bareLineFeeds, row.bareLineFeeds);
        EXPECT_EQ(throughHandle.holdsNul, row.holdsNul);
        EXPECT_EQ(::lseek(open.Get(), 0, SEEK_CUR), middle);
    }
    WireForm form;
    EXPECT_FALSE(ScanWireForm(folder / "missing.eml", form));
}

}  // namespace
}  // namespace postlift::mail
