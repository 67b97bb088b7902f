#pragma once
// The status history window: every status text with its time, recorded only while the window is shown.

#include <QWidget>
#include <memory>

namespace Ui {
class DebugForm;
}

namespace postlift::ui {

class TDebugForm final : public QWidget {
public:
    explicit TDebugForm(QWidget* parent = nullptr);
    ~TDebugForm() override;

    // "yyyy/mm/dd hh:nn:ss:zzz", a TAB, then s; nothing while the window is hidden.
    void AddLog(const QString& s);
    [[nodiscard]] QString History() const;

private:
    std::unique_ptr<Ui::DebugForm> m_ui;
};

}  // namespace postlift::ui
