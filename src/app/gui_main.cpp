// postlift: the desktop program. One instance per executable; the main window and the status history window.

#include <QApplication>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <iostream>
#include <string_view>

#include "common/version.h"
#include "engine/settings_path.h"
#include "platform/interrupt_watcher.h"
#include "platform/mutex_check.h"
#include "ui/debug_form.h"
#include "ui/list_form.h"
#include "ui/translation.h"

namespace {

// --version and --help answer without a display, as a command does: the exit code, or -1 when neither was asked.
int AnswerWithoutWindow(int argc, char* argv[]) {
    if (argc != 2) return -1;
    const std::string_view option = argv[1];
    if (option == "--version") {
        std::cout << "postlift " << GetFileVersionText() << '\n';
        return 0;
    }
    if (option == "--help") {
        std::cout << "usage: postlift [/debug]\n"
                     "       postlift --version | --help\n\n"
                     "The desktop program: moves exported mail files into an IMAP mailbox.\n"
                     "  /debug     show the debug menu and the status history from the start\n"
                     "  --version  print the version and exit\n"
                     "  --help     print this text and exit\n"
                     "postlift-cli does the same work without a display.\n";
        return 0;
    }
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (const int answered = AnswerWithoutWindow(argc, argv); answered >= 0) return answered;
    // A second start of the same program shows nothing and hands nothing over.
    const TMutexCheck guard;
    if (guard.AlreadyExists()) return 0;

    QApplication app(argc, argv);
    // No display name: Qt would append it to every title ("設定 — Postlift").
    QApplication::setApplicationName("Postlift");
    // English for an English locale; Japanese, the program's own language, for any other.
    const auto translation = postlift::ui::LoadTranslation(QLocale(), postlift::platform::ThisProgram());
    if (translation) QApplication::installTranslator(translation.get());

    // The session ending (SIGTERM, SIGHUP) or Ctrl+C ends the program as closing the window does: the workers
    // stopped and waited for, the window's place written, the temporary copies of the mail removed. The window
    // closes once every open dialog's own event loop has returned (back in the program's own loop): a dialog may be
    // the answer a worker waits for (the FTP connection), and closing the window waits for the workers.
    postlift::ui::TListForm* window = nullptr;
    std::function<void()> closeWhenNoDialog = [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        if (window == nullptr || QApplication::activeModalWidget() != nullptr ||
            QThread::currentThread()->loopLevel() > 1) {
            QTimer::singleShot(std::chrono::milliseconds(20), &app, closeWhenNoDialog);
            return;
        }
        window->close();
    };
    // Caught before the engine makes its temporary folder; acted on once the window's event loop runs.
    const postlift::platform::InterruptWatcher ending([&app, &closeWhenNoDialog] {
        QMetaObject::invokeMethod(
            &app, [&closeWhenNoDialog] { closeWhenNoDialog(); }, Qt::QueuedConnection);
    });
    postlift::ui::TDebugForm debugForm;
    postlift::ui::TListForm listForm(DefaultIniFileName(), postlift::ui::TListForm::IsDebugMode(app.arguments()),
                                     debugForm);
    window = &listForm;
    listForm.show();
    return QApplication::exec();
}
