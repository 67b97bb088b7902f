#pragma once
// An engine over a settings file in a temp folder, with its events recorded, driven by a queue dispatcher.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/postlift_class.h"
#include "engine/recording_dispatcher.h"
#include "support/temp_folder.h"

namespace postlift::test {

struct StatusText {
    std::string text;
    int32_t hideSec;
    bool operator==(const StatusText&) const = default;
};

// The engine and its recorded events, for any test fixture.
class EngineHarness {
public:
    EngineHarness() { ResetEngine(); }
    ~EngineHarness() { StopEngine(); }
    EngineHarness(const EngineHarness&) = delete;
    EngineHarness& operator=(const EngineHarness&) = delete;

    std::filesystem::path IniPath() const { return m_folder / "postlift.ini"; }
    std::filesystem::path FilterPath() const { return m_folder / "postlift.flt"; }

    // A fresh engine on the same settings file, with recording handlers.
    void ResetEngine();
    // Cancels what runs and drains the dispatcher until both slots are empty, as an owner must before destroying.
    void StopEngine();
    // Drains the dispatcher until the preparation chain has ended.
    void RunPreparation();
    // Drains the dispatcher until both slots are empty.
    void RunUntilIdle();

    std::vector<std::string> StatusTexts();
    std::vector<StatusText> Statuses();
    int EndOfCancelCount() const { return m_endOfCancel; }

    TempFolder m_folder;
    RecordingDispatcher m_dispatcher;
    std::unique_ptr<TPostliftClass> m_engine;

private:
    std::mutex m_mutex;
    std::vector<StatusText> m_statuses;
    int m_endOfCancel = 0;
};

class EngineFixture : public ::testing::Test, public EngineHarness {};

}  // namespace postlift::test
