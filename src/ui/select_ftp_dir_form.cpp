#include "ui/select_ftp_dir_form.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <algorithm>
#include <chrono>

#include "common/date_time.h"
#include "engine/core/ftp_login.h"
#include "engine/postlift_class.h"
#include "ui/background_task.h"
#include "ui/file_list_model.h"
#include "ui/form_helpers.h"
#include "ui_select_ftp_dir_form.h"

namespace postlift::ui {
namespace {

enum Column { kName, kSize, kDate };
// The values index the pictures array in ShowListing and are stored in each row's user role, where
// OpenSelectedDirectory reads them to tell directories from files.
enum Picture { kDirectoryPicture, kFilePicture };
constexpr int kSizeColumnWidth = 80;
constexpr int kDateColumnWidth = 120;
constexpr QSize kDesignSize{437, 396};
// The longest wait for a reply or for the next listing bytes.
constexpr std::chrono::milliseconds kReadTimeout{20000};

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

// "/pub" becomes "/pub/", while "/" stays as it is; blank text gives an empty string, so that a
// name appended to it remains relative.
std::string AddTrailingSlash(const std::string& s) {
    std::string trimmed = QString::fromStdString(s).trimmed().toStdString();
    if (!trimmed.empty() && trimmed.back() != '/') trimmed += '/';
    return trimmed;
}

// Names by UTF-16 code units with a-z folded to upper case.
bool NameBefore(const QString& a, const QString& b) {
    // Folding upward matters for the characters between the two letter ranges: '_' (95) sorts
    // after 'z', which counts as 'Z' (90). Letters outside a-z are compared unchanged.
    const auto fold = [](QChar c) { return c >= u'a' && c <= u'z' ? QChar(c.unicode() - (u'a' - u'A')) : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&fold](QChar x, QChar y) { return fold(x).unicode() < fold(y).unicode(); });
}

}  // namespace

TSelectFtpDirForm::TSelectFtpDirForm(const THostData& host, bool passive, const std::string& directory, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::SelectFtpDirForm>()),
      m_login(postlift::engine::FtpLoginFor(host, passive)),
      m_startupPath(QString::fromStdString(directory).trimmed().isEmpty() ? "/" : directory),
      m_client(std::make_shared<net::FtpClient>(kReadTimeout)) {
    m_ui->setupUi(this);
    // No close box: the dialog ends through its buttons or Esc.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const double scale = std::max(1.0, fontMetrics().height() / 14.0);
    resize(static_cast<int>(kDesignSize.width() * scale), static_cast<int>(kDesignSize.height() * scale));
    QHeaderView* header = m_ui->ListView_FtpList->header();
    header->setSectionsClickable(false);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    header->resizeSection(kSize, static_cast<int>(kSizeColumnWidth * scale));
    header->resizeSection(kDate, static_cast<int>(kDateColumnWidth * scale));
    for (const int column : {kSize, kDate}) {
        m_ui->ListView_FtpList->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_ui->Button1->setEnabled(false);
    m_ui->Button3->setEnabled(false);
    m_ui->LabeledEdit_FtpPath->installEventFilter(this);
    connect(m_ui->Button3, &QPushButton::clicked, this, [this] { OpenFtpDirectory({}); });
    connect(m_ui->ListView_FtpList, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelectedDirectory(); });
    connect(m_ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TSelectFtpDirForm::~TSelectFtpDirForm() = default;

void TSelectFtpDirForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window can be shown more than once, but the connection is to be made a single time.
    if (m_shownOnce) return;
    m_shownOnce = true;
    repaint();
    SnapCursorToDefaultButton(this);
    Connect();
}

bool TSelectFtpDirForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->LabeledEdit_FtpPath && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Taken here, so that it does not also press the default button.
            OpenFtpDirectory(m_ui->LabeledEdit_FtpPath->text().toStdString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TSelectFtpDirForm::ShowInfo(const QString& s) {
    m_ui->LabeledEdit_FtpInfo->setText(s);
    m_ui->LabeledEdit_FtpInfo->repaint();
}

void TSelectFtpDirForm::Connect() {
    ShowInfo(Translated("SelectFtpDirForm", "ホストへ接続しています"));
    m_busy = true;
    RunInBackground<bool>(
        this, [client = m_client, login = m_login] { return client->Connect(login); },
        [this](bool connected) {
            m_busy = false;
            m_connected = connected;
            if (!connected) {
                ShowInfo(Translated("SelectFtpDirForm", "ホストの接続に失敗しました"));
                return;
            }
            ShowInfo(Translated("SelectFtpDirForm", "ホストへ接続しました"));
            m_ui->Button3->setEnabled(true);
            OpenFtpDirectory(m_startupPath);
        });
}

void TSelectFtpDirForm::OpenFtpDirectory(const std::string& path) {
    // One command at a time on the one connection; the user acts again once this one has answered.
    if (m_busy) return;
    m_ui->Button1->setEnabled(false);
    m_ui->ListView_FtpList->clear();
    if (!m_connected) {
        ShowInfo(Translated("SelectFtpDirForm", "ホストに接続していません"));
        return;
    }
    ShowInfo(Translated("SelectFtpDirForm", "ディレクトリを開いています"));
    m_busy = true;
    RunInBackground<bool>(
        this, [client = m_client, path] { return path.empty() ? client->ChangeDirUp() : client->ChangeDir(path); },
        [this, path](bool changed) {
            if (changed) return List();
            m_busy = false;
            ShowInfo(Translated("SelectFtpDirForm", "%1 を開けませんでした").arg(Text(path)));
        });
}

void TSelectFtpDirForm::List() {
    ShowInfo(Translated("SelectFtpDirForm", "一覧を取得しています"));
    RunInBackground<Listing>(
        this,
        [client = m_client] {
            Listing listing;
            std::size_t dropped = 0;
            listing.listed = client->List(listing.entries, dropped);
            listing.directory = client->CurrentDir();
            return listing;
        },
        [this](Listing listing) { ShowListing(std::move(listing)); });
}

void TSelectFtpDirForm::ShowListing(Listing listing) {
    m_busy = false;
    if (!listing.listed) {
        ShowInfo(Translated("SelectFtpDirForm", "一覧の取得に失敗しました"));
        return;
    }
    m_stateDirectory = listing.directory;
    m_ui->LabeledEdit_FtpPath->setText(Text(m_stateDirectory));
    auto& entries = listing.entries;
    std::erase_if(entries, [](const net::FtpEntry& entry) {
        return entry.kind != net::FtpEntryKind::File && entry.kind != net::FtpEntryKind::Directory;
    });
    std::stable_sort(entries.begin(), entries.end(), [](const net::FtpEntry& a, const net::FtpEntry& b) {
        const bool aDirectory = a.kind == net::FtpEntryKind::Directory;
        const bool bDirectory = b.kind == net::FtpEntryKind::Directory;
        if (aDirectory != bDirectory) return aDirectory;
        return NameBefore(Text(a.name), Text(b.name));
    });
    const TDateTime now = NowLocal();
    const QIcon pictures[] = {style()->standardIcon(QStyle::SP_DirIcon), style()->standardIcon(QStyle::SP_FileIcon)};
    for (const auto& entry : entries) {
        const Picture picture = entry.kind == net::FtpEntryKind::Directory ? kDirectoryPicture : kFilePicture;
        auto* row = new QTreeWidgetItem(m_ui->ListView_FtpList);
        row->setText(kName, Text(entry.name));
        row->setIcon(kName, pictures[picture]);
        row->setData(kName, Qt::UserRole, picture);
        row->setText(
            kSize, picture == kDirectoryPicture ? "<DIR>" : FileListModel::SizeText(static_cast<int64_t>(entry.size)));
        row->setText(kDate, entry.modified > 0 ? FileListModel::DateText(entry.modified, now) : QString());
        for (const int column : {kSize, kDate}) row->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    ShowInfo(Translated("SelectFtpDirForm", "一覧を取得しました"));
    m_ui->Button1->setEnabled(true);
    m_ui->ListView_FtpList->setFocus();
}

void TSelectFtpDirForm::OpenSelectedDirectory() {
    const auto selected = m_ui->ListView_FtpList->selectedItems();
    // A double click on a file does nothing.
    if (selected.isEmpty() || selected.front()->data(kName, Qt::UserRole).toInt() != kDirectoryPicture) return;
    // With "/pub" listed, the row "docs" opens "/pub/docs". The path is built from the directory
    // listed last, not from the edit field, which the user may have changed.
    OpenFtpDirectory(AddTrailingSlash(m_stateDirectory) + selected.front()->text(kName).toStdString());
}

bool ShowSelectFtpDirDialog(QWidget* owner, const THostData& host, bool passive, std::string& directory) {
    TSelectFtpDirForm form(host, passive, directory, owner);
    // directory keeps its value when the dialog is cancelled. Accepting takes Button1, which is
    // enabled only after a listing has set StateDirectory.
    if (form.exec() != QDialog::Accepted) return false;
    directory = form.StateDirectory();
    return true;
}

}  // namespace postlift::ui
