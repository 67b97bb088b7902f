#include "ui/debug_form.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "common/date_time.h"
#include "common/date_time_text.h"

namespace postlift::ui {

TDebugForm::TDebugForm(QWidget* parent) : QWidget(parent, Qt::Window), m_memo(new QPlainTextEdit(this)) {
    setObjectName("DebugForm");
    setWindowTitle("ステータス履歴");
    m_memo->setObjectName("Memo1");
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_memo);
    resize(456, 205);
}

void TDebugForm::AddLog(const QString& s) {
    if (!isVisible()) return;
    const auto stamp = common::FormatDateTime("yyyy/mm/dd hh:nn:ss:zzz", NowLocal());
    m_memo->appendPlainText(QString::fromStdString(stamp) + '\t' + s);
}

QString TDebugForm::History() const { return m_memo->toPlainText(); }

}  // namespace postlift::ui
