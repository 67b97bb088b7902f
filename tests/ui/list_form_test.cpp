// The main window without servers: action states through the moments of a run, panel texts, the columns of a
// row, state cells, the history window and the window's place in the settings file.

#include <QAbstractButton>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QWindow>
#include <functional>
#include <string>
#include <vector>

#include "common/date_time.h"
#include "common/version.h"
#include "engine/contacts/filter_file.h"
#include "engine/listing/label_thread.h"
#include "gui_fixture.h"
#include "platform/ini_file.h"
#include "support/scoped_env.h"
#include "ui/filter_setup_form.h"
#include "ui/form_helpers.h"
#include "ui/setup_form.h"
#include "ui/support_page.h"
#include "ui/translation.h"

namespace postlift::test {
namespace {

// Plays the engine's part towards the main window: tests change the engine's list and call its
// callbacks directly, then read actions, panels and cells. The engine belongs to the window, so
// OpenWindow has to come before the helpers here.
class ListForm : public GuiFixture {
public:
    // count items in the engine's list (ready when ready), as a listing leaves them, and the list handed to the
    // window as OnFileList does.
    void List(int count, bool ready = true) {
        auto& items = Engine().EmlFileList();
        // Destroys the earlier items, so a reference taken from Item() must not be used after
        // another List call.
        items.clear();
        for (int i = 0; i < count; ++i) {
            auto item = std::make_unique<TEmlFileItem>(std::to_string(i) + ".eml");
            // The item index equals the position in the list; the window uses it to find the row.
            item->SetItemIndex(i);
            item->SetSize(1000);
            item->SetSubject("件名 " + std::to_string(i));
            item->SetStandby(ready);
            items.push_back(std::move(item));
        }
        // Only this call tells the window about the new list. Changing the items alone updates
        // nothing on screen.
        Engine().OnFileList(Sender(), items);
    }
    TPostliftClass& Engine() { return m_form->Engine(); }
    // The callbacks want a worker thread as their sender. This one is made on first use, because
    // it needs the engine, and it is never started here, so it takes no slot in the engine.
    TWorkerThread& Sender() {
        if (!m_sender) m_sender = std::make_unique<TGetLabelThread>(Engine(), Engine().Settings());
        return *m_sender;
    }
    TEmlFileItem& Item(int index) { return *Engine().EmlFileList()[static_cast<std::size_t>(index)]; }
    // Asks the model directly, so a cell can be read without the window being shown.
    QString Cell(int row, int column) {
        return m_form->Model().data(m_form->Model().index(row, column), Qt::DisplayRole).toString();
    }
    // Sends no request anywhere: a port that nothing listens on ends a started pass at once.
    void PointAtNothing() {
        // Has to run before an action that starts a pass, or the pass would go to the host in the
        // engine's settings.
        Engine().SetImap4Host({"127.0.0.1", "user", "pass", 1, false});
        Engine().SetDataFolder((m_folder / "mail").string());
    }
    void WaitUntilIdle() {
        // The two Enabled calls are true while a thread holds its slot. An EXPECT is used so that
        // after a timeout the caller still goes on to its clean-up.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Engine().EnabledListThread() && !Engine().EnabledUploadThread(); },
                                    kGuiWaitMs));
    }

    void TearDown() override {
        // The sender refers to the engine and its settings, which go away with the window, so it
        // is released first.
        m_sender.reset();
        CloseWindow();
    }

    std::unique_ptr<TWorkerThread> m_sender;
};

// One row of the action table: reach brings a new window to the moment, and the three flags are
// the expected states of start, stop and reload.
struct Moment {
    const char* name;
    std::function<void(ListForm&)> reach;
    bool start, stop, reload;
};

// Each moment gets a window of its own, so the rows are independent and may be reordered or
// extended freely.
TEST_F(ListForm, ActionStatesFromCreationToClose) {
    const std::vector<Moment> moments = {
        {"window created", [](ListForm&) {}, false, false, true},
        {"window shown with a host and an account",
         [](ListForm& t) {
             t.m_form->show();
             // Lets the work that showing the window has posted run before the states are read.
             QCoreApplication::processEvents();
         },
         false, false, true},
        {"window shown without an account",
         [](ListForm& t) {
             // The account is a single space: a blank name counts as none, and without an account
             // there is nothing to reload from.
             t.Engine().SetImap4Host({"imap.example.jp", " ", "", 993, false});
             t.m_form->show();
             QCoreApplication::processEvents();
         },
         false, false, false},
        {"OnFileList with items", [](ListForm& t) { t.List(3, false); }, true, true, false},
        // Reload comes back once the listing thread has left its slot.
        {"OnFileList without items", [](ListForm& t) { t.List(0); }, false, false, false},
        {"OnFileList without items, then the slot left",
         [](ListForm& t) {
             t.List(0);
             // The sender was never started, so the list slot is free, and the notice about the
             // slots is what brings reload back.
             t.Engine().OnSlotsChanged(t.Engine());
         },
         false, false, true},
        {"OnFileData for the last row",
         [](ListForm& t) {
             // Row 0 is still not ready. It is the data of the last row that ends the listing:
             // stop goes off while start stays on.
             t.List(2, false);
             t.Item(1).SetStandby(true);
             t.Engine().OnFileData(t.Sender(), t.Item(1));
         },
         true, false, false},
        {"Act_Reload executed",
         [](ListForm& t) {
             // The states are read right after the trigger, before WaitUntilIdle turns the event
             // loop, so this is the moment while the pass is still running.
             t.PointAtNothing();
             t.Action("Act_Reload")->trigger();
         },
         false, true, false},
        {"Act_ImapStart executed",
         [](ListForm& t) {
             t.PointAtNothing();
             // The items are ready and start is on; on a disabled action the trigger would do
             // nothing.
             t.List(2);
             t.Action("Act_ImapStart")->trigger();
         },
         false, true, false},
        {"Act_ImapStop during the listing pass",
         [](ListForm& t) {
             t.PointAtNothing();
             t.Action("Act_Reload")->trigger();
             // Until the stopped pass has really ended no action is offered, not even reload.
             t.Action("Act_ImapStop")->trigger();
         },
         false, false, false},
        {"OnEndOfExecute",
         [](ListForm& t) {
             t.List(2);
             // Both items are still marked as not uploaded, yet start stays off: a finished run
             // differs from a cancelled one, which offers the remaining items again.
             t.Engine().OnEndOfExecute(t.Sender(), true);
         },
         false, false, true},
        {"OnEndOfCancelThrad with items pending",
         [](ListForm& t) {
             t.List(2);
             t.Engine().OnEndOfCancelThrad(t.Sender());
         },
         true, false, true},
        {"OnEndOfCancelThrad with every item uploaded",
         [](ListForm& t) {
             t.List(1);
             // Marked before the callback, because the window looks for items still to upload when
             // it arrives. With the only one done, start has nothing left to do.
             t.Item(0).SetUploadDone(true);
             t.Engine().OnEndOfCancelThrad(t.Sender());
         },
         false, false, true},
    };
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        OpenWindow();
        moment.reach(*this);
        EXPECT_EQ(Enabled("Act_ImapStart"), moment.start);
        EXPECT_EQ(Enabled("Act_ImapStop"), moment.stop);
        EXPECT_EQ(Enabled("Act_Reload"), moment.reload);
        // Some moments have started real threads. They have to leave their slots before the
        // sender, and then the window with its engine, are destroyed.
        WaitUntilIdle();
        m_sender.reset();
        CloseWindow();
    }
}

TEST_F(ListForm, PanelsCountAndSizeTheListAndRowsShowSizes) {
    OpenWindow();
    List(0);
    // An empty list leaves the panels blank and does not show a zero.
    EXPECT_EQ(m_form->PanelText(0), "");
    EXPECT_EQ(m_form->PanelText(1), "");

    auto& items = Engine().EmlFileList();
    items.clear();
    // The sizes sit on the border between units: 1024 is still shown in bytes, while 1025 becomes
    // kilobytes and is rounded up to 2.
    for (const int64_t size : {0, 1024, 1025}) {
        auto item = std::make_unique<TEmlFileItem>(std::to_string(size) + ".eml");
        // The size before the push is the position the item is about to get: 0, 1, 2.
        item->SetItemIndex(static_cast<int32_t>(items.size()));
        item->SetSize(size);
        items.push_back(std::move(item));
    }
    // Adds 117 larger items, for 120 in all.
    for (int i = 3; i < 120; ++i) {
        auto item = std::make_unique<TEmlFileItem>(std::to_string(i) + ".eml");
        item->SetItemIndex(i);
        item->SetSize(1'024'000);
        items.push_back(std::move(item));
    }
    Engine().OnFileList(Sender(), items);
    EXPECT_EQ(Cell(0, ui::FileListModel::kSize), "0 B");
    EXPECT_EQ(Cell(1, ui::FileListModel::kSize), "1024 B");
    EXPECT_EQ(Cell(2, ui::FileListModel::kSize), "2 KB");
    EXPECT_EQ(Cell(1, ui::FileListModel::kFileName), "1024.eml");
    EXPECT_EQ(m_form->PanelText(0), "120 アイテム");
    // The sum is 117 * 1,024,000 + 2,049 = 119,810,049 bytes. Divided by 1,024,000 that is
    // 117.002, rounded up to 118. Units of 1,048,576 bytes would give 115, so the panel's megabyte
    // is 1000 kilobytes of 1024.
    EXPECT_EQ(m_form->PanelText(1), "118 MB");
    EXPECT_EQ(m_form->PanelText(3), QString::fromStdString(Engine().DataPlace()));

    for (int i = 0; i < 3; ++i) {
        // The flag is set first, since the callback makes the panel count the finished items. The
        // count before the slash appears only once there is one: 120 before, 3/120 after.
        Item(i).SetUploadDone(true);
        Engine().OnFileUploadState(Sender(), Item(i), 4, 0, 0);
    }
    EXPECT_EQ(m_form->PanelText(0), "3/120 アイテム");
}

TEST_F(ListForm, DateColumnByDistanceFromNow) {
    // Now is handed in, so the result does not depend on the day the test runs.
    const TDateTime now = EncodeDateTime(2026, 12, 15, 18, 0, 0, 0);
    struct Row {
        TDateTime date;
        const char* text;
    };
    // Nine hours back on the same day gives the time alone, without a leading zero in the hour;
    // another month of the same year adds month and day; another year gives the full date. Seconds
    // are not shown.
    for (const auto& row : {Row{EncodeDateTime(2026, 12, 15, 9, 5, 0, 0), "9:05"},
                            Row{EncodeDateTime(2026, 3, 4, 7, 8, 0, 0), "3/04 07:08"},
                            Row{EncodeDateTime(2010, 6, 1, 8, 5, 9, 0), "2010/06/01 08:05"}}) {
        EXPECT_EQ(ui::FileListModel::DateText(row.date, now), row.text);
    }
}

TEST_F(ListForm, StateCellsFollowTheUploadStates) {
    OpenWindow();
    List(3);
    struct Row {
        int32_t state;
        int32_t retryCount;
        const char* text;
    };
    // State 3 comes twice to show the retry count: 0 adds nothing, 2 adds [2]. The finished state
    // is last, so the panel checked after the loop has one upload to count.
    for (const auto& row : {Row{-2, 0, "ラベル不明"}, Row{-1, 0, "失敗"}, Row{3, 0, "処理中"}, Row{3, 2, "処理中[2]"},
                            Row{7, 0, "---"}, Row{4, 0, "完了"}}) {
        SCOPED_TRACE(row.text);
        // Retry count and done flag live in the item, not in the callback's arguments, so they are
        // set before the window is told.
        Item(1).SetRetryCount(row.retryCount);
        Item(1).SetUploadDone(row.state == 4);
        Engine().OnFileUploadState(Sender(), Item(1), row.state, 0, 0);
        EXPECT_EQ(Cell(1, ui::FileListModel::kState), row.text);
    }
    EXPECT_EQ(m_form->PanelText(0), "1/3 アイテム");
    EXPECT_EQ(m_form->findChild<QTableView*>("ListView1")->currentIndex().row(), 1) << "state 3 selects the row";
    // Column 0 carries the picture as its decoration, next to the subject text.
    const auto picture = [&](int row) {
        return qvariant_cast<QIcon>(m_form->Model().data(m_form->Model().index(row, 0), Qt::DecorationRole));
    };
    EXPECT_FALSE(picture(0).isNull()) << "a ready row shows whether it was sent or received";

    // An item whose row went with a list update: nothing happens.
    TEmlFileItem stranger("stranger.eml");
    // The index is that of a real row, but the item is a different object. The window has to
    // compare the item itself: going by index alone, row 2 would turn to 失敗 and take the other
    // subject.
    stranger.SetItemIndex(2);
    stranger.SetStandby(true);
    stranger.SetSubject("別の件名");
    Engine().OnFileUploadState(Sender(), stranger, -1, 0, 0);
    Engine().OnFileData(Sender(), stranger);
    // Row 2 never got a state of its own, so its cell has to be empty still.
    EXPECT_EQ(Cell(2, ui::FileListModel::kState), "");
    EXPECT_EQ(Cell(2, ui::FileListModel::kSubject), "件名 2");
}

TEST_F(ListForm, DebugModeOnlyFromTheFirstArgument) {
    // The first entry is the program itself, so the switch counts only in second place, and in
    // either case of letters.
    EXPECT_TRUE(ui::TListForm::IsDebugMode({"postlift", "/DEBUG"}));
    EXPECT_TRUE(ui::TListForm::IsDebugMode({"postlift", "/debug", "x"}));
    EXPECT_FALSE(ui::TListForm::IsDebugMode({"postlift", "x", "/debug"}));
    EXPECT_FALSE(ui::TListForm::IsDebugMode({"postlift"}));
    OpenWindow(true);
    EXPECT_TRUE(m_form->findChild<QMenu*>("Menu_Debug")->menuAction()->isVisible());
    // OpenWindow builds the new window before it releases the old one, so closing first avoids two
    // at a time.
    CloseWindow();
    OpenWindow(false);
    EXPECT_FALSE(m_form->findChild<QMenu*>("Menu_Debug")->menuAction()->isVisible());
}

TEST_F(ListForm, TheHistoryRecordsOnlyWhileShown) {
    OpenWindow();
    // The history window is still hidden, so this text reaches the status panel but leaves no
    // entry behind.
    Engine().WriteStatus("見えない", engine::StatusHide::UntilNext());
    EXPECT_TRUE(m_debugForm.History().isEmpty());
    m_debugForm.show();
    Engine().WriteStatus("記録される", engine::StatusHide::HistoryOnly());
    // An entry has something in front of the text, set off by a tab, so only the end is compared.
    EXPECT_TRUE(m_debugForm.History().endsWith("\t記録される")) << m_debugForm.History().toStdString();
    EXPECT_EQ(m_form->PanelText(2), "見えない") << "a negative hide time reaches the history only";
    Engine().WriteStatus("表示される", engine::StatusHide::UntilNext());
    EXPECT_EQ(m_form->PanelText(2), "表示される");
    // The history window belongs to the harness and not to the main window, so closing that one
    // would not hide it.
    m_debugForm.hide();
}

// Checks both directions: what closing writes to the file, and what the next window takes from it.
TEST_F(ListForm, WindowPlaceAndReloadAtStartupLiveInTheSettingsFile) {
    OpenWindow();
    m_form->setGeometry(40, 50, 800, 400);
    Action("Act_ReloadAtStartup")->setChecked(true);
    CloseWindow();
    // Opened after the close, since that is when the place is written.
    const platform::IniFile ini(IniPath());
    // The defaults of 0 and false differ from the expected values, so a missing key fails and does
    // not slip through.
    EXPECT_EQ(ini.ReadInteger("Position", "Width", 0), 800);
    EXPECT_EQ(ini.ReadInteger("Position", "Height", 0), 400);
    EXPECT_TRUE(ini.ReadBool("Startup", "Reload", false));

    OpenWindow();
    EXPECT_EQ(m_form->geometry().size(), QSize(800, 400));
    EXPECT_EQ(m_form->geometry().topLeft(), QPoint(40, 50));
    EXPECT_TRUE(Action("Act_ReloadAtStartup")->isChecked());
}

TEST_F(ListForm, ActionsCarryTheirCaptionsAndShortcuts) {
    OpenWindow();
    struct Row {
        const char* name;
        const char* caption;
        QKeySequence shortcut;
    };
    // Act_Exit is listed with an empty sequence: it must have no shortcut of its own.
    for (const auto& row :
         {Row{"Act_ImapStart", "開始(&S)", QKeySequence(Qt::Key_F9)},
          Row{"Act_ImapStop", "停止(&T)", QKeySequence(Qt::SHIFT | Qt::Key_F9)},
          Row{"Act_Setup", "設定(&E)...", QKeySequence(Qt::Key_F11)},
          Row{"Act_FilterSetup", "フィルタ設定(&F)..", QKeySequence(Qt::CTRL | Qt::Key_F11)},
          Row{"Act_Reload", "リスト更新(&R)", QKeySequence(Qt::Key_F5)}, Row{"Act_Exit", "終了(&X)", QKeySequence()}}) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(Action(row.name), nullptr);
        EXPECT_EQ(Action(row.name)->text(), row.caption);
        EXPECT_EQ(Action(row.name)->shortcut(), row.shortcut);
    }
    // Before the window is shown windowHandle may still be null, and the title is read from there.
    m_form->show();
    // The title bar's text, as the window system gets it.
    EXPECT_EQ(m_form->windowHandle()->title(), "Postlift - " + QString::fromStdString(GetFileVersionText()));
}

// Reload follows the engine's slots: after a listing that found nothing it comes back once the listing thread has
// left its slot (before, it was offered at once, and a reload then was refused and cleared the rows).
TEST_F(ListForm, ReloadIsOfferedOnlyOnceTheListingHasLeftItsSlot) {
    OpenWindow();
    PointAtNothing();
    // The data folder exists but holds nothing, so the listing has a real place to look in.
    std::filesystem::create_directories(m_folder / "mail");
    std::vector<bool> slotFreeWhenOffered;
    // The changed signal comes for any property of the action, hence the test for enabled. Each
    // entry records whether the list slot was free at the moment reload was offered.
    QObject::connect(Action("Act_Reload"), &QAction::changed, m_form.get(), [&] {
        if (Enabled("Act_Reload")) slotFreeWhenOffered.push_back(!Engine().EnabledListThread());
    });
    // Without this, turning the action on would be no change, no signal would come and the vector
    // would stay empty.
    Action("Act_Reload")->setEnabled(false);  // as a list update leaves it
    Engine().Start_ListFile();
    WaitUntilIdle();
    // The slots may be free before the window has handled the notice, so what is still posted is
    // run first.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Enabled("Act_Reload"));
    // One entry and a true one: reload was offered exactly once, and not before the slot was free.
    EXPECT_EQ(slotFreeWhenOffered, std::vector<bool>{true});
}

// An English locale gets the English user interface: actions, buttons, column captions, status panels.
TEST_F(ListForm, AnEnglishLocaleGetsTheEnglishUserInterface) {
    // A null result is the normal answer for Japanese, not a failure to load.
    EXPECT_EQ(ui::LoadTranslation(QLocale(QLocale::Japanese, QLocale::Japan), {POSTLIFT_TEST_BUILD_BIN, false}),
              nullptr)
        << "Japanese is the program's own language";
    const auto english =
        ui::LoadTranslation(QLocale(QLocale::English, QLocale::UnitedStates), {POSTLIFT_TEST_BUILD_BIN, false});
    ASSERT_NE(english, nullptr);
    // Installed before the window is made, so its texts are looked up in English from the start.
    QCoreApplication::installTranslator(english.get());
    OpenWindow();
    m_form->resize(980, 420);
    List(3);
    EXPECT_EQ(Action("Act_ImapStart")->text(), "&Start");
    EXPECT_EQ(m_form->findChild<QPushButton*>("Button_Reload")->text(), "&Reload list");
    EXPECT_EQ(m_form->Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Subject");
    EXPECT_EQ(m_form->PanelText(0), "3 items");
    Screenshot(*m_form, "main-window-en.png");
    CloseWindow();
    // All tests share one QApplication, so the translator is taken out again for those that expect
    // Japanese texts.
    QCoreApplication::removeTranslator(english.get());
}

// The start button is the window's default button: Enter and the keypad's Enter in the list start the upload, and
// only while it may start.
TEST_F(ListForm, EnterInTheListStartsTheUpload) {
    OpenWindow();
    m_form->show();
    m_form->activateWindow();
    // Key focus needs an active window, and activation arrives through the event loop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
    auto* list = m_form->findChild<QTableView*>("ListView1");
    list->setFocus();
    // The spy counts only real triggers; a disabled action emits none, which is why the first
    // Enter leaves it at 0.
    QSignalSpy started(Action("Act_ImapStart"), &QAction::triggered);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(started.count(), 0) << "nothing to upload";
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Turned on by hand before each key: there is no list here, and a started upload may turn
        // the action off again.
        Action("Act_ImapStart")->setEnabled(true);
        // Qt reports the keypad's key as Key_Enter with the keypad modifier, so the two keys reach
        // the list as different events.
        QTest::keyClick(list, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    }
    EXPECT_EQ(started.count(), 2);
}

TEST_F(ListForm, FilterSetupEditsTheFilterFileBesideTheSettings) {
    TEmlFilterItem filter;
    filter.SetCaption("家族");
    // The file name is derived from the settings path, so the window finds the file without being
    // told where it is.
    ASSERT_TRUE(engine::WriteFilterFile(engine::FilterFileNameFor(IniPath()), {filter.DataString()}));
    OpenWindow();
    m_form->show();
    // Starts at -1, so a dialog that never opened cannot be taken for one with an empty list.
    int rows = -1;
    OnNextModal<ui::TFilterSetupForm>([&rows](ui::TFilterSetupForm& dialog) {
        rows = static_cast<int>(dialog.DataStrings().size());
        dialog.reject();
    });
    Action("Act_FilterSetup")->trigger();
    EXPECT_EQ(rows, 1);
}

TEST_F(ListForm, SettingsCancelledChangeNothing) {
    const ScopedEnv noClient("POSTLIFT_OAUTH_FILE", (m_folder / "postlift-oauth.ini").string());
    OpenWindow();
    m_form->show();
    // Copied before the dialog opens, so the comparison does not read the same object twice.
    const std::string host = Engine().Imap4Host().Host;
    OnNextModal<ui::TSetupForm>([](ui::TSetupForm& dialog) {
        dialog.findChild<QLineEdit*>("LabeledEdit_ImapHost")->setText("elsewhere.example.jp");
        dialog.findChild<QPushButton*>("Button_Cancel")->click();
    });
    Action("Act_Setup")->trigger();
    EXPECT_EQ(Engine().Imap4Host().Host, host);
    // Has to be checked while the window is open, because closing it writes the settings file.
    EXPECT_FALSE(std::filesystem::exists(IniPath())) << "nothing saved";
}

TEST_F(ListForm, WithoutATrustStoreTheWindowSaysSoAndListsNothing) {
    // Both variables are set before the window is made, and they name places that do not exist, so
    // OpenSSL finds no certificates there.
    const ScopedEnv file("SSL_CERT_FILE", (m_folder / "none.pem").string());
    const ScopedEnv dir("SSL_CERT_DIR", (m_folder / "none").string());
    OpenWindow();
    QString said;
    // Queued before the show that leads to the message. The text is copied out because the box is
    // gone when the test goes on.
    OnNextMessage([&](QMessageBox& box) {
        said = box.text();
        box.button(QMessageBox::No)->click();
    });
    m_form->show();
    // The message may come after show has returned, so the test waits for its text and not for the
    // window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !said.isEmpty(); }, kGuiWaitMs));
    EXPECT_TRUE(said.startsWith("実行に必要なライブラリ(OpenSSL (libssl)")) << said.toStdString();
    EXPECT_FALSE(Enabled("Act_Reload"));
}

// An installed package has no source tree: its support page is the installed README unless a page is named.
TEST(UiHelpers, TheSupportPageIsTheInstalledDocumentationUnlessOneIsNamed) {
    // The documentation is found relative to the program's folder: /opt/postlift/bin leads to
    // /opt/postlift/share/doc/postlift. The flag tells an installed program from one in a build
    // tree.
    const platform::ProgramPlace installed{"/opt/postlift/bin", true};
    EXPECT_EQ(ui::SupportPage("", "", installed).toLocalFile(), "/opt/postlift/share/doc/postlift/README.md");
    EXPECT_EQ(ui::SupportPage("", "", {"/build/src/app", false}).toLocalFile(), POSTLIFT_TEST_SOURCE_README);
    EXPECT_EQ(ui::SupportPage("", "https://example.org/project", installed), QUrl("https://example.org/project"))
        << "a page set at build time";
    EXPECT_EQ(ui::SupportPage("https://example.org/help", "https://example.org/project", installed),
              QUrl("https://example.org/help"))
        << "the installation's page first";
}

TEST(UiHelpers, EnableControlsByTagTouchesOnlyThatTag) {
    QWidget form;
    std::vector<QPushButton*> buttons;
    // The tag 1 appears on both sides of the 2, so stopping at the first match would leave the
    // third button enabled.
    for (const int tag : {1, 2, 1}) {
        buttons.push_back(new QPushButton(&form));
        buttons.back()->setProperty("tag", tag);
    }
    // A button without the property has to be left alone, like one with another tag.
    auto* untagged = new QPushButton(&form);
    ui::EnableControlsByTag(&form, 1, false);
    EXPECT_FALSE(buttons[0]->isEnabled());
    EXPECT_TRUE(buttons[1]->isEnabled());
    EXPECT_FALSE(buttons[2]->isEnabled());
    EXPECT_TRUE(untagged->isEnabled());
}

TEST(UiHelpers, SnapMovesThePointerOntoTheDefaultButtonOnlyWhenAsked) {
    QWidget form;
    form.setGeometry(100, 100, 300, 200);
    auto* other = new QPushButton("other", &form);
    other->setGeometry(10, 10, 80, 30);
    auto* preferred = new QPushButton("default", &form);
    preferred->setGeometry(200, 150, 80, 30);
    preferred->setDefault(true);
    form.show();
    // A known start, so that staying put and moving can be told apart.
    QCursor::setPos(0, 0);
    ui::SnapCursorToDefaultButton(&form, false);
    EXPECT_EQ(QCursor::pos(), QPoint(0, 0));
    ui::SnapCursorToDefaultButton(&form, true);
    // The button is 80 by 30, so (40, 15) is its centre. With the button at (200, 150) in a form
    // at (100, 100), that is (340, 265) on the screen.
    EXPECT_EQ(QCursor::pos(), preferred->mapToGlobal(QPoint(40, 15)));
}

}  // namespace
}  // namespace postlift::test
