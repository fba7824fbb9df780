#pragma once

// The e-mail sign-in flow: the texts the pages edit, the screen they show, and the operations
// that call the e-mail identity provider. Failures never throw into the pages: the controller
// enters its error state and hands a user-facing exception to its error callback.

#include "lib/async/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace protocol {
class Client;
class EndpointEmailIdp;
struct SignInRecord;
}  // namespace protocol

namespace app {

class AuthSessionManager;

// The screens in the order the sign-in shell indexes them (0 to 6).
enum class EmailSignInScreen {
    login,
    startRegistration,
    verifyRegistration,
    completeRegistration,
    requestPasswordReset,
    verifyPasswordReset,
    completePasswordReset,
};

enum class EmailSignInState { idle, loading, error, authenticated };

// One text a page edits; the page's field and the controller share it.
class TextValue : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString &text() const { return text_; }
    // Notifies only when the text changes.
    void setText(const QString &text);
    void clear() { setText({}); }

signals:
    void textChanged(const QString &text);

private:
    QString text_;
};

// Whether `address` is an e-mail address this client sends to the server, exactly as given
// (no trimming). The grammar, ASCII only:
//   address   = local "@" domain                    at most 254 characters
//   local     = atom *("." atom)                     at most 64 characters
//   atom      = 1*(ALPHA / DIGIT / one of !#$%&'*+/=?^_`{|}~-)
//   domain    = label 1*("." label)                  at least two labels
//   label     = 1 to 63 of ALPHA / DIGIT / "-", neither first nor last a "-"
//   the last label has at least two characters and begins with a letter.
// Quoted local parts, comments, address literals ("[1.2.3.4]") and non-ASCII text are refused:
// the sign-in pages ask for the "name@host.tld" form and nothing else reaches the server.
bool isValidEmailAddress(QStringView address);

class EmailSignInController : public std::enable_shared_from_this<EmailSignInController> {
public:
    struct Callbacks {
        // After a sign-in operation has stored its record.
        std::function<void(const protocol::SignInRecord &record)> onAuthenticated;
        // An EmailValidationException or a UserFacingAuthException.
        std::function<void(const std::exception_ptr &error)> onError;
    };

    // A failure without any reply (no connection, no answer in time) leaves the error state
    // after this long.
    static constexpr std::chrono::milliseconds idleAfterConnectionFailure{1'000};

    // Signs in through `session`'s storeSignInRecord; calls go through `client`.
    static std::shared_ptr<EmailSignInController>
    create(std::shared_ptr<protocol::Client> client, std::shared_ptr<AuthSessionManager> session,
           Callbacks callbacks, async::Clock &clock = async::Clock::system());

    ~EmailSignInController();
    EmailSignInController(const EmailSignInController &) = delete;
    EmailSignInController &operator=(const EmailSignInController &) = delete;

    TextValue &email() const { return *email_; }
    TextValue &password() const { return *password_; }
    TextValue &verificationCode() const { return *verificationCode_; }

    EmailSignInScreen screen() const { return screen_; }
    EmailSignInState state() const { return state_; }
    bool isLoading() const { return state_ == EmailSignInState::loading; }

    // The registration pages' consent; going to the start of a registration resets it.
    bool legalNoticeAccepted() const { return legalNoticeAccepted_; }
    void setLegalNoticeAccepted(bool accepted);

    // Shows a screen: the start of a registration resets the consent, a verify screen empties
    // the code, a complete screen empties the password; the state becomes idle. An operation
    // still running then ends without effect, except that a sign-in it completes is kept.
    void navigateTo(EmailSignInScreen screen);

    // The operations. Each is ignored while another runs; each completes when it has been
    // handled and never fails. Those that take the e-mail check its trimmed text first.
    QCoro::Task<> login();
    QCoro::Task<> startRegistration();
    QCoro::Task<> verifyRegistrationCode();
    QCoro::Task<> finishRegistration();
    QCoro::Task<> startPasswordReset();
    QCoro::Task<> verifyPasswordResetCode();
    // Sets the new password, then signs in with it.
    QCoro::Task<> finishPasswordReset();
    // Asks again for the code of the current verify screen; elsewhere does nothing.
    QCoro::Task<> resendVerificationCode();

    // Called after every change of screen or state; the id removes it.
    int addListener(std::function<void()> listener);
    void removeListener(int id);
    int listenerCount() const { return int(listeners_.size()); }

    // Ends the controller: no callback, listener or state change after this.
    void dispose();
    bool disposed() const { return disposed_; }

private:
    enum class Operation {
        login,
        startRegistration,
        verifyRegistrationCode,
        finishRegistration,
        startPasswordReset,
        verifyPasswordResetCode,
        finishPasswordReset,
    };

    EmailSignInController(std::shared_ptr<protocol::Client> client,
                          std::shared_ptr<AuthSessionManager> session, Callbacks callbacks,
                          async::Clock &clock);

    QCoro::Task<> perform(Operation operation, bool resend = false);
    protocol::EndpointEmailIdp &emailIdp() const;
    void setState(EmailSignInState state);
    void fail(const std::exception_ptr &userFacing, bool connectionFailure);
    void notify();

    std::shared_ptr<protocol::Client> client_;
    std::shared_ptr<AuthSessionManager> session_;
    Callbacks callbacks_;
    async::Clock &clock_;
    std::unique_ptr<TextValue> email_;
    std::unique_ptr<TextValue> password_;
    std::unique_ptr<TextValue> verificationCode_;
    EmailSignInScreen screen_ = EmailSignInScreen::login;
    EmailSignInState state_ = EmailSignInState::idle;
    bool legalNoticeAccepted_ = false;
    // What the verify and complete steps continue from.
    std::optional<QUuid> accountRequestId_;
    std::optional<QUuid> passwordResetRequestId_;
    std::optional<QString> registrationToken_;
    std::optional<QString> passwordResetToken_;
    // Moves on with every navigation and operation, so that an outcome that arrives after
    // either is dropped.
    int generation_ = 0;
    std::unique_ptr<async::Alarm> idleAlarm_;
    std::map<int, std::shared_ptr<std::function<void()>>> listeners_;
    int nextListenerId_ = 0;
    bool disposed_ = false;
};

}  // namespace app
