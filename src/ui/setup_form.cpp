/*
 * Runs the settings dialog: LoadFrom copies the engine's settings into the widgets, and SaveTo
 * writes them back once the user has accepted. In between, the widgets hold the state, and their
 * signals re-apply the enabling rules, drop mailbox names that belong to old IMAP fields and start
 * the connection test, the label popups and the browsers. The look-up of a stored authorization
 * runs in the background, and its answer counts only while the same service is chosen.
 * AuthorizeAccount does not wait for acceptance: it writes a new authorization to the settings
 * file at once.
 */
#include "ui/setup_form.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>

#include "auth/installation.h"
#include "auth/token_store.h"
#include "common/text_utils.h"
#include "common/version.h"
#include "crypto/scoped_cleanse.h"
#include "engine/core/provider.h"
#include "engine/postlift_class.h"
#include "engine/settings_keys.h"
#include "net/tls_support.h"
#include "ui/background_task.h"
#include "ui/oauth2_form.h"
#include "ui/select_ftp_dir_form.h"
#include "ui_setup_form.h"

namespace postlift::ui {

using engine::StatusHide;
namespace {

// Each number marks a group of controls that ApplyEnablingRules switches on or off together, so it
// has to match the tags the form's controls carry.
constexpr int kTagFtp = 21;
constexpr int kTagFolder = 22;
constexpr int kTagBackupFolder = 33;
constexpr int kTagContactMax = 55;
constexpr int kTagiMode = 66;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string Utf8(const QString& text) { return text.toStdString(); }

// The version tab, line by line; "$VERSION$" stands for the program's version.
QString VersionText() {
    // The placeholder is replaced only after the translation and the TLS version are joined, so a
    // translated text has to keep "$VERSION$" and to end where the library version follows.
    const std::string text =
        Utf8(Translated("SetupForm",
                        "\n▼ Postlift version $VERSION$\n\n▼ 免責\n"
                        "このアプリケーションを利用して受けたいかなる損害も作者は負いません\n\n▼ 使用ライブラリ\n"
                        "実行には、OpenSSL のライブラリ (libssl と libcrypto) が必要です\n"
                        "   ※この環境の OpenSSL: ")) +
        TlsLibraryVersion();
    return Text(ReplaceString(text, "$VERSION$", GetFileVersionText(), false, false));
}

// A server's connection data from its four fields; a port that is not one gives the port key's default.
THostData HostFromFields(const QLineEdit* host, const QLineEdit* port, const QLineEdit* user, const QLineEdit* pass,
                         const engine::SettingsKey& portKey) {
    // StartTls and Enabled are not filled here: ImapHostFromFields adds the first for the IMAP
    // server, and SaveTo carries the second over from the engine.
    THostData data;
    data.Host = Utf8(host->text());
    data.Port = portKey.Accepted(PortOf(port, portKey.defaultNumber));
    data.User = Utf8(user->text());
    data.Pass = Utf8(pass->text());
    return data;
}

// Drops the time of day, so that SaveTo can compare a stored moment with the picker's day.
QDate DateOf(TDateTime value) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    DecodeDateTime(value, year, month, day, hour, minute, second, millisecond);
    return {year, month, day};
}

// The radio buttons of a group box, in their order, as one choice by index.
QButtonGroup* MakeChoice(QWidget* groupBox) {
    // The group box owns the group, and FilePlaceChoice, BackupChoice and LoadFrom find it again
    // as its child; there is no member for it.
    auto* group = new QButtonGroup(groupBox);
    int index = 0;
    // Ids count from 0 in the order of the box's children. They are also the values stored as
    // DataPlaceType and BackupType, so a reordered radio button changes what a saved setting
    // means.
    for (auto* radio : groupBox->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        group->addButton(radio, index++);
    }
    return group;
}

}  // namespace

TSetupForm::TSetupForm(std::filesystem::path iniFile, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::SetupForm>()),
      m_iniFile(std::move(iniFile)),
      m_tlsPresent(TlsLibrariesPresent()) {
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_ui->PageControl1->setCurrentIndex(0);
    MakePortField(m_ui->LabeledEdit_ImapPort);
    MakePortField(m_ui->LabeledEdit_FtpPort);
    // The services, in the order of their codes; a chosen one fills where its server is.
    const auto& providers = engine::SettingsKeyOf("Imap4", "Provider").range;
    // Elsewhere the item's index is taken as the service's code, which holds only while the range
    // starts at 0 and no code is left out here.
    for (int32_t code = providers.min; code <= providers.max; ++code) {
        const auto& preset = engine::PresetOf(code);
        m_ui->ComboBox_Provider->addItem(preset.host.empty() ? Translated("SetupForm", "その他のサーバー")
                                                             : Text(std::string(preset.name)));
    }
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so LoadFrom
    // can select the stored service without the preset overwriting the stored host and port. A
    // preset with no host leaves the fields as typed.
    connect(m_ui->ComboBox_Provider, &QComboBox::activated, this, [this](int code) {
        const auto& preset = engine::PresetOf(code);
        if (preset.host.empty()) return;
        m_ui->LabeledEdit_ImapHost->setText(Text(std::string(preset.host)));
        m_ui->LabeledEdit_ImapPort->setText(QString::number(preset.port));
        m_ui->CheckBox_ImapStartTls->setChecked(false);
    });
    // Connected after the items are in: the first item added to an empty box moves the index from
    // -1 to 0, which would start a token look-up too early. Unlike activated, this signal also
    // follows a change made by LoadFrom.
    connect(m_ui->ComboBox_Provider, &QComboBox::currentIndexChanged, this, [this] { ApplyProviderRule(); });
    const auto& retries = engine::SettingsKeyOf("EmlSend", "RetryCount").range;
    m_ui->LabeledEdit_RetryCount->setRange(retries.min, retries.max);
    for (QPushButton* button : {m_ui->Button1, m_ui->Button2, m_ui->Button3}) button->setEnabled(m_tlsPresent);
    m_ui->Memo1->setPlainText(VersionText());

    m_statusTimer = new QTimer(this);
    m_statusTimer->setObjectName("Timer1");
    m_statusTimer->setSingleShot(true);
    m_labelMenu = new QMenu(this);
    m_labelMenu->setObjectName("PopupMenu_Label");
    // Needs m_statusTimer, whose timeout it connects, so it comes after the timer is made.
    ConnectControls();
    StartTokenCheck();
}

TSetupForm::~TSetupForm() = default;

void TSetupForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SnapCursorToDefaultButton(this);
}

void TSetupForm::ConnectControls() {
    connect(m_ui->Button_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Both groups have to exist before FilePlaceChoice or BackupChoice is called, since those use
    // the group they find without a null check.
    auto* filePlace = MakeChoice(m_ui->RadioGroup_FilePlace);
    auto* backup = MakeChoice(m_ui->RadioGroup_Backup);
    // The idClicked and clicked signals report only the user's clicks, not setChecked, which is
    // why LoadFrom applies the enabling rules itself at its end.
    connect(filePlace, &QButtonGroup::idClicked, this, [this] { ApplyEnablingRules(); });
    connect(backup, &QButtonGroup::idClicked, this, [this] { ApplyEnablingRules(); });
    for (QCheckBox* box : {m_ui->CheckBox_GmailContact, m_ui->CheckBox_iModeMail}) {
        connect(box, &QCheckBox::clicked, this, [this] { ApplyEnablingRules(); });
    }
    for (QLineEdit* field : {m_ui->LabeledEdit_ImapHost, m_ui->LabeledEdit_ImapPort, m_ui->LabeledEdit_ImapUser,
                             m_ui->LabeledEdit_ImapPass}) {
        // The textChanged signal also follows setText, so a preset filled in by the service box
        // drops the cached mailbox names just as typing does.
        connect(field, &QLineEdit::textChanged, this, [this] { ApplyImapFieldRule(); });
    }
    connect(m_statusTimer, &QTimer::timeout, this, [this] { ShowTestStatus(QString(), StatusHide::UntilNext()); });
    connect(m_ui->Button1, &QPushButton::clicked, this, [this] { TestConnection(); });
    connect(m_ui->Button2, &QPushButton::clicked, this,
            [this] { ShowLabelPopup(m_ui->Button2, m_ui->LabeledEdit_LabelRcv); });
    connect(m_ui->Button3, &QPushButton::clicked, this,
            [this] { ShowLabelPopup(m_ui->Button3, m_ui->LabeledEdit_LabelSnd); });
    connect(m_ui->Button4, &QPushButton::clicked, this, [this] {
        BrowseFolder(m_ui->LabeledEdit_FileDirectory,
                     Translated("SetupForm", "Eml/Vmgファイルのフォルダを選択して下さい"));
    });
    connect(m_ui->Button5, &QPushButton::clicked, this, [this] {
        BrowseFolder(m_ui->LabeledEdit_BackupDirectory,
                     Translated("SetupForm", "バックアップ先フォルダを選択して下さい"));
    });
    connect(m_ui->Button8, &QPushButton::clicked, this, [this] {
        std::string directory = Utf8(m_ui->LabeledEdit_FtpDirectory->text());
        // The directory goes in as the starting point and comes back as the chosen one; the field
        // is left alone when the browser answers false.
        if (ShowSelectFtpDirDialog(this, FtpHostFromFields(), m_ui->CheckBox_FtpPassive->isChecked(), directory)) {
            m_ui->LabeledEdit_FtpDirectory->setText(Text(directory));
        }
    });
    connect(m_ui->Button10, &QPushButton::clicked, this, [this] { AuthorizeAccount(); });
}

// Gives -1 while no button of the box is checked; SaveTo turns that into 0.
int TSetupForm::FilePlaceChoice() const { return m_ui->RadioGroup_FilePlace->findChild<QButtonGroup*>()->checkedId(); }

int TSetupForm::BackupChoice() const { return m_ui->RadioGroup_Backup->findChild<QButtonGroup*>()->checkedId(); }

// Place 0 leaves only the folder controls on, place 1 only the FTP controls, and another value,
// such as 2, leaves both on. The backup folder is on for choices 1 and 2 alone.
void TSetupForm::ApplyEnablingRules() {
    const int place = FilePlaceChoice();
    const int backup = BackupChoice();
    EnableControlsByTag(this, kTagFtp, place != 0);
    EnableControlsByTag(this, kTagFolder, place != 1);
    EnableControlsByTag(this, kTagBackupFolder, backup == 1 || backup == 2);
    EnableControlsByTag(this, kTagContactMax, m_ui->CheckBox_GmailContact->isChecked());
    EnableControlsByTag(this, kTagiMode, m_ui->CheckBox_iModeMail->isChecked());
}

// The new version number disowns a test under way: one started at version 3 that ends at version 4
// finds the numbers different in RunImapCheck and leaves the cache empty.
void TSetupForm::ApplyImapFieldRule() {
    m_folderList.clear();
    ++m_imapFieldsVersion;
    UpdateTestButton();
}

// A set m_testCursor doubles as the sign that a test is running, which keeps Button1 off until the
// test ends. The password is not required, because a stored authorization can stand in for it.
void TSetupForm::UpdateTestButton() {
    // Not trimmed: a host of blanks is still something to try.
    m_ui->Button1->setEnabled(m_tlsPresent && !m_testCursor && !m_ui->LabeledEdit_ImapHost->text().isEmpty() &&
                              !m_ui->LabeledEdit_ImapPort->text().isEmpty() &&
                              !m_ui->LabeledEdit_ImapUser->text().isEmpty());
}

void TSetupForm::SetAccountFieldsEnabled(bool enabled) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_ui->LabeledEdit_ImapPass, m_ui->LabeledEdit_ImapUser, m_ui->Button10,
                                         m_ui->LabeledEdit_ImapPass_Caption, m_ui->LabeledEdit_ImapUser_Caption}) {
        control->setEnabled(enabled);
    }
}

auth::SignInService TSetupForm::ChosenSignInService() const {
    return auth::SignInServiceOf(m_ui->ComboBox_Provider->currentIndex());
}

// A new look-up starts only when the service differs from the one last asked about, so moving
// between providers that share a service keeps the answer already received.
void TSetupForm::ApplyProviderRule() {
    const auto service = ChosenSignInService();
    m_ui->Button10->setText(service == auth::SignInService::Microsoft ? Translated("SetupForm", "Microsoft OAuth2 認証")
                                                                      : Translated("SetupForm", "Google OAuth2 認証"));
    if (service != m_checkedService) StartTokenCheck();
}

void TSetupForm::StartTokenCheck() {
    // A stored authorization of the chosen service makes the account fields moot. Asking the service may take up to
    // its time-out: the answer is applied whenever it comes, the dialog shown or not, unless another service has
    // been chosen meanwhile.
    m_checkedService = ChosenSignInService();
    // Lowered before the look-up starts, so that WaitForTokenCheck does not take the answer for an
    // earlier service as this one's.
    m_tokenCheckDone = false;
    // The first function runs in the background and captures copies instead of the dialog, which
    // may be gone before the service answers. The second one touches the widgets and therefore
    // belongs to the GUI thread.
    RunInBackground<bool>(
        this,
        [iniFile = m_iniFile, service = m_checkedService] {
            std::string token;
            const bool valid = service == auth::SignInService::Microsoft ? LoadMicrosoftAccessToken(iniFile, token)
                                                                         : LoadGmailAccessToken(iniFile, token);
            // Placed after the load, because filling the string can move its buffer. Only the yes
            // or no leaves this function; the token itself is wiped at its end.
            const crypto::ScopedCleanse wipe(token.data(), token.size());
            return valid;
        },
        [this, service = m_checkedService](bool valid) {
            // After a switch from Google to Microsoft, a late answer for Google ends here and
            // cannot enable or disable fields for the wrong service.
            if (service != m_checkedService) return;
            m_tokenCheckDone = true;
            SetAccountFieldsEnabled(!valid);
            // The QPointer is null again once the loop in WaitForTokenCheck is gone, so an answer
            // after the limit just updates the fields.
            if (m_tokenWait) m_tokenWait->quit();
        });
}

// Runs a local event loop that ends with whichever comes first, the answer or the limit. The
// answer is delivered through events, so blocking the thread instead would keep it from arriving.
void TSetupForm::WaitForTokenCheck(std::chrono::milliseconds limit) {
    if (m_tokenCheckDone) return;
    const BusyCursor busy;
    QEventLoop wait;
    m_tokenWait = &wait;
    // With the loop as its context, the timer's call is dropped if the answer ends the wait first
    // and the loop is destroyed.
    QTimer::singleShot(limit, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void TSetupForm::LoadFrom(const TPostliftClass& engine) {
    const THostData imap = engine.Imap4Host();
    // The constructor's look-up was for the first item. If the stored provider belongs to another
    // service, this change starts a second look-up, and the first one's answer is ignored.
    m_ui->ComboBox_Provider->setCurrentIndex(engine.Provider());
    m_ui->LabeledEdit_ImapHost->setText(Text(imap.Host));
    m_ui->LabeledEdit_ImapPort->setText(QString::number(imap.Port));
    m_ui->CheckBox_ImapStartTls->setChecked(imap.StartTls);
    m_ui->LabeledEdit_ImapUser->setText(Text(imap.User));
    m_ui->LabeledEdit_ImapPass->setText(Text(imap.Pass));
    m_ui->LabeledEdit_LabelRcv->setText(Text(engine.LabelRcv()));
    m_ui->LabeledEdit_LabelSnd->setText(Text(engine.LabelSnd()));
    m_ui->LabeledEdit_RetryCount->setValue(engine.RetryCount());
    m_ui->CheckBox_LimitWait->setChecked(engine.LimitWait() > 0);
    m_loadedLimitWait = engine.LimitWait();
    m_ui->CheckBox_GmailContact->setChecked(engine.GmailContactUse());
    m_ui->LabeledEdit7->setValue(engine.GmailContactMax());
    // The group gives null for a stored value that has no button, and the selection then stays as
    // it was.
    if (auto* choice = m_ui->RadioGroup_FilePlace->findChild<QButtonGroup*>()->button(engine.DataPlaceType())) {
        choice->setChecked(true);
    }
    m_ui->CheckBox_EmlSkipFile->setChecked(engine.IncludeSkipFile());
    m_ui->LabeledEdit_FileDirectory->setText(Text(engine.DataFolder()));
    const THostData ftp = engine.FtpHost();
    m_ui->LabeledEdit_FtpHost->setText(Text(ftp.Host));
    m_ui->LabeledEdit_FtpPort->setText(QString::number(ftp.Port));
    m_ui->CheckBox_FtpPassive->setChecked(engine.FtpPassive());
    m_ui->LabeledEdit_FtpUser->setText(Text(ftp.User));
    m_ui->LabeledEdit_FtpPass->setText(Text(ftp.Pass));
    m_ui->LabeledEdit_FtpDirectory->setText(Text(engine.FtpDirectory()));
    if (auto* choice = m_ui->RadioGroup_Backup->findChild<QButtonGroup*>()->button(engine.BackupType())) {
        choice->setChecked(true);
    }
    m_ui->LabeledEdit_BackupDirectory->setText(Text(engine.BackupFolder()));
    m_ui->CheckBox_iModeMail->setChecked(engine.iModeConv());
    m_ui->LabeledEdit_iModeAddress->setText(Text(engine.iModeAddress()));
    m_loadedDate = engine.iModeDate();
    m_ui->DateTimePicker_iModeDate->setDate(DateOf(m_loadedDate));
    m_loadedUser = imap.User;
    // Called outright, because setText emits nothing when the text stays the same: with a host and
    // user that are blank in the settings too, Button1 would otherwise never get its first state.
    ApplyImapFieldRule();
    ApplyEnablingRules();
}

void TSetupForm::SaveTo(TPostliftClass& engine) const {
    // The contact feeds were authorized for the old account.
    if (Utf8(m_ui->LabeledEdit_ImapUser->text()) != m_loadedUser) engine.SetToken("");
    THostData imap = ImapHostFromFields();
    // HostFromFields does not set Enabled, so the engine's own value is carried over here, and
    // likewise for FTP below; otherwise saving would reset it.
    imap.Enabled = engine.Imap4Host().Enabled;
    engine.SetImap4Host(imap);
    engine.SetProvider(m_ui->ComboBox_Provider->currentIndex());
    engine.SetLabelRcv(Utf8(m_ui->LabeledEdit_LabelRcv->text()));
    engine.SetLabelSnd(Utf8(m_ui->LabeledEdit_LabelSnd->text()));
    engine.SetRetryCount(m_ui->LabeledEdit_RetryCount->value());
    // A wait set by hand stays as it was while the box stays checked.
    constexpr int32_t kDefaultLimitWait = 3600;
    // The box only says on or off, so the number comes from what was loaded: 600 stays 600 when
    // checked and becomes 0 when unchecked, while a loaded 0 becomes 3600 when checked.
    engine.SetLimitWait(!m_ui->CheckBox_LimitWait->isChecked() ? 0
                        : m_loadedLimitWait > 0                ? m_loadedLimitWait
                                                               : kDefaultLimitWait);
    engine.SetGmailContactUse(m_ui->CheckBox_GmailContact->isChecked());
    engine.SetGmailContactMax(m_ui->LabeledEdit7->value());
    engine.SetDataPlaceType(std::max(FilePlaceChoice(), 0));
    engine.SetDataFolder(Utf8(m_ui->LabeledEdit_FileDirectory->text()));
    engine.SetIncludeSkipFile(m_ui->CheckBox_EmlSkipFile->isChecked());
    THostData ftp = FtpHostFromFields();
    ftp.Enabled = engine.FtpHost().Enabled;
    engine.SetFtpHost(ftp);
    engine.SetFtpPassive(m_ui->CheckBox_FtpPassive->isChecked());
    engine.SetFtpDirectory(Utf8(m_ui->LabeledEdit_FtpDirectory->text()));
    engine.SetBackupType(std::max(BackupChoice(), 0));
    engine.SetBackupFolder(Utf8(m_ui->LabeledEdit_BackupDirectory->text()));
    engine.SetiModeConv(m_ui->CheckBox_iModeMail->isChecked());
    engine.AssigniModeAddress(Utf8(m_ui->LabeledEdit_iModeAddress->text()));
    // The picker shows days only: an unchanged day keeps the stored time of day.
    const QDate date = m_ui->DateTimePicker_iModeDate->date();
    // A stored 5th at 14:30 is left untouched while the picker shows the 5th; choosing the 6th
    // stores the 6th at 0:00.
    if (date != DateOf(m_loadedDate))
        engine.SetiModeDate(EncodeDateTime(date.year(), date.month(), date.day(), 0, 0, 0, 0));
}

THostData TSetupForm::ImapHostFromFields() const {
    THostData host = HostFromFields(m_ui->LabeledEdit_ImapHost, m_ui->LabeledEdit_ImapPort, m_ui->LabeledEdit_ImapUser,
                                    m_ui->LabeledEdit_ImapPass, engine::SettingsKeyOf("Imap4", "Port"));
    host.StartTls = m_ui->CheckBox_ImapStartTls->isChecked();
    return host;
}

THostData TSetupForm::FtpHostFromFields() const {
    return HostFromFields(m_ui->LabeledEdit_FtpHost, m_ui->LabeledEdit_FtpPort, m_ui->LabeledEdit_FtpUser,
                          m_ui->LabeledEdit_FtpPass, engine::SettingsKeyOf("Ftp", "Port"));
}

// Builds a test from the fields as they stand and runs it in one of two ways: handed to
// m_connectionTest, with its end reported through OnTerminate, or kept local and waited for. Both
// ways fill m_folderList through keepNames.
bool TSetupForm::RunImapCheck(bool wait) {
    m_folderList.clear();
    auto test = std::make_unique<TImap4MiniThread>(ImapHostFromFields(), m_iniFile, m_dispatcher);
    test->OnInfoEvent = [this](TImap4MiniThread&, const std::string& s, int32_t hideSec) {
        ShowTestStatus(Text(s), StatusHide::FromSeconds(hideSec));
    };
    const int version = m_imapFieldsVersion;
    // Each test's names replace the last ones: a test that ends while the popup's own one runs brings the same.
    const auto keepNames = [this, version](const TImap4MiniThread& ended) {
        // The fields were edited after this test began, so its names may belong to another server
        // or account.
        if (version != m_imapFieldsVersion) return;
        m_folderList.clear();
        for (const auto& name : ended.LabelList()) m_folderList.append(Text(name));
    };
    if (!wait) {
        test->OnTerminate = [this, keepNames](TImap4MiniThread& ended) {
            keepNames(ended);
            // The cursor has to go before UpdateTestButton runs, which keeps Button1 disabled as
            // long as m_testCursor is set.
            m_testCursor.reset();
            UpdateTestButton();
        };
        // A test that did not start will not report its end, so the handler is called by hand to
        // restore the cursor and the button.
        if (!test->Start()) test->OnTerminate(*test);
        // An earlier test has ended: Button1 is disabled while one runs.
        m_connectionTest = std::move(test);
        return true;
    }
    if (!test->StartAndWait()) return false;
    keepNames(*test);
    return !test->LabelList().empty();
}

void TSetupForm::ShowTestStatus(const QString& s, StatusHide hide) {
    if (m_ui->PageControl1->currentIndex() != 0) return;
    // Stops the countdown of the previous text, which would otherwise clear the new one too soon.
    m_statusTimer->stop();
    m_ui->Edit_ImapTest->setText(s);
    m_ui->Edit_ImapTest->repaint();
    // A duration of zero starts no timer, and the text stays until another replaces it.
    if (hide.ClearAfter().count() > 0) m_statusTimer->start(hide.ClearAfter());
}

void TSetupForm::TestConnection() {
    m_ui->Button1->setEnabled(false);
    // Set before the test starts: if the start fails, OnTerminate runs inside RunImapCheck and
    // resets the cursor, and one set afterwards would stay.
    m_testCursor.emplace(Qt::BusyCursor);
    RunImapCheck(false);
}

void TSetupForm::ShowLabelPopup(QPushButton* button, QLineEdit* field) {
    // The wait below keeps the window answering; a second click meanwhile is not a second question.
    if (m_labelQueryRunning) return;
    m_labelMenu->clear();
    {
        // The block ends the busy cursor before the menu opens.
        const BusyCursor busy;
        m_labelQueryRunning = true;
        // Cached names are used without a new connection. An empty list means not asked yet,
        // dropped by an edit, or nothing obtained, and leads to a test that is waited for.
        const bool named = !m_folderList.isEmpty() || RunImapCheck(true);
        m_labelQueryRunning = false;
        if (!named) {
            ShowMessageCentered(Translated("SetupForm", "ラベルの取得に失敗しました"), QMessageBox::Critical,
                                QMessageBox::Ok, parentWidget());
            return;
        }
    }
    AddLabelEntries(m_labelMenu, m_folderList, field);
    // Opens just below the button and returns at once; the menu is a member, so it outlives this
    // call.
    m_labelMenu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void TSetupForm::BrowseFolder(QLineEdit* field, const QString& title) {
    const QString current = field->text();
    // A folder that no longer exists is not passed on; Qt then starts in the current directory.
    const QString start = !current.isEmpty() && QDir(current).exists() ? current : QString();
    const QString chosen = QFileDialog::getExistingDirectory(this, title, start, QFileDialog::ShowDirsOnly);
    // An empty result means the user cancelled, and the field keeps its text.
    if (!chosen.isEmpty()) field->setText(QDir::toNativeSeparators(chosen));
}

void TSetupForm::AuthorizeAccount() {
    const auto service = ChosenSignInService();
    // The result is null when the installation has no client set up for the service; the message
    // then names the missing keys.
    const std::shared_ptr<const auth::BrowserSignIn> signIn =
        auth::MakeBrowserSignIn(service, auth::LoadInstallation());
    if (!signIn) {
        const QString keys = service == auth::SignInService::Microsoft
                                 ? QString("[Microsoft] ClientId")
                                 : Translated("SetupForm", "[OAuth2] ClientId と ClientSecret");
        ShowMessageCentered(Translated("SetupForm", "%1認証のクライアントが設定されていません\n(%2 の %3)")
                                .arg(service == auth::SignInService::Microsoft ? "Microsoft" : "Google",
                                     Text(auth::InstallationFileName().string()), keys),
                            QMessageBox::Critical, QMessageBox::Ok, this);
        return;
    }
    std::string refreshToken;
    const auto& preset = engine::PresetOf(m_ui->ComboBox_Provider->currentIndex());
    // The sign-in is labelled with the preset's name, or with the host typed in the field when the
    // preset has no host of its own.
    const bool authorized = ExecuteCodeAuthorization(
        refreshToken, signIn, preset.host.empty() ? Utf8(m_ui->LabeledEdit_ImapHost->text()) : std::string(preset.name),
        this);
    // Declared before the early returns, so the token is wiped whether the sign-in was given up,
    // could not be stored or succeeded.
    const crypto::ScopedCleanse wipe(refreshToken.data(), refreshToken.size());
    if (!authorized) return;
    if (!signIn->Store(m_iniFile, refreshToken)) {
        ShowMessageCentered(Translated("SetupForm", "%1認証の結果を設定ファイルへ保存できませんでした\n(%2)")
                                .arg(Text(signIn->ServiceName()), Text(m_iniFile.string())),
                            QMessageBox::Critical, QMessageBox::Ok, this);
        return;
    }
    // The same state a valid stored token gives in StartTokenCheck, set directly without another
    // look-up.
    SetAccountFieldsEnabled(false);
}

bool ShowSetupDialog(TPostliftClass& engine, QWidget* parent) {
    // Long enough for a refresh that answers, short enough that a silent Google does not hold the dialog back.
    constexpr std::chrono::milliseconds kTokenCheckWait{2000};
    TSetupForm form(engine.IniFileName(), parent);
    form.LoadFrom(engine);
    // Comes after LoadFrom, which settles the service being asked about. When the limit passes
    // first, the dialog opens anyway and the answer is applied while it is shown.
    form.WaitForTokenCheck(kTokenCheckWait);
    if (form.exec() != QDialog::Accepted) return false;
    form.SaveTo(engine);
    return true;
}

}  // namespace postlift::ui
