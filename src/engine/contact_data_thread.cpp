#include "engine/contact_data_thread.h"

#include <string>
#include <vector>

#include "engine/filter_file.h"
#include "engine/postlift_class.h"

void TGetContactDataThread::Execute() {
    ThreadDone = false;
    auto& engine = FPostliftClass;
    engine.ContactGroupList().clear();
    engine.ContactList().clear();
    engine.EmlFilterList().clear();
    bool contactsNeeded = engine.GmailContactUse();

    const auto filterFile = postlift::engine::FilterFileNameFor(engine.IniFileName());
    std::error_code error;
    if (!Terminated() && std::filesystem::exists(filterFile, error)) {
        engine.WriteStatus("フィルタ - 読み込み中...", 0);
        std::vector<std::string> lines;
        if (!postlift::engine::ReadFilterFile(filterFile, lines)) return;
        for (const auto& line : lines) {
            if (Terminated()) break;
            auto& filter = engine.EmlFilterList().emplace_back(std::make_unique<TEmlFilterItem>(line));
            if (filter->Enabled() && filter->ConvertGroup()) contactsNeeded = true;
        }
        engine.WriteStatus("フィルタ - 読み込み完了", 0);
    }
    // Fetching the contacts needs an access token from the Google token store, which this build does not
    // have yet: the stage then ends as it does when no token can be had (no text, the run stops).
    if (contactsNeeded) return;
    ThreadDone = !Terminated();
}
