// The limits of the services: the size a message must keep (the server's announced one, the service's published
// one, the smaller) and the days a daily limit spreads an upload over.

#include "engine/core/provider.h"

#include <gtest/gtest.h>

namespace postlift::test {
namespace {

using engine::Provider;

TEST(ProviderSizeLimit, TheSmallerOfTheAnnouncedAndThePublishedLimit) {
    struct Row {
        const char* name;
        std::uint64_t announced;
        Provider provider;
        std::uint64_t limit;
        const char* text;
    } rows[] = {
        {"Gmail announcing its own", 35651584, Provider::Gmail, 35651584, "APPENDLIMIT=35651584"},
        {"Gmail announcing nothing", 0, Provider::Gmail, 35651584, "Gmail / Google Workspace: 35651584 bytes"},
        {"a smaller announced limit", 4096, Provider::Microsoft365, 4096, "APPENDLIMIT=4096"},
        {"a larger announced limit", 50000000, Provider::Microsoft365, 36700160,
         "Microsoft 365 / Outlook.com: 36700160 bytes"},
        {"another server announcing nothing", 0, Provider::Other, 0, ""},
        {"another server announcing one", 1000, Provider::Other, 1000, "APPENDLIMIT=1000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& preset = engine::PresetOf(static_cast<std::int32_t>(row.provider));
        EXPECT_EQ(engine::SizeLimit(row.announced, preset), row.limit);
        if (row.limit > 0) {
            EXPECT_EQ(engine::SizeLimitText(row.announced, preset), row.text);
        }
    }
    EXPECT_EQ(engine::PresetOf(7).provider, Provider::Gmail) << "a code out of range is the default's";
}

// Gmail's 500 MB a day spread over whole days; a service without a daily limit takes any amount in one go.
TEST(ProviderUploadDays, WholeDaysOfTheDailyLimit) {
    const auto& gmail = engine::PresetOf(static_cast<std::int32_t>(Provider::Gmail));
    EXPECT_EQ(engine::UploadDays(0, gmail), 0U);
    EXPECT_EQ(engine::UploadDays(1, gmail), 1U);
    EXPECT_EQ(engine::UploadDays(500'000'000, gmail), 1U);
    EXPECT_EQ(engine::UploadDays(500'000'001, gmail), 2U);
    EXPECT_EQ(engine::UploadDays(12'000'000'000, gmail), 24U);
    EXPECT_EQ(engine::UploadDays(12'000'000'000, engine::PresetOf(static_cast<std::int32_t>(Provider::Microsoft365))),
              0U);
}

}  // namespace
}  // namespace postlift::test
