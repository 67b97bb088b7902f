#pragma once
// What a failed run tells its user on standard error: the cause in words, then what to do about it.

#include <string>

#include "engine/core/connection_failure.h"

class TPostliftClass;
class TEmlFileItem;

namespace postlift::app {

class EngineSession;
class ProgressConsole;

// "postlift-cli: <what happened>" and "hint: <what to do>", each on a line of its own.
struct Advice {
    std::string cause;
    std::string hint;
};

// For a connection to the IMAP server that could not be made or broke.
[[nodiscard]] Advice ConnectionAdvice(const engine::ConnectionFailure& failure);
// For a run that did not complete: the connection failure when there was one, a mail folder that is not there when
// the listing failed, else the last status text.
[[nodiscard]] Advice FailedRunAdvice(const TPostliftClass& engine, bool listingFailed, const std::string& lastStatus);
// For the item whose target mailbox the server lacks: the mailbox, the setting that chose it, how to create it.
[[nodiscard]] Advice MissingMailboxAdvice(const TPostliftClass& engine, const TEmlFileItem& item);

void PrintAdvice(const Advice& advice);
// Prints FailedRunAdvice for the session's run and returns the exit code of a failed run.
[[nodiscard]] int ReportFailedRun(const EngineSession& session, const ProgressConsole& console);

}  // namespace postlift::app
