#pragma once
// The FTP directory browser: moves through the server's tree and answers with the directory listed last. The FTP
// commands run off the GUI thread; the dialog stays modal and answers, and closing it never waits for the server.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/host_data.h"
#include "net/ftp_client.h"

namespace Ui {
class SelectFtpDirForm;
}

namespace postlift::ui {

class TSelectFtpDirForm final : public QDialog {
public:
    // directory: where to start; blank starts at "/".
    TSelectFtpDirForm(const THostData& host, bool passive, const std::string& directory, QWidget* parent = nullptr);
    ~TSelectFtpDirForm() override;

    // The directory whose listing arrived last.
    [[nodiscard]] const std::string& StateDirectory() const { return m_stateDirectory; }
    // Whether an FTP command is under way.
    [[nodiscard]] bool Busy() const { return m_busy; }
    // Changes to path (the parent directory when path is empty) and lists it.
    void OpenFtpDirectory(const std::string& path);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Listing {
        bool listed = false;
        std::vector<net::FtpEntry> entries;
        std::string directory;
    };

    void Connect();
    void List();
    void ShowListing(Listing listing);
    void ShowInfo(const QString& s);
    void OpenSelectedDirectory();

    std::unique_ptr<Ui::SelectFtpDirForm> m_ui;
    const net::FtpLogin m_login;
    const std::string m_startupPath;
    std::string m_stateDirectory;
    // Shared with the command under way, which may outlive the dialog; one command at a time.
    std::shared_ptr<net::FtpClient> m_client;
    bool m_connected = false;
    bool m_busy = false;
    bool m_shownOnce = false;
};

// Browses the server from directory; true with directory set to the chosen one on "選択".
bool ShowSelectFtpDirDialog(QWidget* owner, const THostData& host, bool passive, std::string& directory);

}  // namespace postlift::ui
