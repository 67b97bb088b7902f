// The filter list and the filter editor without a server: rows and their cells, the commands, the editor's rules,
// and what OK and Cancel leave in the filter file.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

#include "engine/contacts/filter_file.h"
#include "engine/core/eml_filter_item.h"
#include "gui_fixture.h"
#include "ui/filter_setup_form.h"

namespace postlift::test {
namespace {

// A filter line as the program writes it.
std::string Line(const std::string& caption, const std::string& label, bool enabled = true, int mailType = 0) {
    // Setting caption and match string from one argument, with target and match type fixed, makes
    // the result depend on the arguments alone. Line("a", "A") is therefore the same text on every
    // call, which the command test uses to check that a moved filter comes back unchanged.
    TEmlFilterItem filter;
    filter.SetCaption(caption);
    filter.SetImap4Label(label);
    filter.SetEnabled(enabled);
    filter.SetMailType(mailType);
    filter.SetTarget("From");
    filter.SetMatchStr(caption);
    filter.SetMatchType(1);
    return filter.DataString();
}

// Drives one filter list form held in m_list. OpenList has to run before the other helpers, since
// they reach into that form. From GuiHarness come only the temp folder, the settings path, the
// modal handler and the screenshots; no main window is opened here.
class FilterDialogs : public ::testing::Test, public GuiHarness {
public:
    void OpenList(const std::vector<std::string>& lines) {
        // Nothing listens on port 1: these tests never reach a server.
        m_list = std::make_unique<ui::TFilterSetupForm>(THostData{"127.0.0.1", "user", "pass", 1, false}, IniPath());
        // Rows are loaded before the form is shown, so a test that clicks by coordinates finds
        // them laid out.
        m_list->LoadFilters(lines);
        m_list->show();
    }
    // Widgets are found by object name and used without a null check, so the names set in the form
    // are part of what these tests rely on.
    QTreeWidget* List() { return m_list->findChild<QTreeWidget*>("ListView1"); }
    // The row has to exist: topLevelItem gives null for an index out of range.
    QString Cell(int row, int column) { return List()->topLevelItem(row)->text(column); }
    void Select(int row) { List()->setCurrentItem(List()->topLevelItem(row)); }
    // Gives -1 when no row is current, because indexOfTopLevelItem does not find a null item.
    int Selected() { return List()->indexOfTopLevelItem(List()->currentItem()); }
    // A disabled action ignores trigger, just as a disabled button ignores click, so both helpers
    // respect the form's enabled states.
    void Command(const char* name) { m_list->findChild<QAction*>(name)->trigger(); }
    void Press(const char* name) { m_list->findChild<QPushButton*>(name)->click(); }
    // The next editor, with act playing the user.
    static void OnEditor(std::function<void(QDialog&)> act) { OnNextModal<QDialog>(std::move(act)); }
    // Fills the three text fields only. Target, match type, mail type and the enabled box keep
    // what the editor opened with.
    static void Fill(QDialog& editor, const QString& caption, const QString& label, const QString& match) {
        editor.findChild<QLineEdit*>("Edit_Caption")->setText(caption);
        editor.findChild<QLineEdit*>("Edit_Imap4Label")->setText(label);
        editor.findChild<QLineEdit*>("Edit_MatchStr")->setText(match);
    }
    static QPushButton* EditorOk(QDialog& editor) { return editor.findChild<QPushButton*>("Button_Ok"); }

    // Destroys the form while the harness and its temp folder still exist.
    void TearDown() override { m_list.reset(); }

    std::unique_ptr<ui::TFilterSetupForm> m_list;
};

TEST_F(FilterDialogs, RowsShowNameMailTypeAndADisabledState) {
    // Five lines go in, two of them blank, one with spaces and one empty, so three rows remain.
    // Mail types 0, 1 and 2 cover the three texts of the second column.
    OpenList({Line("家族", "family"), "   ", Line("会社", "work", false, 1), "", Line("送信済み", "sent", true, 2)});
    ASSERT_EQ(List()->topLevelItemCount(), 3) << "blank lines are skipped";
    Screenshot(*m_list, "filters.png");
    // The third column carries text only for the disabled filter and stays empty for enabled ones.
    const std::vector<std::vector<QString>> cells = {
        {"家族", "全て", ""}, {"会社", "受信", "無効"}, {"送信済み", "送信", ""}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(Cell(row, column), cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)])
                << row << "," << column;
        }
    }
}

// The rows change step by step and each step builds on the last: a b c, after the move b a c,
// after the edit b a c2, after the delete a c2, after the add a c2 d.
TEST_F(FilterDialogs, CommandsAddEditDeleteAndMoveKeepingTheMovedFilterSelected) {
    OpenList({Line("a", "A"), Line("b", "B"), Line("c", "C")});

    // No handler is queued, so a modal editor opening here would have nobody to close it.
    Command("Act_Edit");  // nothing selected: nothing happens
    Select(0);
    Press("Button_Up");
    EXPECT_EQ(Cell(0, 0), "a") << "the first row does not move up";
    Press("Button_Down");
    EXPECT_EQ(Cell(1, 0), "a");
    EXPECT_EQ(Selected(), 1) << "the moved filter stays selected";
    // The order is now b, a, c, so row 2 is c, the one the editor is expected to show next.
    Select(2);
    Press("Button_Down");
    EXPECT_EQ(Cell(2, 0), "c") << "the last row does not move down";

    // Queued before the double click, because the modal editor runs inside that event and the
    // handler has to be waiting on its timer by then.
    OnEditor([](QDialog& editor) {
        EXPECT_EQ(editor.findChild<QLineEdit*>("Edit_Caption")->text(), "c");
        EXPECT_EQ(editor.windowTitle(), "c - フィルタ編集");
        editor.findChild<QLineEdit*>("Edit_Caption")->setText("c2");
        editor.findChild<QCheckBox*>("CheckBox_Enabled")->click();
        EditorOk(editor)->click();
    });
    // visualItemRect answers in viewport coordinates, which is why the mouse events go to the
    // viewport and not to the tree widget.
    const QPoint lastRow = List()->visualItemRect(List()->topLevelItem(2)).center();
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, lastRow);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, lastRow);
    // The editor has already closed when the double click returns, so the row can be read at once.
    EXPECT_EQ(Cell(2, 0), "c2");
    EXPECT_EQ(Cell(2, 2), "無効");

    // Row 0 is b by now. Deleting it leaves a in front, which shows that the command takes the
    // selected row.
    Select(0);
    Command("Act_Delete");
    ASSERT_EQ(List()->topLevelItemCount(), 2);
    EXPECT_EQ(Cell(0, 0), "a");

    OnEditor([](QDialog& editor) {
        Fill(editor, "d", "D", "d@example.jp");
        EditorOk(editor)->click();
    });
    Command("Act_Add");
    ASSERT_EQ(List()->topLevelItemCount(), 3);
    EXPECT_EQ(Cell(2, 0), "d");
    EXPECT_NE(Selected(), 2) << "a new row is not selected";

    // Leaves the editor through reject, without filling or accepting it.
    OnEditor([](QDialog& editor) { editor.reject(); });
    Command("Act_Add");
    EXPECT_EQ(List()->topLevelItemCount(), 3) << "a cancelled editor adds nothing";

    // DataStrings follows the rows as shown, so the order after the move is checked here as well
    // as the contents.
    const auto lines = m_list->DataStrings();
    ASSERT_EQ(lines.size(), 3U);
    // Moved but not edited, this filter has to come back as exactly the text that was loaded.
    EXPECT_EQ(lines[0], Line("a", "A"));
    EXPECT_EQ(TEmlFilterItem(lines[1]).Caption(), "c2");
    EXPECT_FALSE(TEmlFilterItem(lines[1]).Enabled());
    // Fill touched neither target, match type nor the enabled box, so these values are the
    // defaults of a new filter.
    const TEmlFilterItem added(lines[2]);
    EXPECT_EQ(added.Imap4Label(), "D");
    EXPECT_EQ(added.Target(), "From");
    EXPECT_EQ(added.MatchType(), 1);
    EXPECT_TRUE(added.Enabled());
}

// All expectations about the editor run inside the handler, while Act_Add at the end is still
// waiting for the modal dialog.
TEST_F(FilterDialogs, EditorOkAndEnabledRules) {
    OpenList({});
    OnEditor([](QDialog& editor) {
        auto* target = editor.findChild<QComboBox*>("ComboBox_Target");
        EXPECT_EQ(target->currentText(), "From");
        EXPECT_EQ(editor.findChild<QComboBox*>("ComboBox_MatchType")->currentText(), "を含む");
        EXPECT_EQ(editor.findChild<QComboBox*>("ComboBox_MailType")->currentText(), "全て");
        EXPECT_TRUE(editor.findChild<QCheckBox*>("CheckBox_Enabled")->isChecked());
        // A new filter starts with blank fields, so OK is off until they are filled.
        EXPECT_FALSE(EditorOk(editor)->isEnabled());
        Fill(editor, "家族", "家族", "mom@example.jp");
        Screenshot(editor, "filter-editor.png");
        // Caption, label, target and match string each have to hold more than white space. Four
        // cases blank one of them, as with a match string of a single tab; " family " with " x "
        // passes, since blanks around a text do no harm.
        const struct {
            QString caption, label, target, match;
            bool ok;
        } cases[] = {
            {"family", "家族", "From", "mom@example.jp", true}, {"   ", "家族", "From", "mom@example.jp", false},
            {"family", " ", "From", "mom@example.jp", false},   {"family", "家族", "", "mom@example.jp", false},
            {"family", "家族", "To,Cc", "\t", false},           {" family ", "家族", "Subject", " x ", true},
        };
        // Each round sets all four inputs, so a blank from the case before cannot carry over.
        for (const auto& c : cases) {
            Fill(editor, c.caption, c.label, c.match);
            // A box that is not editable ignores text missing from its list, so the empty target
            // counts only because the box takes it.
            target->setCurrentText(c.target);
            EXPECT_EQ(EditorOk(editor)->isEnabled(), c.ok)
                << c.caption.toStdString() << "|" << c.label.toStdString() << "|" << c.target.toStdString();
        }
        // The box was checked, so this click disables the filter.
        editor.findChild<QCheckBox*>("CheckBox_Enabled")->click();
        // Looked up as QWidget because the names mix edits, combo boxes, labels and a check box.
        for (const char* name :
             {"Edit_Imap4Label", "ComboBox_MailType", "Label_MailType", "ComboBox_Target", "Edit_MatchStr",
              "Edit_MatchStr_Caption", "ComboBox_MatchType", "CheckBox_ConvGroup"}) {
            EXPECT_FALSE(editor.findChild<QWidget*>(name)->isEnabled()) << name;
        }
        EXPECT_TRUE(editor.findChild<QWidget*>("Edit_Caption")->isEnabled());
        EXPECT_TRUE(editor.findChild<QPushButton*>("Button1")->isEnabled()) << "参照 follows the TLS check only";
        // Ends the modal dialog so that Act_Add can return.
        editor.reject();
    });
    Command("Act_Add");
}

// The cancelled run comes first: it leaves the legacy file in place as the input of the run that
// ends with OK.
TEST_F(FilterDialogs, OkRewritesTheFileInRowOrderAndCancelLeavesItByteIdentical) {
    // Written by the old program: Shift_JIS, LF only, a blank line.
    const std::string legacy =
        "Enabled=1;Caption=\x89\xc6\x91\xb0;Imap4Label=family\n\nEnabled=1;Caption=b;Imap4Label=B\n";
    // The four escaped bytes are the caption that is expected as 家族 once the file has been read
    // back.
    const auto file = m_folder.Write("postlift.flt", legacy);
    // The handler is queued first, since ShowFilterSetupDialog returns only after the dialog has
    // closed. Its result tells OK (true) from Cancel (false).
    const auto run = [&](const std::function<void(ui::TFilterSetupForm&)>& act) {
        OnNextModal<ui::TFilterSetupForm>(act);
        return ui::ShowFilterSetupDialog(file, THostData{"127.0.0.1", "user", "pass", 1, false}, IniPath());
    };
    const auto moveSecondUp = [](ui::TFilterSetupForm& form) {
        auto* list = form.findChild<QTreeWidget*>("ListView1");
        list->setCurrentItem(list->topLevelItem(1));
        form.findChild<QPushButton*>("Button_Up")->click();
    };
    // The moved row stays selected, so the delete removes b. Both changes exist only in the form
    // when Cancel is pressed.
    EXPECT_FALSE(run([&](ui::TFilterSetupForm& form) {
        moveSecondUp(form);
        form.findChild<QAction*>("Act_Delete")->trigger();
        form.findChild<QPushButton*>("Button_Cancel")->click();
    }));
    // Compares raw bytes, so a changed encoding, line end or dropped blank line would show.
    EXPECT_EQ(m_folder.Read("postlift.flt"), legacy);

    EXPECT_TRUE(run([&](ui::TFilterSetupForm& form) {
        moveSecondUp(form);
        form.findChild<QPushButton*>("Button_OK")->click();
    }));
    std::vector<std::string> lines;
    ASSERT_TRUE(engine::ReadFilterFile(file, lines));
    // The blank line between the filters is not among the lines read back.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(TEmlFilterItem(lines[0]).Caption(), "b");
    EXPECT_EQ(TEmlFilterItem(lines[1]).Caption(), "家族");
    // If the first LF is at 11, CR LF starts at 10 and 10 + 1 matches. With a bare LF the second
    // search gives npos, and npos + 1 wraps to 0, which does not match. Only the first line end is
    // tested.
    EXPECT_EQ(m_folder.Read("postlift.flt").find('\n'), m_folder.Read("postlift.flt").find("\r\n") + 1) << "CR LF";
}

}  // namespace
}  // namespace postlift::test
