#include "ui/filter_setup_form.h"

#include <QHeaderView>
#include <QMenu>
#include <QTreeWidget>

#include "engine/contacts/filter_file.h"
#include "engine/imap4_mini_thread.h"
#include "ui/form_helpers.h"
#include "ui_filter_setup_form.h"

namespace postlift::ui {
namespace {

enum Column { kName, kMailType, kState };
constexpr int kStateColumnWidth = 70;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

TFilterSetupForm::TFilterSetupForm(THostData imap4Host, std::filesystem::path iniFile, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::FilterSetupForm>()),
      m_imap4Host(std::move(imap4Host)),
      m_iniFile(std::move(iniFile)) {
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QHeaderView* header = m_ui->ListView1->header();
    header->setSectionsClickable(false);
    header->setSectionResizeMode(kName, QHeaderView::Stretch);
    for (const int column : {kMailType, kState}) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, kStateColumnWidth);
        m_ui->ListView1->headerItem()->setTextAlignment(column, Qt::AlignCenter);
    }

    m_commandMenu = new QMenu(this);
    m_commandMenu->setObjectName("PopupMenu_Command");
    const auto addCommand = [this](const char* name, const QString& text, auto run) {
        QAction* action = m_commandMenu->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, run);
    };
    addCommand("Act_Add", Translated("FilterSetupForm", "追加(&A)..."), [this] { AddFilter(); });
    addCommand("Act_Edit", Translated("FilterSetupForm", "編集(&E)..."), [this] { EditSelected(); });
    addCommand("Act_Delete", Translated("FilterSetupForm", "削除(&D)..."), [this] { DeleteSelected(); });
    connect(m_ui->Button_Edit, &QPushButton::clicked, this,
            [this] { m_commandMenu->popup(m_ui->Button_Edit->mapToGlobal(QPoint(0, m_ui->Button_Edit->height()))); });
    connect(m_ui->Button_Down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(m_ui->Button_Up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(m_ui->ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });
    connect(m_ui->Button_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFilterSetupForm::~TFilterSetupForm() = default;

void TFilterSetupForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SnapCursorToDefaultButton(this);
}

void TFilterSetupForm::LoadFilters(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        const QString trimmed = Text(line).trimmed();
        // Blank lines make no filter, so they are also missing from the file after a save.
        if (trimmed.isEmpty()) continue;
        m_filters.push_back(std::make_unique<TEmlFilterItem>(trimmed.toStdString()));
        // The constructor adds the item to the tree, which then owns it. The filter has to be in
        // m_filters first, because RefreshFilterRow reads it: with two filters present, the third
        // gets row 2 in both.
        new QTreeWidgetItem(m_ui->ListView1);
        RefreshFilterRow(static_cast<int>(m_filters.size()) - 1);
    }
}

std::vector<std::string> TFilterSetupForm::DataStrings() const {
    std::vector<std::string> lines;
    for (const auto& filter : m_filters) lines.push_back(filter->DataString());
    return lines;
}

void TFilterSetupForm::RefreshFilterRow(int row) {
    const TEmlFilterItem& filter = *m_filters[static_cast<std::size_t>(row)];
    QTreeWidgetItem* item = m_ui->ListView1->topLevelItem(row);
    item->setText(kName, Text(filter.Caption()));
    item->setText(kMailType, Text(filter.MailTypeStr()));
    item->setText(kState, filter.Enabled() ? QString() : Translated("FilterSetupForm", "無効"));
    item->setTextAlignment(kMailType, Qt::AlignCenter);
    item->setTextAlignment(kState, Qt::AlignCenter);
}

int TFilterSetupForm::SelectedRow() const {
    const auto selected = m_ui->ListView1->selectedItems();
    // The result serves as an index into m_filters too; -1 means that nothing is selected.
    return selected.isEmpty() ? -1 : m_ui->ListView1->indexOfTopLevelItem(selected.front());
}

void TFilterSetupForm::AddFilter() {
    std::unique_ptr<TEmlFilterItem> filter;
    // When the dialog returns true, the pointer must hold a filter, since RefreshFilterRow
    // dereferences it. On false neither the list nor the tree has been touched.
    if (!ShowFilterEditDialog(filter, *this)) return;
    m_filters.push_back(std::move(filter));
    new QTreeWidgetItem(m_ui->ListView1);
    RefreshFilterRow(static_cast<int>(m_filters.size()) - 1);
}

void TFilterSetupForm::EditSelected() {
    const int row = SelectedRow();
    if (row < 0) return;
    // The dialog works on the list's own pointer, so nothing has to be stored back and only the
    // row's texts need renewing.
    if (ShowFilterEditDialog(m_filters[static_cast<std::size_t>(row)], *this)) RefreshFilterRow(row);
}

void TFilterSetupForm::DeleteSelected() {
    const int row = SelectedRow();
    if (row < 0) return;
    // takeTopLevelItem gives up the tree's ownership, hence the delete. The row number was taken
    // before the removal and still fits m_filters, where the same position is erased next.
    delete m_ui->ListView1->takeTopLevelItem(row);
    m_filters.erase(m_filters.begin() + row);
}

void TFilterSetupForm::MoveSelected(int step) {
    const int row = SelectedRow();
    const int other = row + step;
    // The test of row is needed besides the two on other: with no selection row is -1, and a step
    // of 1 makes other 0, which is in range. Moving the first row up gives other -1 and does
    // nothing.
    if (row < 0 || other < 0 || other >= static_cast<int>(m_filters.size())) return;
    // Only the filters change places; the tree items stay and get new texts. The selection must
    // therefore be set to the other row, so that it follows the moved filter and repeated clicks
    // keep moving it.
    std::swap(m_filters[static_cast<std::size_t>(row)], m_filters[static_cast<std::size_t>(other)]);
    RefreshFilterRow(row);
    RefreshFilterRow(other);
    QTreeWidgetItem* moved = m_ui->ListView1->topLevelItem(other);
    m_ui->ListView1->setCurrentItem(moved);
    m_ui->ListView1->scrollToItem(moved);
}

bool TFilterSetupForm::UpdateLabelList() {
    // Emptied first, so a failed fetch leaves no names from an earlier call. A fetch that succeeds
    // without any names also returns false.
    LabelList.clear();
    TImap4MiniThread worker(m_imap4Host, m_iniFile, m_dispatcher);
    if (!worker.StartAndWait()) return false;
    for (const auto& name : worker.LabelList()) LabelList.append(Text(name));
    return !LabelList.isEmpty();
}

bool ShowFilterSetupDialog(const std::filesystem::path& fileName, const THostData& imap4Host,
                           const std::filesystem::path& iniFile, QWidget* parent) {
    std::vector<std::string> lines;
    if (!engine::ReadFilterFile(fileName, lines)) {
        ShowMessageCentered(
            Translated("FilterSetupForm", "フィルタファイルを読み込めませんでした\n(%1)").arg(Text(fileName.string())),
            QMessageBox::Critical, QMessageBox::Ok, parent);
        return false;
    }
    TFilterSetupForm form(imap4Host, iniFile, parent);
    form.LoadFilters(lines);
    if (form.exec() != QDialog::Accepted) return false;
    if (!engine::WriteFilterFile(fileName, form.DataStrings())) {
        ShowMessageCentered(
            Translated("FilterSetupForm", "フィルタファイルを保存できませんでした\n(%1)").arg(Text(fileName.string())),
            QMessageBox::Critical, QMessageBox::Ok, parent);
        return false;
    }
    return true;
}

}  // namespace postlift::ui
