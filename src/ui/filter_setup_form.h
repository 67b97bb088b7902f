#pragma once
// The filter list and the filter editor: the user's labelling rules, in the order they are tried.

#include <QDialog>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/eml_filter_item.h"
#include "engine/core/host_data.h"
#include "ui/qt_dispatcher.h"

class QMenu;

namespace Ui {
class FilterSetupForm;
}

namespace postlift::ui {

class TFilterSetupForm final : public QDialog {
public:
    // imap4Host and iniFile: the server whose mailbox names the editors offer, and where a Google authorization
    // for it may be stored.
    TFilterSetupForm(THostData imap4Host, std::filesystem::path iniFile, QWidget* parent = nullptr);
    ~TFilterSetupForm() override;

    // One row per line that is not blank after trimming, in order.
    void LoadFilters(const std::vector<std::string>& lines);
    // Each row's filter as one line, in row order.
    [[nodiscard]] std::vector<std::string> DataStrings() const;

    // Asks the server for its mailbox names into LabelList, the window handling events meanwhile; true when at
    // least one came back.
    bool UpdateLabelList();
    // The server's mailbox names, shared by every editor opened from this list.
    QStringList LabelList;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AddFilter();
    void EditSelected();
    void DeleteSelected();
    // Exchanges the selected filter with its neighbour step rows away (+1 down, -1 up) and keeps it selected.
    void MoveSelected(int step);
    void RefreshFilterRow(int row);
    [[nodiscard]] int SelectedRow() const;

    std::unique_ptr<Ui::FilterSetupForm> m_ui;
    const THostData m_imap4Host;
    const std::filesystem::path m_iniFile;
    // Row order; each row's filter.
    std::vector<std::unique_ptr<TEmlFilterItem>> m_filters;
    QMenu* m_commandMenu = nullptr;
    QtDispatcher m_dispatcher;
};

// Runs the filter list over the filter file; on OK the file is rewritten and the result is true. Cancel leaves it
// as it was. A file that cannot be read or written is reported.
bool ShowFilterSetupDialog(const std::filesystem::path& fileName, const THostData& imap4Host,
                           const std::filesystem::path& iniFile, QWidget* parent = nullptr);

// Edits filter, or makes a new one when it is empty; true on OK. owner supplies the mailbox names.
bool ShowFilterEditDialog(std::unique_ptr<TEmlFilterItem>& filter, TFilterSetupForm& owner);

}  // namespace postlift::ui
