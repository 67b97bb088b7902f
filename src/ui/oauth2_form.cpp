#include "ui/oauth2_form.h"

#include <QClipboard>
#include <QGuiApplication>
#include <chrono>

#include "crypto/scoped_cleanse.h"
#include "platform/shell_open.h"
#include "ui/background_task.h"
#include "ui_oauth2_form.h"

namespace postlift::ui {
namespace {

// The listener waits as long as the dialog is open; this only bounds a wait nobody ends.
constexpr std::chrono::hours kListenLimit{24};

QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

TOAuth2Form::TOAuth2Form(std::shared_ptr<const auth::BrowserSignIn> signIn, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::OAuth2Form>()), m_signIn(std::move(signIn)) {
    m_ui->setupUi(this);
    setWindowTitle(Translated("OAuth2Form", "%1認証").arg(Text(m_signIn->ServiceName())));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    connect(m_ui->Button1, &QPushButton::clicked, this, [this] { OpenInBrowser(); });
    connect(m_ui->Button2, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_ui->LabeledEdit2->text()); });
    connect(m_ui->Button5, &QPushButton::clicked, this,
            [this] { m_ui->LabeledEdit1->setText(QGuiApplication::clipboard()->text()); });
    connect(m_ui->LabeledEdit1, &QLineEdit::textChanged, this, [this] { UpdateOkButton(); });
    connect(m_ui->Button3, &QPushButton::clicked, this, [this] {
        // A pasted address of another request is refused like a wrong code: the dialog stays as it is.
        if (auto code = PastedCode()) Exchange(std::move(*code));
    });
    connect(m_ui->Button4, &QPushButton::clicked, this, &QDialog::reject);
    BeginRequest();
}

TOAuth2Form::~TOAuth2Form() {
    // Lets the waiting worker give up now instead of holding its listener until kListenLimit.
    m_listenerStop.request_stop();
    // The guard runs at the end of this body, before the member's own destructor frees the
    // characters.
    const crypto::ScopedCleanse wipe(FRefToken.data(), FRefToken.size());
}

void TOAuth2Form::BeginRequest() {
    m_listenerStop.request_stop();
    m_listenerStop = std::stop_source();
    m_listening = false;
    auto listener = std::make_shared<auth::LoopbackRedirect>();
    auto request = std::make_shared<auth::PkceRequest>();
    std::string error;
    if (!listener->Open(error) || !auth::MakePkceRequest(*request)) {
        m_redirectUri.clear();
        m_request.reset();
        m_ui->LabeledEdit2->setText(Text(m_signIn->PasteCodeAddress()));
        UpdateAddressButtons();
        return;
    }
    m_redirectUri = listener->RedirectUri();
    m_request = request;
    m_ui->LabeledEdit2->setText(Text(m_signIn->Address(m_redirectUri, *request)));
    UpdateAddressButtons();
    m_listening = true;
    RunInBackground<Redirect>(
        this,
        [listener, stop = m_listenerStop.get_token()] {
            Redirect redirect;
            std::string failure;
            redirect.received = listener->Receive(kListenLimit, redirect.query, failure, stop);
            return redirect;
        },
        [this, request](Redirect redirect) { OnRedirect(request, std::move(redirect)); });
}

void TOAuth2Form::OnRedirect(const std::shared_ptr<auth::PkceRequest>& request, Redirect redirect) {
    const crypto::ScopedCleanse wipe(redirect.query.code.data(), redirect.query.code.size());
    // An answer to a request already replaced, or the end of a listener that was stopped.
    if (request != m_request || !redirect.received) return;
    // Cleared even if the answer goes unused below: after a failed exchange OnExchanged sees that
    // nobody listens and starts a new request.
    m_listening = false;
    // A pasted code is being exchanged meanwhile; the browser's page has told the user what happened.
    if (m_exchanging) return;
    // A redirect with another state was not caused by this request (RFC 6749 section 10.12); one without a code
    // was refused in the browser. Either way the browser may try again with a new request.
    if (!auth::StateMatches(*request, redirect.query.state) || redirect.query.code.empty()) {
        BeginRequest();
        return;
    }
    // Copied, not moved: a move could hand the buffer to the other string while the guard above
    // still points at it.
    Exchange(redirect.query.code);
}

std::optional<std::string> TOAuth2Form::PastedCode() const {
    const QString typed = m_ui->LabeledEdit1->text();
    const QString trimmed = typed.trimmed();
    const bool address = trimmed.startsWith("http://") || trimmed.startsWith("https://");
    const auto mark = trimmed.indexOf('?');
    // Text that is no web address with a query counts as the code itself, blanks included.
    if (!address || mark < 0) return typed.toStdString();
    // Keeps what lies between the first '?' and a following '#': "?code=a&state=s#x" gives
    // "code=a&state=s".
    const QString query = trimmed.mid(mark + 1).section('#', 0, 0);
    auth::RedirectQuery pasted = auth::ParseRedirectQuery(query.toStdString());
    // The state can only be checked while a request exists; without a listener there is none, and
    // a code alone is enough.
    if (pasted.code.empty() || (m_request && !auth::StateMatches(*m_request, pasted.state))) return std::nullopt;
    return std::move(pasted.code);
}

void TOAuth2Form::Exchange(std::string code) {
    m_exchanging.emplace(Qt::BusyCursor);
    UpdateOkButton();
    RunInBackground<Exchanged>(
        this,
        [signIn = m_signIn, code = std::move(code), redirectUri = m_redirectUri,
         verifier = m_request ? m_request->verifier : std::string()]() mutable {
            const crypto::ScopedCleanse wipeCode(code.data(), code.size());
            const crypto::ScopedCleanse wipeVerifier(verifier.data(), verifier.size());
            Exchanged result;
            result.ok = signIn->Redeem(code, redirectUri, verifier, result.refToken, result.error);
            return result;
        },
        [this](Exchanged result) { OnExchanged(std::move(result)); });
}

void TOAuth2Form::OnExchanged(Exchanged result) {
    const crypto::ScopedCleanse wipe(result.refToken.data(), result.refToken.size());
    m_exchanging.reset();
    if (result.ok) {
        FRefToken = result.refToken;
        ShowMessageCentered(Translated("OAuth2Form", "%1認証が完了しました").arg(Text(m_signIn->ServiceName())),
                            QMessageBox::Information, QMessageBox::Ok, this);
        accept();
        return;
    }
    UpdateOkButton();
    // The code is spent either way; a browser that came back needs a listener again.
    if (!m_listening) BeginRequest();
    ShowMessageCentered(Translated("OAuth2Form", "コードが受け付けられませんでした\n(%1)").arg(Text(result.error)),
                        QMessageBox::Warning, QMessageBox::Ok, this);
}

void TOAuth2Form::UpdateOkButton() {
    m_ui->Button3->setEnabled(!m_exchanging && !m_ui->LabeledEdit1->text().trimmed().isEmpty());
}

void TOAuth2Form::UpdateAddressButtons() {
    // A service without a code page has no address while no listener is open.
    const bool address = !m_ui->LabeledEdit2->text().isEmpty();
    m_ui->Button1->setEnabled(address);
    m_ui->Button2->setEnabled(address);
}

void TOAuth2Form::OpenInBrowser() {
    if (ShellOpen(m_ui->LabeledEdit2->text().toStdString(), "", true)) return;
    ShowMessageCentered(
        Translated("OAuth2Form", "ブラウザを起動できませんでした\n認証URLをコピーしてブラウザで開いてください"),
        QMessageBox::Warning, QMessageBox::Ok, this);
}

bool ExecuteCodeAuthorization(std::string& refToken, std::shared_ptr<const auth::BrowserSignIn> signIn,
                              const std::string& title, QWidget* parent) {
    TOAuth2Form form(std::move(signIn), parent);
    form.setWindowTitle(form.windowTitle() + " - " + Text(title));
    form.exec();
    refToken = form.FRefToken;
    return !refToken.empty();
}

}  // namespace postlift::ui
