#pragma once
// The authorization dialog of the account's service (Google's or Microsoft's): the browser signs the user in and
// comes back to a listener on 127.0.0.1 with the code, or the user pastes the code (or the whole address the
// browser ended on); the dialog exchanges it for a refresh token.

#include <QDialog>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "auth/browser_sign_in.h"
#include "auth/loopback_redirect.h"
#include "auth/pkce_request.h"
#include "ui/form_helpers.h"

namespace Ui {
class OAuth2Form;
}

namespace postlift::ui {

class TOAuth2Form final : public QDialog {
public:
    explicit TOAuth2Form(std::shared_ptr<const auth::BrowserSignIn> signIn, QWidget* parent = nullptr);
    // Ends the listener and wipes the token.
    ~TOAuth2Form() override;

    // The refresh token once an exchange succeeded, else empty.
    std::string FRefToken;

private:
    struct Redirect {
        bool received = false;
        auth::RedirectQuery query;
    };
    struct Exchanged {
        bool ok = false;
        std::string refToken;
        std::string error;  // why it failed, for the user; never a secret
    };

    // A fresh request: new PKCE values, a new listener waiting on a worker, the browser's address for them.
    void BeginRequest();
    void OnRedirect(const std::shared_ptr<auth::PkceRequest>& request, Redirect redirect);
    // The code in the pasted text: the text as typed, or the code of a pasted redirect address of this request.
    [[nodiscard]] std::optional<std::string> PastedCode() const;
    void Exchange(std::string code);
    void OnExchanged(Exchanged result);
    void UpdateOkButton();
    void UpdateAddressButtons();
    void OpenInBrowser();

    std::unique_ptr<Ui::OAuth2Form> m_ui;
    const std::shared_ptr<const auth::BrowserSignIn> m_signIn;
    // Empty when no listener could be opened: the address then asks the endpoint to show a code to paste.
    std::string m_redirectUri;
    std::shared_ptr<auth::PkceRequest> m_request;
    std::stop_source m_listenerStop;
    bool m_listening = false;
    std::optional<BusyCursor> m_exchanging;
};

// Runs the dialog (caption the service's name + "認証 - " + title); true with refToken set when a refresh token was
// obtained.
bool ExecuteCodeAuthorization(std::string& refToken, std::shared_ptr<const auth::BrowserSignIn> signIn,
                              const std::string& title, QWidget* parent = nullptr);

}  // namespace postlift::ui
