// The filter editor: one rule's fields, the label menu over the list's mailbox names.

#include <QMenu>
#include <QShowEvent>

#include "net/tls_support.h"
#include "ui/filter_setup_form.h"
#include "ui/form_helpers.h"
#include "ui_filter_setup_sub_form.h"

namespace postlift::ui {
namespace {

// EnableControlsByTag compares this number with the widgets' "tag" property, so it must agree with
// the value set in the form design.
constexpr int kTagRule = 10;
// A position in ComboBox_MatchType, not a text: reordering the entries of the box changes what a
// new filter starts with.
constexpr int kMatchContains = 1;

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string Utf8(const QString& text) { return text.toStdString(); }

class TFilterSetupSubForm final : public QDialog {
public:
    explicit TFilterSetupSubForm(TFilterSetupForm& owner) : QDialog(&owner), m_owner(owner) {
        m_ui.setupUi(this);
        setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
        m_labelMenu = new QMenu(this);
        m_labelMenu->setObjectName("PopupMenu_Label");
        connect(m_ui.Edit_Caption, &QLineEdit::textChanged, this, [this] { ApplyCaptionRule(); });
        for (QLineEdit* field : {m_ui.Edit_Imap4Label, m_ui.Edit_MatchStr}) {
            connect(field, &QLineEdit::textChanged, this, [this] { ApplyOkRule(); });
        }
        connect(m_ui.ComboBox_Target, &QComboBox::currentTextChanged, this, [this] { ApplyOkRule(); });
        for (QComboBox* box : {m_ui.ComboBox_MailType, m_ui.ComboBox_MatchType}) {
            connect(box, &QComboBox::currentIndexChanged, this, [this] { ApplyOkRule(); });
        }
        // clicked reports the user's clicks but not setChecked, which is why Fill calls
        // ApplyEnabledRule itself.
        connect(m_ui.CheckBox_Enabled, &QCheckBox::clicked, this, [this] { ApplyEnabledRule(); });
        connect(m_ui.Button1, &QPushButton::clicked, this, [this] { ShowLabelMenu(); });
        connect(m_ui.Button_Ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(m_ui.Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

    // A null filter means a new rule: two boxes get a starting choice and the other widgets keep
    // the state of the form design.
    void Fill(const TEmlFilterItem* filter) {
        if (filter == nullptr) {
            m_ui.ComboBox_MatchType->setCurrentIndex(kMatchContains);
            m_ui.ComboBox_Target->setCurrentText("From");
        } else {
            m_ui.Edit_Caption->setText(Text(filter->Caption()));
            m_ui.CheckBox_Enabled->setChecked(filter->Enabled());
            m_ui.Edit_Imap4Label->setText(Text(filter->Imap4Label()));
            m_ui.ComboBox_MailType->setCurrentIndex(filter->MailType());
            m_ui.ComboBox_Target->setCurrentText(Text(filter->Target()));
            m_ui.Edit_MatchStr->setText(Text(filter->MatchStr()));
            m_ui.ComboBox_MatchType->setCurrentIndex(filter->MatchType());
            m_ui.CheckBox_ConvGroup->setChecked(filter->ConvertGroup());
        }
        // Setting a text equal to the present one sends no textChanged, so with an empty caption
        // no handler would have run. These calls put the title, the OK button and the tagged
        // widgets right in either case.
        ApplyCaptionRule();
        ApplyEnabledRule();
    }

    // Texts are stored as typed: the trimming in ApplyOkRule serves the test alone. Mail type and
    // match type are stored as box positions.
    void Store(TEmlFilterItem& filter) const {
        filter.SetEnabled(m_ui.CheckBox_Enabled->isChecked());
        filter.SetCaption(Utf8(m_ui.Edit_Caption->text()));
        filter.SetImap4Label(Utf8(m_ui.Edit_Imap4Label->text()));
        filter.SetMailType(m_ui.ComboBox_MailType->currentIndex());
        filter.SetTarget(Utf8(m_ui.ComboBox_Target->currentText()));
        filter.SetMatchStr(Utf8(m_ui.Edit_MatchStr->text()));
        filter.SetMatchType(m_ui.ComboBox_MatchType->currentIndex());
        filter.SetConvertGroup(m_ui.CheckBox_ConvGroup->isChecked());
    }

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        SnapCursorToDefaultButton(this);
    }

private:
    void ApplyCaptionRule() {
        setWindowTitle(m_ui.Edit_Caption->text() + Translated("FilterSetupSubForm", " - フィルタ編集"));
        ApplyOkRule();
    }

    void ApplyOkRule() {
        const auto filled = [](const QString& text) { return !text.trimmed().isEmpty(); };
        m_ui.Button_Ok->setEnabled(filled(m_ui.Edit_Caption->text()) && filled(m_ui.Edit_Imap4Label->text()) &&
                                   filled(m_ui.ComboBox_Target->currentText()) && filled(m_ui.Edit_MatchStr->text()));
    }

    void ApplyEnabledRule() {
        EnableControlsByTag(this, kTagRule, m_ui.CheckBox_Enabled->isChecked());
        // Comes after the tag pass so that the state of the label button follows the TLS
        // libraries, whatever that pass did to it.
        m_ui.Button1->setEnabled(TlsLibrariesPresent());
    }

    void ShowLabelMenu() {
        m_labelMenu->clear();
        connect(m_labelMenu->addAction(Translated("FilterSetupSubForm", "ラベルリストの更新(&U)")), &QAction::triggered,
                &m_owner, [owner = &m_owner] { owner->UpdateLabelList(); });
        if (HaveLabelList()) {
            m_labelMenu->addSeparator();
            AddLabelEntries(m_labelMenu, m_owner.LabelList, m_ui.Edit_Imap4Label);
        }
        m_labelMenu->popup(m_ui.Button1->mapToGlobal(QPoint(0, m_ui.Button1->height())));
    }

    // Asks the server only when the list has no names yet.
    bool HaveLabelList() {
        // Lives until the return expression has been worked out, so the wait cursor covers the
        // whole server query. A query that brings no names is repeated at the next opening.
        const BusyCursor busy;
        return !m_owner.LabelList.isEmpty() || m_owner.UpdateLabelList();
    }

    Ui::FilterSetupSubForm m_ui;
    TFilterSetupForm& m_owner;
    QMenu* m_labelMenu = nullptr;
};

}  // namespace

// An existing filter is changed in place, so pointers to it stay valid.
bool ShowFilterEditDialog(std::unique_ptr<TEmlFilterItem>& filter, TFilterSetupForm& owner) {
    TFilterSetupSubForm editor(owner);
    editor.Fill(filter.get());
    if (editor.exec() != QDialog::Accepted) return false;
    // Made after OK, so a cancelled new rule leaves the caller's pointer empty.
    if (!filter) filter = std::make_unique<TEmlFilterItem>();
    editor.Store(*filter);
    return true;
}

}  // namespace postlift::ui
