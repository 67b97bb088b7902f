#pragma once
// Small helpers shared by the windows and dialogs.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <cstdint>

class QLineEdit;
class QMenu;
class QWidget;

namespace postlift::ui {

// The user interface's own text in the user's language: Japanese is the source, translations/postlift_en.ts the
// English (lupdate reads this function as translate()).
inline QString Translated(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

// Enables or disables every widget below form whose "tag" property equals tag, from the last one to the first;
// a label whose buddy is among them follows it.
void EnableControlsByTag(QWidget* form, int tag, bool enabled);

// A port field: digits only, at most five.
void MakePortField(QLineEdit* field);
// A port field's number; text that is not a number gives fallback, the protocol's port.
[[nodiscard]] int32_t PortOf(const QLineEdit* field, int32_t fallback);

// One entry per mailbox name, in order; choosing one puts the name into field. A "&" in a name is shown as it is.
void AddLabelEntries(QMenu* menu, const QStringList& names, QLineEdit* field);

// Shows shape (the hourglass, or the arrow with a small hourglass while work goes on behind) until it goes.
class BusyCursor {
public:
    explicit BusyCursor(Qt::CursorShape shape = Qt::WaitCursor) { QGuiApplication::setOverrideCursor(shape); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// A standard message box over control's window (or the shown main window), centred on it, modal; the button
// pressed. Without either it opens where the platform puts it.
QMessageBox::StandardButton ShowMessageCentered(const QString& message, QMessageBox::Icon type,
                                                QMessageBox::StandardButtons buttons, QWidget* control = nullptr);

// Whether the desktop asks for the pointer to jump onto the default button of new dialogs. No desktop of this
// platform offers that setting to programs, so it is off.
[[nodiscard]] bool SystemSnapsToDefaultButton();

// When snap is on: moves the pointer to the centre of form's default push button (the last one found).
void SnapCursorToDefaultButton(QWidget* form, bool snap = SystemSnapsToDefaultButton());

}  // namespace postlift::ui
