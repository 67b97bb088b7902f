#pragma once
// A main window over a settings file in a temp folder, and ways to reach into it as a user would.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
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

    // Acts on the next modal dialog of type Dialog as soon as it is open; a test failure when none opens in time.
    template <typename Dialog>
    static void OnNextModal(std::function<void(Dialog&)> act, QDeadlineTimer deadline = QDeadlineTimer(kGuiWaitMs)) {
        constexpr int kPollMs = 10;
        QTimer::singleShot(kPollMs, [act = std::move(act), deadline]() mutable {
            auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr) return act(*dialog);
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "no such dialog opened";
                return;
            }
            OnNextModal<Dialog>(std::move(act), deadline);
        });
    }
    static void OnNextMessage(std::function<void(QMessageBox&)> act) { OnNextModal<QMessageBox>(std::move(act)); }

    // With POSTLIFT_SCREENSHOT_DIR set (make screenshots): a picture of window under name there.
    static void Screenshot(QWidget& window, const char* name) {
        const QByteArray folder = qgetenv("POSTLIFT_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QCoreApplication::processEvents();
        window.grab().save(QString::fromUtf8(folder) + "/" + name);
    }

    TempFolder m_folder;
    ui::TDebugForm m_debugForm;
    std::unique_ptr<ui::TListForm> m_form;
};

class GuiFixture : public ::testing::Test, public GuiHarness {};

}  // namespace postlift::test
