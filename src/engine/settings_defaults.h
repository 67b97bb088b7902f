#pragma once
// What the engine takes for a setting the settings file does not hold. Kept in one place: the command line shows
// them too.

#include <cstdint>

namespace postlift::engine {

inline constexpr int32_t kDefaultImapPort = 993;
inline constexpr int32_t kDefaultRetryCount = 3;
inline constexpr int32_t kDefaultPipeline = 64;
inline constexpr int32_t kDefaultConnections = 1;
inline constexpr int32_t kDefaultContactMax = 1000;
inline constexpr int32_t kDefaultFtpPort = 21;
inline constexpr char kDefaultLabel[] = "INBOX";
inline constexpr char kDefaultFtpUser[] = "anonymous";
inline constexpr char kDefaultFtpDirectory[] = "/private/docomo/mail/export";
inline constexpr bool kDefaultIncludeSkipFile = true;
// As the settings file stores dates: year/month/day.
inline constexpr char kDefaultiModeDate[] = "2010/09/01";

}  // namespace postlift::engine
