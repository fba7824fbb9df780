/*
 * Runs e-mail sign-in, registration and password reset as one state machine over the texts the
 * pages edit. The public operations funnel into perform, which copies the texts, checks the
 * address, calls the identity provider and then either moves to the next screen, stores a sign-in
 * record or reports a failure. Ids and tokens returned by one step are kept for the step after it,
 * so the steps of a flow must run in order. A generation counter, shared by navigation, operations
 * and the idle alarm, decides whether a late result still counts. Errors are turned into fixed
 * texts before they reach the pages.
 */
#include "services/session/email_sign_in_controller.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/sign_in_idp/sign_in_idp.h"
#include "protocol/client/client.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/generated/endpoints.h"
#include "services/session/auth_session_manager.h"
#include "services/session/email_sign_in_exceptions.h"

#include <stdexcept>

namespace app {

void TextValue::setText(const QString &text) {
    // Stops a field and the controller from answering each other's updates without end when both
    // are connected to the signal.
    if (text == text_)
        return;
    text_ = text;
    emit textChanged(text_);
}

namespace {

// Compares code units with ASCII ranges instead of using QChar::isLetter, which would also accept
// letters such as "é".
bool isAtomCharacter(QChar c) {
    static const QString specials = QStringLiteral("!#$%&'*+/=?^_`{|}~-");
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
           specials.contains(c);
}

bool isLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isLabelCharacter(QChar c) {
    const char16_t u = c.unicode();
    return isLetter(c) || (u >= '0' && u <= '9') || u == '-';
}

bool isLocalPart(QStringView local) {
    if (local.isEmpty() || local.size() > 64)
        return false;
    // Splitting keeps empty parts, so a leading, trailing or doubled dot shows up as an empty
    // atom: "a..b" gives "a", "" and "b" and is refused.
    for (const QStringView atom : local.split(u'.')) {
        if (atom.isEmpty())
            return false;
        for (const QChar c : atom)
            if (!isAtomCharacter(c))
                return false;
    }
    return true;
}

bool isDomain(QStringView domain) {
    const auto labels = domain.split(u'.');
    // A bare host name such as "localhost" splits into one label and is refused here.
    if (labels.size() < 2)
        return false;
    for (const QStringView label : labels) {
        // The empty test has to come first, since front() and back() need at least one character.
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-')
            return false;
        for (const QChar c : label)
            if (!isLabelCharacter(c))
                return false;
    }
    const QStringView last = labels.back();
    return last.size() >= 2 && isLetter(last.front());
}

// The messages the user sees for each failure. The error classifier recognises them by their
// words, so they are part of the contract with it and must not drift.
namespace message {
const QString invalidEmail = QStringLiteral("Invalid email address");
const QString invalidCredentials =
    QStringLiteral("Invalid email or password. Please check your credentials and try again.");
const QString invalidCode =
    QStringLiteral("Invalid verification code. Please check and try again.");
const QString weakPassword = QStringLiteral(
    "The password does not meet the requirements. Please choose a different password.");
const QString codeExpired =
    QStringLiteral("The verification code has expired. Please request a new one.");
const QString resetCodeExpired =
    QStringLiteral("The password reset code has expired. Please request a new one.");
const QString tooManyLogins =
    QStringLiteral("Too many failed login attempts. Please try again later.");
const QString tooManyRegistrations =
    QStringLiteral("Too many failed registration attempts. Please try again later.");
const QString tooManyResets =
    QStringLiteral("Too many failed password reset attempts. Please try again later.");
const QString loginFailed = QStringLiteral("An error occurred during login. Please try again.");
const QString registrationFailed =
    QStringLiteral("An error occurred during registration. Please try again later. If the "
                   "problem persists, please contact support.");
const QString resetFailed =
    QStringLiteral("An error occurred during password reset. Please try again later. If the "
                   "problem persists, please contact support.");
const QString requestFailed =
    QStringLiteral("An error occurred while processing your request. Please try again later. If "
                   "the problem persists, please contact support.");
const QString connectionFailed = QStringLiteral(
    "A connection error occurred. Please check your internet connection and try again.");
}  // namespace message

// The switch has no default, so an unknown reason and a value outside the listed ones both leave
// it and get the general login text.
QString loginMessage(protocol::EmailLoginExceptionReason reason) {
    using Reason = protocol::EmailLoginExceptionReason;
    switch (reason) {
    case Reason::invalidCredentials:
        return message::invalidCredentials;
    case Reason::tooManyAttempts:
        return message::tooManyLogins;
    case Reason::unknown:
        break;
    }
    return message::loginFailed;
}

QString accountRequestMessage(protocol::EmailAccountRequestExceptionReason reason) {
    using Reason = protocol::EmailAccountRequestExceptionReason;
    switch (reason) {
    case Reason::expired:
        return message::codeExpired;
    case Reason::invalid:
        return message::invalidCode;
    case Reason::policyViolation:
        return message::weakPassword;
    case Reason::tooManyAttempts:
        return message::tooManyRegistrations;
    case Reason::unknown:
        break;
    }
    return message::registrationFailed;
}

// Kept apart from accountRequestMessage because an expired code, too many attempts and the general
// failure are worded for a reset; the texts for a wrong code and a weak password are shared.
QString passwordResetMessage(protocol::EmailPasswordResetExceptionReason reason) {
    using Reason = protocol::EmailPasswordResetExceptionReason;
    switch (reason) {
    case Reason::expired:
        return message::resetCodeExpired;
    case Reason::invalid:
        return message::invalidCode;
    case Reason::policyViolation:
        return message::weakPassword;
    case Reason::tooManyAttempts:
        return message::tooManyResets;
    case Reason::unknown:
        break;
    }
    return message::resetFailed;
}

struct UserFacing {
    QString message;
    bool connectionFailure = false;  // no reply at all
};

// What the user reads for a failure. Only fixed texts: the server's and the transport's own
// words stay in the wrapped original.
UserFacing userFacingFor(const std::exception_ptr &error) {
    // Rethrowing is how the type of a stored exception is found. A type with no handler of its own
    // ends in the catch-all and gets the general request text.
    try {
        std::rethrow_exception(error);
    } catch (const protocol::EmailLoginException &refusal) {
        return {loginMessage(refusal.reason)};
    } catch (const protocol::EmailAccountRequestException &refusal) {
        return {accountRequestMessage(refusal.reason)};
    } catch (const protocol::EmailPasswordResetException &refusal) {
        return {passwordResetMessage(refusal.reason)};
    } catch (const protocol::ClientRequestException &failure) {
        // A status of -1 is treated as no reply. With another status, say 500, the handler ends
        // without returning and the general text below is used.
        if (failure.statusCode() == -1)
            return {message::connectionFailed, true};
    } catch (const protocol::TimeoutException &) {
        return {message::connectionFailed, true};
    } catch (...) {
    }
    return {message::requestFailed};
}

}  // namespace

bool isValidEmailAddress(QStringView address) {
    if (address.size() > 254)
        return false;
    const qsizetype at = address.indexOf(u'@');
    if (at < 0 || address.lastIndexOf(u'@') != at)
        return false;
    return isLocalPart(address.left(at)) && isDomain(address.mid(at + 1));
}

std::shared_ptr<EmailSignInController>
EmailSignInController::create(std::shared_ptr<protocol::Client> client,
                              std::shared_ptr<AuthSessionManager> session, Callbacks callbacks,
                              async::Clock &clock) {
    // The constructor is private, which rules out std::make_shared. Shared ownership is required
    // because perform calls shared_from_this.
    return std::shared_ptr<EmailSignInController>(new EmailSignInController(
        std::move(client), std::move(session), std::move(callbacks), clock));
}

EmailSignInController::EmailSignInController(std::shared_ptr<protocol::Client> client,
                                             std::shared_ptr<AuthSessionManager> session,
                                             Callbacks callbacks, async::Clock &clock)
    : client_(std::move(client))
    , session_(std::move(session))
    , callbacks_(std::move(callbacks))
    , clock_(clock)
    , email_(std::make_unique<TextValue>())
    , password_(std::make_unique<TextValue>())
    , verificationCode_(std::make_unique<TextValue>()) {}

EmailSignInController::~EmailSignInController() = default;

void EmailSignInController::setLegalNoticeAccepted(bool accepted) {
    legalNoticeAccepted_ = accepted;
}

void EmailSignInController::navigateTo(EmailSignInScreen screen) {
    if (disposed_)
        return;
    // Makes an operation that is still waiting for its reply find a different number when it
    // resumes, so it cannot change the screen the user has just chosen.
    ++generation_;
    idleAlarm_.reset();
    switch (screen) {
    case EmailSignInScreen::startRegistration:
        legalNoticeAccepted_ = false;
        break;
    case EmailSignInScreen::verifyRegistration:
    case EmailSignInScreen::verifyPasswordReset:
        // Clearing emits textChanged at once if there was text, while screen() still returns the
        // old screen.
        verificationCode_->clear();
        break;
    case EmailSignInScreen::completeRegistration:
    case EmailSignInScreen::completePasswordReset:
        password_->clear();
        break;
    case EmailSignInScreen::login:
    case EmailSignInScreen::requestPasswordReset:
        break;
    }
    screen_ = screen;
    // Set directly instead of through setState, which would skip the notification when the state
    // was already idle. Listeners are called once, after both screen and state are in place.
    state_ = EmailSignInState::idle;
    notify();
}

QCoro::Task<> EmailSignInController::login() {
    return perform(Operation::login);
}

QCoro::Task<> EmailSignInController::startRegistration() {
    return perform(Operation::startRegistration);
}

QCoro::Task<> EmailSignInController::verifyRegistrationCode() {
    return perform(Operation::verifyRegistrationCode);
}

QCoro::Task<> EmailSignInController::finishRegistration() {
    return perform(Operation::finishRegistration);
}

QCoro::Task<> EmailSignInController::startPasswordReset() {
    return perform(Operation::startPasswordReset);
}

QCoro::Task<> EmailSignInController::verifyPasswordResetCode() {
    return perform(Operation::verifyPasswordResetCode);
}

QCoro::Task<> EmailSignInController::finishPasswordReset() {
    return perform(Operation::finishPasswordReset);
}

// The resend flag makes perform stay on this screen, so the typed code is not cleared. The new
// request id still replaces the old one, and the next code is checked against it.
QCoro::Task<> EmailSignInController::resendVerificationCode() {
    if (screen_ == EmailSignInScreen::verifyRegistration)
        co_await perform(Operation::startRegistration, true);
    else if (screen_ == EmailSignInScreen::verifyPasswordReset)
        co_await perform(Operation::startPasswordReset, true);
}

QCoro::Task<> EmailSignInController::perform(Operation operation, bool resend) {
    const auto self = shared_from_this();  // the controller outlives the call it runs
    // Comes before the generation is raised, so a second click during a call does not cause the
    // first call's result to be dropped.
    if (disposed_ || isLoading())
        co_return;
    // The texts are copied before the first wait, so edits made during the call do not affect it.
    // The password is not trimmed, as spaces may belong to it.
    const QString email = email_->text().trimmed();
    const QString password = password_->text();
    const QString code = verificationCode_->text().trimmed();
    // Finishing a reset needs the address too, because it signs in with the new password
    // afterwards.
    const bool takesEmail =
        operation == Operation::login || operation == Operation::startRegistration ||
        operation == Operation::startPasswordReset || operation == Operation::finishPasswordReset;
    const int generation = ++generation_;
    idleAlarm_.reset();
    // A bad address goes straight to the error state without passing through loading, and no
    // request is made.
    if (takesEmail && !isValidEmailAddress(email)) {
        fail(std::make_exception_ptr(EmailValidationException(message::invalidEmail)), false);
        co_return;
    }
    setState(EmailSignInState::loading);

    std::shared_ptr<protocol::SignInRecord> record;
    std::optional<EmailSignInScreen> next;
    std::exception_ptr failure;
    try {
        protocol::EndpointEmailIdp &idp = emailIdp();
        switch (operation) {
        case Operation::login:
            record = co_await idp.login(email, password);
            break;
        case Operation::startRegistration:
            accountRequestId_ = co_await idp.startRegistration(email);
            next = EmailSignInScreen::verifyRegistration;
            break;
        case Operation::verifyRegistrationCode:
            // Without a stored id, value_or sends a null QUuid, where reading the empty optional
            // directly would be undefined or throw.
            registrationToken_ =
                co_await idp.verifyRegistrationCode(accountRequestId_.value_or(QUuid()), code);
            next = EmailSignInScreen::completeRegistration;
            break;
        case Operation::finishRegistration:
            record =
                co_await idp.finishRegistration(registrationToken_.value_or(QString()), password);
            break;
        case Operation::startPasswordReset:
            passwordResetRequestId_ = co_await idp.startPasswordReset(email);
            next = EmailSignInScreen::verifyPasswordReset;
            break;
        case Operation::verifyPasswordResetCode:
            passwordResetToken_ = co_await idp.verifyPasswordResetCode(
                passwordResetRequestId_.value_or(QUuid()), code);
            next = EmailSignInScreen::completePasswordReset;
            break;
        case Operation::finishPasswordReset:
            co_await idp.finishPasswordReset(passwordResetToken_.value_or(QString()), password);
            // By now the new password has been accepted. A refusal at this point is an
            // EmailLoginException, so the user reads a login message and not a reset one.
            record = co_await idp.login(email, password);
            break;
        }
        // A sign-in the server granted is kept even when the user has moved on meanwhile.
        if (record && !disposed_)
            co_await session_->storeSignInRecord(record);
    } catch (...) {
        // Also catches a failure to store the record, which is then reported like a failed call.
        // Reporting waits until the check below has shown that the result is still wanted.
        failure = std::current_exception();
    }

    // Example: an operation starts as generation 5 and the user navigates, making it 6. The late
    // result, good or bad, stops here, and the state set by the navigation stays.
    if (disposed_ || generation != generation_)
        co_return;
    if (failure) {
        const UserFacing shown = userFacingFor(failure);
        // The page gets the fixed text, while the original exception travels inside for whoever
        // needs the cause.
        fail(std::make_exception_ptr(UserFacingAuthException(shown.message, failure)),
             shown.connectionFailure);
        co_return;
    }
    if (record) {
        // Listeners see the authenticated state before the callback receives the record.
        setState(EmailSignInState::authenticated);
        if (callbacks_.onAuthenticated)
            callbacks_.onAuthenticated(*record);
        co_return;
    }
    if (resend) {
        setState(EmailSignInState::idle);
        co_return;
    }
    if (next)
        navigateTo(*next);
}

protocol::EndpointEmailIdp &EmailSignInController::emailIdp() const {
    return client_->emailIdp;
}

void EmailSignInController::setState(EmailSignInState state) {
    // Listeners hear of real changes alone, so two bad addresses in a row notify them once.
    if (state == state_)
        return;
    state_ = state;
    notify();
}

void EmailSignInController::fail(const std::exception_ptr &userFacing, bool connectionFailure) {
    if (disposed_)
        return;
    // Has no effect on listeners if the state is already error, but onError below is still called
    // for the repeated failure.
    setState(EmailSignInState::error);
    if (connectionFailure) {
        // A weak pointer keeps the waiting alarm from prolonging the controller's life.
        const std::weak_ptr<EmailSignInController> weak = weak_from_this();
        const int generation = generation_;
        idleAlarm_ = clock_.schedule(idleAfterConnectionFailure, [weak, generation] {
            const auto self = weak.lock();
            // The alarm clears just the failure it was set for. If a navigation or a new operation
            // has raised the generation since, it does nothing.
            if (self && !self->disposed_ && self->generation_ == generation &&
                self->state_ == EmailSignInState::error)
                self->setState(EmailSignInState::idle);
        });
    }
    // Called last, so a handler that navigates away finds the error state and the alarm already
    // set and can replace both.
    if (callbacks_.onError)
        callbacks_.onError(userFacing);
}

int EmailSignInController::addListener(std::function<void()> listener) {
    const int id = nextListenerId_++;
    // Held by shared pointer so that the copy made in notify keeps a function alive even if it
    // removes itself while running.
    listeners_.emplace(id, std::make_shared<std::function<void()>>(std::move(listener)));
    return id;
}

void EmailSignInController::removeListener(int id) {
    // Erasing an id that is not in the map does nothing, so removing twice is harmless.
    listeners_.erase(id);
}

void EmailSignInController::notify() {
    if (disposed_)
        return;
    // A listener may remove itself or another; call those present at the start.
    const auto snapshot = listeners_;
    // With listeners 0, 1 and 2, if 0 removes 1, the lookup skips 1 and still calls 2. One added
    // during the round waits for the next. A dispose from a listener empties the map and so ends
    // the round.
    for (const auto &[id, listener] : snapshot)
        if (listeners_.count(id))
            (*listener)();
}

// Does not cancel a call in progress. perform holds its own reference, and when it resumes it sees
// the flag, leaves a record that has just arrived unstored and returns without reporting.
void EmailSignInController::dispose() {
    disposed_ = true;
    idleAlarm_.reset();
    listeners_.clear();
}

}  // namespace app
