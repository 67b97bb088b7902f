#pragma once
// The status history window: every status text with its time, recorded only while the window is shown.

#include <QWidget>

class QPlainTextEdit;

namespace postlift::ui {

class TDebugForm final : public QWidget {
public:
    explicit TDebugForm(QWidget* parent = nullptr);

    // "yyyy/mm/dd hh:nn:ss:zzz", a TAB, then s; nothing while the window is hidden.
    void AddLog(const QString& s);
    [[nodiscard]] QString History() const;

private:
    QPlainTextEdit* m_memo;
};

}  // namespace postlift::ui
