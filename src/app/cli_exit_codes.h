#pragma once
// The exit codes of postlift-cli, which scripts rely on.

namespace postlift::app {

inline constexpr int kExitSuccess = 0;
// Some listed items were not uploaded: skip-listed after their attempts, or not reached.
inline constexpr int kExitIncomplete = 1;
// The run itself failed: settings, connection, login, a missing target mailbox, a cancelled run.
inline constexpr int kExitRunFailed = 2;
// As sysexits.h's EX_USAGE.
inline constexpr int kExitUsage = 64;
// 128 + SIGINT, as a shell reports a program ended by Ctrl+C.
inline constexpr int kExitInterrupted = 130;

}  // namespace postlift::app
