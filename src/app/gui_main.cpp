// postlift: the desktop program. One instance per executable; the main window and the status history window.

#include <QApplication>

#include "engine/settings_path.h"
#include "platform/mutex_check.h"
#include "ui/debug_form.h"
#include "ui/list_form.h"

int main(int argc, char* argv[]) {
    // A second start of the same program shows nothing and hands nothing over.
    const TMutexCheck guard;
    if (guard.AlreadyExists()) return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName("Postlift");
    QApplication::setApplicationDisplayName("Postlift");

    postlift::ui::TDebugForm debugForm;
    postlift::ui::TListForm listForm(DefaultIniFileName(), postlift::ui::TListForm::IsDebugMode(app.arguments()),
                                     debugForm);
    listForm.show();
    return QApplication::exec();
}
