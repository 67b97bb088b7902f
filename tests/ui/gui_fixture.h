#pragma once
// A main window over a settings file in a temp folder, and ways to reach into it as a user would.

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/temp_folder.h"
#include "ui/debug_form.h"
#include "ui/file_list_model.h"
#include "ui/list_form.h"

namespace postlift::test {

inline constexpr int kGuiWaitMs = 30000;

class GuiHarness {
public:
    GuiHarness() = default;
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;
    ~GuiHarness() { CloseWindow(); }

    std::filesystem::path IniPath() const { return m_folder / "postlift.ini"; }

    // A new window on the settings file, as the program makes it.
    void OpenWindow(bool debugMode = false) {
        m_form = std::make_unique<ui::TListForm>(IniPath(), debugMode, m_debugForm);
    }
    void CloseWindow() {
        if (m_form) m_form->close();
        m_form.reset();
    }

    QAction* Action(const char* name) const { return m_form->findChild<QAction*>(name); }
    bool Enabled(const char* name) const { return Action(name)->isEnabled(); }

    // Acts on the next modal message box as soon as it is open.
    static void OnNextMessage(std::function<void(QMessageBox&)> act) {
        QTimer::singleShot(0, [act = std::move(act)]() mutable {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return OnNextMessage(std::move(act));
            act(*box);
        });
    }

    TempFolder m_folder;
    ui::TDebugForm m_debugForm;
    std::unique_ptr<ui::TListForm> m_form;
};

class GuiFixture : public ::testing::Test, public GuiHarness {};

}  // namespace postlift::test
