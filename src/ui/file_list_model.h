#pragma once
// The main window's list of mail files: one row per engine item, in list order. The engine's list owns the
// items; a row only refers to one. GUI thread only.

#include <QAbstractTableModel>
#include <QIcon>
#include <QString>
#include <array>
#include <vector>

#include "common/date_time.h"
#include "engine/postlift_class.h"

namespace postlift::ui {

class FileListModel final : public QAbstractTableModel {
public:
    enum Column { kSubject, kFromOrTo, kDate, kLabel, kFileName, kSize, kState, kColumnCount };

    explicit FileListModel(QObject* parent = nullptr);

    // Rows for the items, each refreshed; the items must outlive the rows (Clear before they are freed).
    void Reset(const TEmlFileList& items);
    void Clear();
    // The row of item: its ItemIndex, when that row still refers to this very item; else -1.
    [[nodiscard]] int RowOf(const TEmlFileItem& item) const;
    // The row's cells from its item: file name and size while it is not ready, picture, subject, party, date and
    // mailbox once it is.
    void RefreshRow(int row);
    // "状態" is written only here.
    void SetStateText(int row, const QString& text);
    // Why the row's file was not sent, its tooltip: a file that cannot be read says so once it is ready; the
    // server's refusal is set once the pass has ended.
    void SetReason(int row, const QString& reason);

    // The "日付" text of a message date seen at now: "h:nn" the same day, "m/dd hh:nn" the same year, else
    // "yyyy/mm/dd hh:nn".
    [[nodiscard]] static QString DateText(TDateTime msgDate, TDateTime now);
    // "サイズ" of a file: bytes up to 1024, then whole kilobytes rounded up ("2 KB", "1,234 KB").
    [[nodiscard]] static QString SizeText(int64_t size);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    enum class Picture { None, Received, Sent };
    struct Row {
        const TEmlFileItem* item = nullptr;
        Picture picture = Picture::None;
        std::array<QString, kColumnCount> cells;
        QString reason;
    };

    // Standby is read first (acquire): the listing thread's other fields are complete once it is set.
    static void Fill(Row& row);

    std::vector<Row> m_rows;
    QIcon m_received;
    QIcon m_sent;
};

}  // namespace postlift::ui
