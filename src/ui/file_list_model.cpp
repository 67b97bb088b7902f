#include "ui/file_list_model.h"

#include "common/format.h"

// The pictures live in this library's resources, which a static library must register itself.
static void LoadListPictures() { Q_INIT_RESOURCE(icons); }

#include "ui/form_helpers.h"

namespace postlift::ui {

namespace {

constexpr std::array<const char*, FileListModel::kColumnCount> kCaptions = {
    QT_TRANSLATE_NOOP("FileListModel", "件名"),       QT_TRANSLATE_NOOP("FileListModel", "送信元/送信先"),
    QT_TRANSLATE_NOOP("FileListModel", "日付"),       QT_TRANSLATE_NOOP("FileListModel", "送信先ラベル"),
    QT_TRANSLATE_NOOP("FileListModel", "ファイル名"), QT_TRANSLATE_NOOP("FileListModel", "サイズ"),
    QT_TRANSLATE_NOOP("FileListModel", "状態")};
constexpr std::array<Qt::Alignment::Int, FileListModel::kColumnCount> kAlignments = {
    Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {
    LoadListPictures();
    m_received = QIcon(":/icons/received.svg");
    m_sent = QIcon(":/icons/sent.svg");
}

void FileListModel::Reset(const TEmlFileList& items) {
    beginResetModel();
    // Replaces every old row, so earlier state texts and pictures are gone as well.
    m_rows.assign(items.size(), Row{});
    for (std::size_t i = 0; i < items.size(); ++i) {
        Row& row = m_rows[i];
        row.item = items[i].get();
        // Name and size are written once, when the row is made; a ready item keeps them.
        row.cells[kFileName] = Text(row.item->SrcFileName());
        row.cells[kSize] = SizeText(row.item->Size());
        Fill(row);
    }
    endResetModel();
}

void FileListModel::Clear() {
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int FileListModel::RowOf(const TEmlFileItem& item) const {
    const int row = item.ItemIndex();
    // The range is checked before m_rows is read: with three rows, an index of -1 or 3 gives -1.
    // The pointer comparison then rejects an index that now belongs to another item.
    return row >= 0 && row < static_cast<int>(m_rows.size()) && m_rows[static_cast<std::size_t>(row)].item == &item
               ? row
               : -1;
}

void FileListModel::RefreshRow(int row) {
    // The row is not range-checked here or in SetStateText; a -1 from RowOf must be stopped by the
    // caller.
    Fill(m_rows[static_cast<std::size_t>(row)]);
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void FileListModel::Fill(Row& target) {
    const TEmlFileItem& item = *target.item;
    if (!item.Standby()) {
        target.picture = Picture::None;
    } else {
        target.picture = item.IsSend() ? Picture::Sent : Picture::Received;
        target.cells[kSubject] = Text(item.Subject());
        target.cells[kFromOrTo] = Text(item.FromOrTo());
        target.cells[kDate] = DateText(item.MsgDate(), NowLocal());
        target.cells[kLabel] = Text(item.LabelName());
        // Set before the item is ready, and not changed after.
        target.reason = Text(item.ReadError().empty() ? item.FetchError() : item.ReadError());
    }
}

void FileListModel::SetStateText(int row, const QString& text) {
    m_rows[static_cast<std::size_t>(row)].cells[kState] = text;
    emit dataChanged(index(row, kState), index(row, kState));
}

void FileListModel::SetReason(int row, const QString& reason) {
    m_rows[static_cast<std::size_t>(row)].reason = reason;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::ToolTipRole});
}

QString FileListModel::DateText(TDateTime msgDate, TDateTime now) {
    return Text(FormatShortDateTime(false, "h:nn", "m/dd hh:nn", msgDate, now, "yyyy/mm/dd hh:nn"));
}

QString FileListModel::SizeText(int64_t size) { return Text(FormatSize(false, false, false, size)); }

int FileListModel::rowCount(const QModelIndex& parent) const {
    // In a flat table only the invalid root index has children; a valid parent is a cell and must
    // report none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.cells[static_cast<std::size_t>(index.column())];
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(kAlignments[static_cast<std::size_t>(index.column())] | Qt::AlignVCenter);
        case Qt::ToolTipRole:
            return row.reason.isEmpty() ? QVariant() : QVariant(row.reason);
        case Qt::DecorationRole:
            if (index.column() != kSubject || row.picture == Picture::None) return {};
            return row.picture == Picture::Sent ? m_sent : m_received;
        default:
            return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return Translated("FileListModel", kCaptions[static_cast<std::size_t>(section)]);
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(kAlignments[static_cast<std::size_t>(section)] | Qt::AlignVCenter);
    }
    return {};
}

}  // namespace postlift::ui
