#pragma once
// The main window: the listed mail files with their state, the listing and upload passes started and stopped,
// the settings, the window's place in the settings file.

#include <QMainWindow>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>

#include "engine/postlift_class.h"
#include "ui/qt_dispatcher.h"

class QLabel;
class QProgressBar;
class QTableView;
class QTimer;

namespace Ui {
class ListForm;
}

namespace postlift::ui {

class FileListModel;
class TDebugForm;

class TListForm final : public QMainWindow {
public:
    // iniFile: the settings file shared with the engine. debugForm: the status history window, which outlives this.
    TListForm(const std::filesystem::path& iniFile, bool debugMode, TDebugForm& debugForm);
    // Frees the rows, then the engine; closing has let its workers end.
    ~TListForm() override;

    // Whether the program's arguments ask for debug mode: the first one is "/debug", letter case ignored.
    [[nodiscard]] static bool IsDebugMode(const QStringList& arguments);

    [[nodiscard]] TPostliftClass& Engine() { return *m_engine; }
    [[nodiscard]] FileListModel& Model() { return *m_model; }
    // The status bar's four panels: counts, total size, status text, where the files come from.
    [[nodiscard]] QString PanelText(int panel) const;
    // Every item ready, and one of them not uploaded.
    [[nodiscard]] bool HasPendingItems() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectActions();
    // What the form file cannot hold: the list's model and column widths, the buttons bound to their actions,
    // the status panels, the progress bar and the status timer.
    void CreateControls();
    void ConnectEngine();
    void ReadWindowSettings();
    void WriteWindowSettings();
    void CheckTlsAtStart();

    void ShowStatus(const QString& text, postlift::engine::StatusHide hide);
    // Reload needs a host and an account, and no pass running: a list update frees the items a pass works on.
    void UpdateReloadEnabled();
    [[nodiscard]] bool PassRunning() const;
    // The settings dialog; confirmed settings are saved and, when they allow it, the list is updated.
    void RunSetup();
    void SetCounts(int64_t done, int64_t total);
    void EnableAfterPass();

    void DoFileList(TEmlFileList& items);
    void DoFileData(TEmlFileItem& item);
    void DoFileUploadState(TEmlFileItem& item, int32_t stateIndex, int64_t doneSize);

    // A list update; false when the engine refused to start it.
    bool Reload();
    void StartUpload();
    void Stop();
    // The pass's outcome in the status history: the counts, then each failed file with its reason.
    void WritePassSummary();
    // After a pass the server's limit ended: with a wait set, a list update and an upload when it is over.
    void WaitOutServerLimit();
    void ResumeAfterServerLimit();

    // The bytes of the upload pass, right of the panels: share done, rate and time left.
    void BeginProgress();
    void ShowProgress(int64_t itemDoneSize);
    void EndProgress();

    std::unique_ptr<Ui::ListForm> m_ui;
    TDebugForm& m_debugForm;
    const std::filesystem::path m_iniFile;
    const bool m_debugMode;
    bool m_shownOnce = false;

    // Declared before the engine, which raises its events through it and must go first.
    QtDispatcher m_dispatcher;
    std::unique_ptr<TPostliftClass> m_engine;

    FileListModel* m_model = nullptr;
    QTableView* m_listView = nullptr;
    std::array<QLabel*, 4> m_panels{};
    QTimer* m_statusTimer = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_limitWait = nullptr;
    // The list update under way was started by the end of that wait: the upload follows it.
    bool m_uploadAfterList = false;

    int64_t m_passBytes = 0;
    int64_t m_finishedBytes = 0;
    std::chrono::steady_clock::time_point m_passStart;
};

}  // namespace postlift::ui
