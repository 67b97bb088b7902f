#include "ui/list_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "auth/installation.h"
#include "common/format.h"
#include "common/text_utils.h"
#include "common/version.h"
#include "engine/contacts/filter_file.h"
#include "engine/core/provider.h"
#include "engine/core/upload_state.h"
#include "engine/upload_tally.h"
#include "net/tls_support.h"
#include "platform/ini_file.h"
#include "platform/program_location.h"
#include "platform/temp_dir.h"
#include "ui/debug_form.h"
#include "ui/file_list_model.h"
#include "ui/filter_setup_form.h"
#include "ui/form_helpers.h"
#include "ui/ftp_connect_form.h"
#include "ui/setup_form.h"
#include "ui/support_page.h"
#include "ui_list_form.h"

namespace postlift::ui {

using engine::StatusHide;

namespace {

constexpr std::array<int, FileListModel::kColumnCount> kColumnWidths = {0, 120, 100, 120, 160, 70, 80};
constexpr std::array<int, 4> kPanelWidths = {150, 80, 300, 50};
// Line height of the 11-pixel font the design widths were drawn for.
constexpr double kDesignLineHeight = 14.0;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// A row whose attempt is under way ("処理中", perhaps with its attempt number).
QString InProgressText() { return Translated("ListForm", "処理中"); }

// A bytes figure for the progress text: "18 MB", "2,345 KB".
QString Bytes(int64_t size) { return Text(FormatSize(true, true, false, size)); }

}  // namespace

TListForm::TListForm(const std::filesystem::path& iniFile, bool debugMode, TDebugForm& debugForm)
    : m_ui(std::make_unique<Ui::ListForm>()),
      m_debugForm(debugForm),
      m_iniFile(iniFile),
      m_debugMode(debugMode),
      m_engine(std::make_unique<TPostliftClass>(iniFile, m_dispatcher)) {
    m_ui->setupUi(this);
    setWindowTitle(QApplication::applicationName() + " - " + Text(GetFileVersionText()));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    m_ui->Menu_Debug->menuAction()->setVisible(m_debugMode);
    ConnectActions();
    CreateControls();
    ReadWindowSettings();
    ConnectEngine();
    (void)m_engine->LoadConfig();  // a settings file that cannot be read leaves the defaults
    m_ui->Act_ImapStart->setEnabled(m_model->rowCount() > 0);
    m_ui->Act_ImapStop->setEnabled(false);
    m_ui->Act_Reload->setEnabled(true);
}

TListForm::~TListForm() {
    // The rows refer to the engine's items: they go first.
    m_model->Clear();
}

// Entry 0 is the program itself, so the switch counts only as the first real argument: "/DEBUG" is
// accepted, "x /debug" is not.
bool TListForm::IsDebugMode(const QStringList& arguments) {
    return arguments.size() > 1 && arguments[1].compare("/debug", Qt::CaseInsensitive) == 0;
}

void TListForm::ConnectActions() {
    connect(m_ui->Act_Exit, &QAction::triggered, this, &QWidget::close);
    connect(m_ui->Act_ImapStart, &QAction::triggered, this, [this] { StartUpload(); });
    connect(m_ui->Act_ImapStop, &QAction::triggered, this, [this] { Stop(); });
    connect(m_ui->Act_Setup, &QAction::triggered, this, [this] { RunSetup(); });
    connect(m_ui->Act_FilterSetup, &QAction::triggered, this, [this] {
        (void)ShowFilterSetupDialog(engine::FilterFileNameFor(m_engine->IniFileName()), m_engine->Imap4Host(),
                                    m_engine->IniFileName(), this);
    });
    connect(m_ui->Act_Reload, &QAction::triggered, this, [this] { (void)Reload(); });
    connect(m_ui->Act_DebugForm, &QAction::triggered, this,
            [this] { m_debugForm.setVisible(!m_debugForm.isVisible()); });
    connect(m_ui->Act_DebugExecDir, &QAction::triggered, this, [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(Text(platform::GetExecutablePath().parent_path().string())));
    });
    connect(m_ui->Act_TempFolder, &QAction::triggered, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(Text(m_engine->TempDirectory()))); });
}

void TListForm::CreateControls() {
    m_model = new FileListModel(this);
    m_listView = m_ui->ListView1;
    m_listView->setModel(m_model);
    // Fixed row heights keep a list of 100,000 rows as quick as a short one.
    const QFontMetrics metrics(m_listView->font());
    m_listView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_listView->verticalHeader()->setDefaultSectionSize(std::max(metrics.height(), 16) + 6);
    // The start button is the window's default button: Enter (and the keypad's) starts the upload.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setObjectName(key == Qt::Key_Return ? "Shortcut_Return" : "Shortcut_Enter");
        connect(enter, &QShortcut::activated, this, [this] {
            if (m_ui->Act_ImapStart->isEnabled()) m_ui->Act_ImapStart->trigger();
        });
    }
    QHeaderView* header = m_listView->horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionResizeMode(FileListModel::kSubject, QHeaderView::Stretch);
    // The widths were drawn for an 11-pixel font: they grow with the desktop's, and the date always fits.
    const double scale = std::max(1.0, metrics.height() / kDesignLineHeight);
    for (int column = 1; column < FileListModel::kColumnCount; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        header->resizeSection(column, static_cast<int>(kColumnWidths[static_cast<std::size_t>(column)] * scale));
    }
    header->resizeSection(FileListModel::kDate,
                          std::max(header->sectionSize(FileListModel::kDate),
                                   metrics.horizontalAdvance("0000/00/00 00:00") + 2 * metrics.averageCharWidth()));

    // A button shows its action's caption and state and runs it.
    for (auto [button, action] :
         {std::pair{m_ui->Button_Reload, m_ui->Act_Reload}, std::pair{m_ui->Button_ImapStart, m_ui->Act_ImapStart},
          std::pair{m_ui->Button_ImapStop, m_ui->Act_ImapStop}}) {
        const auto sync = [button, action] {
            button->setText(action->text());
            button->setEnabled(action->isEnabled());
        };
        sync();
        connect(action, &QAction::changed, button, sync);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    }

    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        m_panels[i]->setMinimumWidth(kPanelWidths[i]);
        m_panels[i]->setAlignment(i < 2 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        // The status text takes the room left; the others keep their design width or grow with their text.
        statusBar()->addWidget(m_panels[i], i == 2 ? 1 : 0);
    }
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("ProgressBar1");
    m_progress->setRange(0, 1000);
    m_progress->setMinimumWidth(260);
    m_progress->hide();
    statusBar()->addPermanentWidget(m_progress);

    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName("StatusTimer1");
    m_statusTimer->setSingleShot(true);
    connect(m_statusTimer, &QTimer::timeout, this, [this] { m_panels[2]->clear(); });

    m_limitWait = new QTimer(this);
    m_limitWait->setObjectName("Timer_LimitWait");
    m_limitWait->setSingleShot(true);
    connect(m_limitWait, &QTimer::timeout, this, [this] { ResumeAfterServerLimit(); });
}

void TListForm::ConnectEngine() {
    auto& engine = *m_engine;
    engine.OnInfoEvent = [this](TPostliftClass&, const std::string& s, int32_t hideSec) {
        m_debugForm.AddLog(Text(s));
        if (const auto hide = StatusHide::FromSeconds(hideSec); hide.InStatusLine()) ShowStatus(Text(s), hide);
    };
    // The view lets go of the items before the engine frees them.
    engine.OnFileListClear = [this](TPostliftClass&) { m_model->Clear(); };
    engine.OnFileList = [this](TWorkerThread&, TEmlFileList& items) { DoFileList(items); };
    engine.OnFileData = [this](TWorkerThread&, TEmlFileItem& item) { DoFileData(item); };
    engine.OnFileUploadState = [this](TWorkerThread&, TEmlFileItem& item, int32_t state, int64_t done, int64_t) {
        DoFileUploadState(item, state, done);
    };
    engine.OnEndOfExecute = [this](TWorkerThread&, bool) {
        m_ui->Act_ImapStart->setEnabled(false);
        EnableAfterPass();
        WritePassSummary();
        WaitOutServerLimit();
    };
    engine.OnFtpConnectModal = [this](std::string& host, std::string& user, std::string& pass, int32_t& port,
                                      bool& passive, bool& cancel) {
        cancel = !ShowFtpConnectDialog(host, user, pass, port, passive, this);
    };
    engine.OnEndOfCancelThrad = [this](TWorkerThread&) {
        // A listing that failed hands over no list: no upload follows it.
        m_uploadAfterList = false;
        m_ui->Act_ImapStart->setEnabled(HasPendingItems() && !m_engine->EnabledUploadThread());
        EnableAfterPass();
    };
    // Reload and Stop follow the slots: a thread that has done its work may still be finishing (an FTP QUIT).
    engine.OnSlotsChanged = [this](TPostliftClass&) {
        m_ui->Act_ImapStop->setEnabled(PassRunning() || m_limitWait->isActive());
        UpdateReloadEnabled();
    };
}

void TListForm::EnableAfterPass() {
    // A list update frees the items: never while a pass still works on them.
    const bool running = PassRunning();
    // Stop also ends a wait for the server's limit.
    m_ui->Act_ImapStop->setEnabled(running || m_limitWait->isActive());
    m_ui->Act_Reload->setEnabled(!running);
    if (!m_engine->EnabledUploadThread()) EndProgress();
}

// The present geometry serves as the default, so a missing entry keeps its design value. geometry
// and setGeometry both leave out the window frame; mixing in a call that includes it would shift
// the window at each start.
void TListForm::ReadWindowSettings() {
    const platform::IniFile ini(m_iniFile);
    const QRect current = geometry();
    setGeometry(ini.ReadInteger("Position", "Left", current.left()), ini.ReadInteger("Position", "Top", current.top()),
                ini.ReadInteger("Position", "Width", current.width()),
                ini.ReadInteger("Position", "Height", current.height()));
    m_ui->Act_ReloadAtStartup->setChecked(ini.ReadBool("Startup", "Reload", false));
}

// The writes are chained: the first that fails ends the chain, and closing goes on regardless.
void TListForm::WriteWindowSettings() {
    platform::IniFile ini(m_iniFile);
    const QRect current = geometry();
    (void)(ini.WriteInteger("Position", "Left", current.left()) && ini.WriteInteger("Position", "Top", current.top()) &&
           ini.WriteInteger("Position", "Width", current.width()) &&
           ini.WriteInteger("Position", "Height", current.height()) &&
           ini.WriteBool("Startup", "Reload", m_ui->Act_ReloadAtStartup->isChecked()));
}

void TListForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events come again when a hidden window returns; the start-up steps below run once.
    if (m_shownOnce) return;
    m_shownOnce = true;
    // After the window is on the screen: the TLS message box is centred over it.
    QTimer::singleShot(0, this, [this] {
        SnapCursorToDefaultButton(this);
        CheckTlsAtStart();
    });
}

void TListForm::CheckTlsAtStart() {
    if (TlsLibrariesPresent()) {
        if (m_debugMode) m_debugForm.show();
        UpdateReloadEnabled();
        if (m_ui->Act_ReloadAtStartup->isChecked() && m_ui->Act_Reload->isEnabled()) m_ui->Act_Reload->trigger();
        return;
    }
    m_ui->Act_Reload->setEnabled(false);
    const auto answer =
        ShowMessageCentered(Translated("ListForm",
                                       "実行に必要なライブラリ(OpenSSL (libssl) "
                                       "と信頼済み証明書)が見つかりません\nサポートサイトと実行フォルダを開きますか?"),
                            QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, this);
    if (answer != QMessageBox::Yes) return;
    QDesktopServices::openUrl(
        SupportPage(auth::LoadInstallation().supportUrl, BuiltSupportPage(), platform::ThisProgram()));
    QDesktopServices::openUrl(QUrl::fromLocalFile(Text(platform::GetExecutablePath().parent_path().string())));
}

void TListForm::closeEvent(QCloseEvent* event) {
    if (m_engine->Cancel(ThreadSelection::Both)) {
        // The engine may go only once its workers have ended; the window keeps drawing meanwhile.
        const BusyCursor busy;
        ShowStatus(Translated("ListForm", "処理を中断しています..."), StatusHide::UntilNext());
        m_dispatcher.RunUntil([this] { return !m_engine->EnabledListThread() && !m_engine->EnabledUploadThread(); });
    }
    WriteWindowSettings();
    m_debugForm.close();
    event->accept();
}

QString TListForm::PanelText(int panel) const { return m_panels[static_cast<std::size_t>(panel)]->text(); }

bool TListForm::HasPendingItems() const {
    const auto& items = m_engine->EmlFileList();
    return !items.empty() &&
           std::all_of(items.begin(), items.end(), [](const auto& item) { return item->Standby(); }) &&
           std::any_of(items.begin(), items.end(), [](const auto& item) { return !item->UploadDone(); });
}

void TListForm::ShowStatus(const QString& text, StatusHide hide) {
    m_statusTimer->stop();
    m_panels[2]->setText(text);
    m_panels[2]->repaint();
    if (hide.ClearAfter().count() > 0) m_statusTimer->start(hide.ClearAfter());
}

void TListForm::UpdateReloadEnabled() {
    const THostData host = m_engine->Imap4Host();
    m_ui->Act_Reload->setEnabled(!PassRunning() && !Trim(host.Host).empty() && !Trim(host.User).empty());
}

bool TListForm::PassRunning() const { return m_engine->EnabledListThread() || m_engine->EnabledUploadThread(); }

void TListForm::RunSetup() {
    if (!ShowSetupDialog(*m_engine, this)) return;
    if (!m_engine->SaveConfig(false)) {
        ShowMessageCentered(
            Translated("ListForm", "設定を保存できませんでした\n(%1)").arg(Text(m_engine->IniFileName().string())),
            QMessageBox::Critical, QMessageBox::Ok, this);
    }
    UpdateReloadEnabled();
    if (m_ui->Act_Reload->isEnabled()) {
        m_ui->Act_Reload->trigger();
        return;
    }
    // A pass still running keeps its rows; it was started with the settings it had.
    if (PassRunning()) return;
    m_ui->Act_ImapStart->setEnabled(false);
    m_model->Clear();
}

void TListForm::SetCounts(int64_t done, int64_t total) {
    QString text;
    if (total > 0 && done <= 0) text = Translated("ListForm", "%1 アイテム").arg(Text(FormatCount(total)));
    if (total > 0 && done > 0) {
        text = Translated("ListForm", "%1/%2 アイテム").arg(Text(FormatCount(done)), Text(FormatCount(total)));
    }
    m_panels[0]->setText(text);
}

void TListForm::DoFileList(TEmlFileList& items) {
    m_panels[3]->setText(Text(m_engine->DataPlace()));
    SetCounts(0, static_cast<int64_t>(items.size()));
    m_model->Reset(items);
    int64_t total = 0;
    for (const auto& item : items) total += item->Size();
    QString size = total > 0 ? Text(FormatSize(true, false, false, total)) : QString();
    // Gmail takes about 500 MB of uploads a day: more than a day's worth says how many days it takes.
    const auto& preset = engine::PresetOf(m_engine->Provider());
    const auto days = engine::UploadDays(static_cast<uint64_t>(total), preset);
    if (days > 1) size += Translated("ListForm", " (%1日)").arg(days);
    m_panels[1]->setText(size);
    m_panels[1]->setToolTip(
        days > 1 ? Translated("ListForm", "%1 は1日に約500 MBまで受け付けます").arg(Text(std::string(preset.name)))
                 : QString());
    const bool empty = items.empty();
    // Offered again once the listing thread has left its slot.
    m_ui->Act_Reload->setEnabled(false);
    m_ui->Act_ImapStart->setEnabled(!empty);
    m_ui->Act_ImapStop->setEnabled(!empty);
    // The upload takes each item as soon as the listing has it ready.
    if (!m_uploadAfterList || empty) {
        m_uploadAfterList = false;
        return;
    }
    // Posted: the engine is still handing the list over. A stop meanwhile takes the upload back.
    QTimer::singleShot(0, this, [this] {
        if (std::exchange(m_uploadAfterList, false)) StartUpload();
    });
}

void TListForm::DoFileData(TEmlFileItem& item) {
    const int row = m_model->RowOf(item);
    if (row < 0) return;
    m_model->RefreshRow(row);
    if (row != m_model->rowCount() - 1) return;
    // The listing is done; while the upload runs, the list stays as it is. Reload comes back once the listing
    // thread has left its slot.
    m_ui->Act_ImapStop->setEnabled(m_engine->EnabledUploadThread());
}

void TListForm::DoFileUploadState(TEmlFileItem& item, int32_t stateIndex, int64_t doneSize) {
    const int row = m_model->RowOf(item);
    if (row < 0) return;
    QString text = "---";
    using postlift::engine::UploadState;
    switch (static_cast<UploadState>(stateIndex)) {
        case UploadState::MailboxMissing:
            text = Translated("ListForm", "ラベル不明");
            break;
        case UploadState::AttemptFailed:
            text = Translated("ListForm", "失敗");
            break;
        case UploadState::AttemptBegins:
            text = InProgressText();
            if (item.RetryCount() > 0) text += QString("[%1]").arg(item.RetryCount());
            m_listView->selectRow(row);
            m_listView->scrollTo(m_model->index(row, 0));
            ShowProgress(doneSize);
            break;
        case UploadState::Uploaded: {
            text = Translated("ListForm", "完了");
            const auto& items = m_engine->EmlFileList();
            const auto done = std::count_if(items.begin(), items.end(), [](const auto& i) { return i->UploadDone(); });
            SetCounts(done, static_cast<int64_t>(items.size()));
            m_finishedBytes += item.Size();
            ShowProgress(0);
            break;
        }
        default:
            break;
    }
    m_model->SetStateText(row, text);
}

bool TListForm::Reload() {
    m_limitWait->stop();
    m_uploadAfterList = false;
    m_ui->Act_Reload->setEnabled(false);
    m_ui->Act_ImapStop->setEnabled(true);
    for (const std::size_t panel : {3U, 0U, 1U}) m_panels[panel]->clear();
    m_model->Clear();
    if (m_engine->Execute_FileList()) return true;
    EnableAfterPass();
    return false;
}

void TListForm::StartUpload() {
    m_limitWait->stop();
    m_ui->Act_Reload->setEnabled(false);
    m_ui->Act_ImapStart->setEnabled(false);
    m_ui->Act_ImapStop->setEnabled(true);
    if (!m_engine->Execute_FileUpload()) {
        EnableAfterPass();
        return;
    }
    BeginProgress();
}

void TListForm::Stop() {
    m_uploadAfterList = false;
    if (m_limitWait->isActive()) {
        m_limitWait->stop();
        EnableAfterPass();
        ShowStatus(Translated("ListForm", "アップロードの再開を取りやめました"),
                   StatusHide::After(std::chrono::seconds(5)));
        return;
    }
    if (m_engine->EnabledUploadThread()) {
        m_engine->Cancel(ThreadSelection::Upload);
        m_ui->Act_ImapStop->setEnabled(m_engine->EnabledUploadThread());
        ShowStatus(Translated("ListForm", "アップロード処理を中断しています..."), StatusHide::UntilNext());
    } else if (m_engine->EnabledListThread()) {
        m_engine->Cancel(ThreadSelection::Preparation);
        m_ui->Act_ImapStop->setEnabled(false);
        ShowStatus(Translated("ListForm", "一覧取得処理を中断しています..."), StatusHide::UntilNext());
    }
}

void TListForm::WritePassSummary() {
    const engine::UploadTally tally = engine::TallyUpload(*m_engine);
    m_debugForm.AddLog(
        Translated("ListForm", "アップロード結果 - 完了 %1件, サーバーにあり %2件, 失敗 %3件, 未処理 %4件")
            .arg(Text(FormatCount(tally.uploaded)), Text(FormatCount(tally.alreadyThere)),
                 Text(FormatCount(static_cast<int64_t>(tally.skipped.size()))), Text(FormatCount(tally.notReached))));
    for (const auto& failed : tally.skipped) {
        m_debugForm.AddLog(
            Translated("ListForm", "アップロード結果 - 失敗 \"%1\" %2").arg(Text(failed.name), Text(failed.reason)));
    }
    // The upload thread has ended: its refusals can be read now.
    for (const auto& item : m_engine->EmlFileList()) {
        if (item->UploadDone() || item->Refusal().empty()) continue;
        if (const int row = m_model->RowOf(*item); row >= 0) m_model->SetReason(row, Text(item->Refusal()));
    }
}

void TListForm::WaitOutServerLimit() {
    const int32_t wait = m_engine->LimitWait();
    if (wait <= 0 || m_engine->LastServerLimit().empty()) return;
    m_limitWait->start(std::chrono::seconds(wait));
    EnableAfterPass();
    const QString text = Translated("ListForm", "%1 にアップロードを再開します")
                             .arg(QTime::currentTime().addSecs(wait).toString("H:mm"));
    m_debugForm.AddLog(text);
    ShowStatus(text, StatusHide::UntilNext());
}

void TListForm::ResumeAfterServerLimit() {
    // The listing starts from the progress files as they now stand, as a new pass after a stop would.
    m_uploadAfterList = Reload();
}

// Measures what this pass has to send: with 10 items of which 4 are uploaded, the bar covers the
// other 6. The sums and the start time must be set before ShowProgress, which computes from them.
void TListForm::BeginProgress() {
    m_passBytes = 0;
    m_finishedBytes = 0;
    for (const auto& item : m_engine->EmlFileList()) {
        if (!item->UploadDone()) m_passBytes += item->Size();
    }
    // A steady clock, so setting the system time during an upload does not upset the rate.
    m_passStart = std::chrono::steady_clock::now();
    ShowProgress(0);
    m_progress->show();
}

void TListForm::ShowProgress(int64_t itemDoneSize) {
    if (m_passBytes <= 0) return;
    const int64_t done = std::min(m_finishedBytes + itemDoneSize, m_passBytes);
    m_progress->setValue(static_cast<int>(done * 1000 / m_passBytes));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_passStart).count();
    QString text = QString("%1 / %2").arg(Bytes(done), Bytes(m_passBytes));
    if (done > 0 && seconds >= 1) {
        const double rate = static_cast<double>(done) / seconds;
        const auto left = static_cast<int64_t>(static_cast<double>(m_passBytes - done) / rate);
        text += Translated("ListForm", "  %1/s  残り %2:%3")
                    .arg(Bytes(static_cast<int64_t>(rate)))
                    .arg(left / 60)
                    .arg(left % 60, 2, 10, QChar('0'));
    }
    m_progress->setFormat(text);
}

void TListForm::EndProgress() {
    m_progress->hide();
    // Attempts the pass's end cut short: their items wait for the next pass.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->data(m_model->index(row, FileListModel::kState), Qt::DisplayRole)
                .toString()
                .startsWith(InProgressText())) {
            m_model->SetStateText(row, "---");
        }
    }
}

}  // namespace postlift::ui
