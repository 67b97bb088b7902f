#include "ui/form_helpers.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "common/text_utils.h"

namespace postlift::ui {

void EnableControlsByTag(QWidget* form, int tag, bool enabled) {
    if (form == nullptr) return;
    const auto hasTag = [tag](const QWidget* widget) {
        bool numeric = false;
        // toInt gives 0 for a missing property, so without numeric a tag of 0 would match the
        // widgets that have none.
        return widget != nullptr && widget->property("tag").toInt(&numeric) == tag && numeric;
    };
    const auto widgets = form->findChildren<QWidget*>();
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        const auto* label = qobject_cast<QLabel*>(*it);
        if (hasTag(*it) || (label != nullptr && hasTag(label->buddy()))) (*it)->setEnabled(enabled);
    }
}

void MakePortField(QLineEdit* field) {
    field->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), field));
}

int32_t PortOf(const QLineEdit* field, int32_t fallback) {
    int32_t port = 0;
    return TryParseInteger(field->text().toStdString(), port) ? port : fallback;
}

void AddLabelEntries(QMenu* menu, const QStringList& names, QLineEdit* field) {
    for (const QString& name : names) {
        // A single "&" marks a shortcut letter in menu text, so "R&D" is written "R&&D" here,
        // while the handler below keeps the plain name for the field.
        QAction* entry = menu->addAction(QString(name).replace("&", "&&"));
        QObject::connect(entry, &QAction::triggered, field, [field, name] { field->setText(name); });
    }
}

namespace {

QWidget* ShownMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible()) return widget;
    }
    return nullptr;
}

}  // namespace

QMessageBox::StandardButton ShowMessageCentered(const QString& message, QMessageBox::Icon type,
                                                QMessageBox::StandardButtons buttons, QWidget* control) {
    QWidget* over = control != nullptr ? control->window() : ShownMainWindow();
    QMessageBox box(type, QApplication::applicationName(), message, buttons, over);
    if (over != nullptr) {
        box.adjustSize();
        const QRect area = over->frameGeometry();
        // Offsets rounded toward zero, as integer division does.
        box.move(area.left() + (area.width() - box.width()) / 2, area.top() + (area.height() - box.height()) / 2);
        if (QApplication::activeWindow() != nullptr) SnapCursorToDefaultButton(&box);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool SystemSnapsToDefaultButton() { return false; }

void SnapCursorToDefaultButton(QWidget* form, bool snap) {
    if (form == nullptr || !snap) return;
    const auto buttons = form->findChildren<QPushButton*>();
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        if (!(*it)->isDefault()) continue;
        QCursor::setPos((*it)->mapToGlobal(QPoint((*it)->width() / 2, (*it)->height() / 2)));
        return;
    }
}

}  // namespace postlift::ui
