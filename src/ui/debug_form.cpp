/*
 * Appends time-stamped status texts to a memo, which is also the only store that History reads
 * back.
 */
#include "ui/debug_form.h"

#include <QPlainTextEdit>

#include "common/date_time.h"
#include "common/date_time_text.h"
#include "ui_debug_form.h"

namespace postlift::ui {

TDebugForm::TDebugForm(QWidget* parent) : QWidget(parent, Qt::Window), m_ui(std::make_unique<Ui::DebugForm>()) {
    m_ui->setupUi(this);
}

// Defined here, where Ui::DebugForm is complete, because the unique_ptr must delete it.
TDebugForm::~TDebugForm() = default;

void TDebugForm::AddLog(const QString& s) {
    if (!isVisible()) return;
    const auto stamp = common::FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", NowLocal());
    m_ui->Memo1->appendPlainText(QString::fromStdString(stamp) + '\t' + s);
}

QString TDebugForm::History() const { return m_ui->Memo1->toPlainText(); }

}  // namespace postlift::ui
