#include "ui/ftp_connect_form.h"

#include <QDialog>
#include <QShowEvent>

#include "engine/settings_keys.h"
#include "ui/form_helpers.h"
#include "ui_ftp_connect_form.h"

namespace postlift::ui {
namespace {

class TFtpConnectForm final : public QDialog {
public:
    explicit TFtpConnectForm(QWidget* parent) : QDialog(parent) {
        m_ui.setupUi(this);
        setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
        MakePortField(m_ui.LabeledEdit_FtpPort);
        // The host is the one value OK depends on; a host of blanks counts as empty.
        connect(m_ui.LabeledEdit_FtpHost, &QLineEdit::textChanged, this,
                [this](const QString& host) { m_ui.Button1->setEnabled(!host.trimmed().isEmpty()); });
        connect(m_ui.Button1, &QPushButton::clicked, this, &QDialog::accept);
        connect(m_ui.Button2, &QPushButton::clicked, this, &QDialog::reject);
    }

    // Public because ShowFtpConnectDialog fills and reads the widgets directly.
    Ui::FtpConnectForm m_ui;

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        SnapCursorToDefaultButton(this);
    }
};

}  // namespace

bool ShowFtpConnectDialog(std::string& host, std::string& user, std::string& pass, int32_t& port, bool& passive,
                          QWidget* parent) {
    TFtpConnectForm form(parent);
    auto& ui = form.m_ui;
    ui.LabeledEdit_FtpHost->setText(QString::fromStdString(host));
    ui.Button1->setEnabled(!ui.LabeledEdit_FtpHost->text().trimmed().isEmpty());
    ui.LabeledEdit_FtpPort->setText(QString::number(port));
    ui.LabeledEdit_FtpUser->setText(QString::fromStdString(user));
    ui.LabeledEdit_FtpPass->setText(QString::fromStdString(pass));
    ui.CheckBox_FtpPassive->setChecked(passive);
    if (form.exec() != QDialog::Accepted) return false;
    host = ui.LabeledEdit_FtpHost->text().toStdString();
    const auto& portKey = engine::SettingsKeyOf("Ftp", "Port");
    port = portKey.Accepted(PortOf(ui.LabeledEdit_FtpPort, portKey.defaultNumber));
    user = ui.LabeledEdit_FtpUser->text().toStdString();
    pass = ui.LabeledEdit_FtpPass->text().toStdString();
    passive = ui.CheckBox_FtpPassive->isChecked();
    return true;
}

}  // namespace postlift::ui
