/*
 * Sorts each listed item into exactly one outcome by an ordered chain of tests, so the four
 * outcome counts add up to the number listed.
 */
#include "engine/upload_tally.h"

#include <algorithm>

#include "engine/postlift_class.h"

namespace postlift::engine {

namespace {

// One undated message is enough: a file of three with one undated counts once, not per message.
bool HasMessageWithoutDate(const TEmlFileItem& item) {
    const auto& messages = item.Messages();
    return messages.empty() ? !item.InternalDate().known
                            : std::any_of(messages.begin(), messages.end(),
                                          [](const TEmlFileMessage& message) { return !message.InternalDate.known; });
}

}  // namespace

UploadTally TallyUpload(TPostliftClass& engine) {
    UploadTally tally;
    tally.skipListRetried = engine.IncludeSkipFile();
    for (const auto& item : engine.EmlFileList()) {
        ++tally.listed;
        // Tested before UploadDone, since an item found on the server has both flags set and would
        // count as sent.
        if (item->FoundOnServer()) {
            ++tally.alreadyThere;
        } else if (item->UploadDone()) {
            ++tally.uploaded;
            tally.uploadedBytes += item->Size();
            if (item->NulBytesMayChange()) tally.nulChanged.push_back(item->SrcFileName());
            if (HasMessageWithoutDate(*item)) ++tally.withoutDate;
        } else if (item->RetryCount() >= engine.RetryCount()) {
            // The pass gives an item up, onto the skip list, once its failed attempts reach the retry count.
            tally.skipped.push_back(
                {item->SrcFileName(), item->ReadError().empty() ? item->Refusal() : item->ReadError()});
        } else {
            // Includes items stopped between attempts, such as one failure with three allowed.
            ++tally.notReached;
        }
    }
    return tally;
}

}  // namespace postlift::engine
