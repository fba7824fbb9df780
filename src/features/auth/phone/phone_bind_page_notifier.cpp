/*
 * Carries a phone binding from the code request to the stored sign-in record. startBind saves the
 * request id that verifyCode needs; verifyCode then goes straight to _finishBindV2 or, on a
 * conflict, through the dialog first. The steps share PhoneBindUiState: isLoading turns away a
 * second start, and a pending result lets verifyCode reopen the decision. Controller and page may
 * both go away during a co_await, so the coroutines hold the controller, watch the page through a
 * QPointer and change the state through update, which does nothing once the controller is
 * disposed.
 */
#include "features/auth/phone/phone_bind_page_notifier.h"

#include "features/auth/pages/auth_page_parts.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/auth_modules/sms_core/sms_core.h"
#include "protocol/client/client.h"
#include "protocol/generated/endpoints.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "services/session/auth_session_manager.h"
#include "services/session/providers/auth_gate_provider.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace auth {

namespace {

using protocol::SmsBindAndLoginDisabledReason;
using protocol::SmsBindFinishDecision;
using protocol::SmsPhoneBindExceptionReason;
using protocol::SmsVerifyBindResultV2;

const QString enterPhone = QStringLiteral("请输入手机号");

void toast(QWidget *context, const QString &title) {
    app::showThemedToast(context, title);
}

}  // namespace

// Works on a copy, so the current state stays as it is until setState. Example: with isLoading
// true and a conflict pending, a new request id plus both conflict clear flags gives the new id,
// no conflict and isLoading still true.
PhoneBindUiState PhoneBindUiState::copyWith(const Changes &changes) const {
    PhoneBindUiState next = *this;
    if (changes.isLoading)
        next.isLoading = *changes.isLoading;
    if (changes.clearBindRequestId)
        next.bindRequestId.reset();
    else if (changes.bindRequestId)
        next.bindRequestId = changes.bindRequestId;
    if (changes.clearPendingConflictVerifyResult)
        next.pendingConflictVerifyResult.reset();
    else if (changes.pendingConflictVerifyResult)
        next.pendingConflictVerifyResult = changes.pendingConflictVerifyResult;
    if (changes.clearPendingConflictPhone)
        next.pendingConflictPhone.reset();
    else if (changes.pendingConflictPhone)
        next.pendingConflictPhone = changes.pendingConflictPhone;
    return next;
}

const QString PhoneBindController::startTag = QStringLiteral("PhoneBindController.startBind");
const QString PhoneBindController::verifyTag = QStringLiteral("PhoneBindController.verifyCode");
const QString PhoneBindController::finishTag = QStringLiteral("PhoneBindController.finishBind");
const QString PhoneBindController::conflictTitle = QStringLiteral("手机号已绑定其他账号");

QString
PhoneBindController::disabledReasonText(std::optional<SmsBindAndLoginDisabledReason> reason) {
    if (!reason)
        return {};
    // There is no default, so a compiler that checks enum switches can point out a reason added
    // later; the return after the switch covers a value outside the listed ones.
    switch (*reason) {
    case SmsBindAndLoginDisabledReason::oldAccountHasDifferentWechat:
        return QStringLiteral("旧账号已绑定其他微信");
    case SmsBindAndLoginDisabledReason::policyRejected:
        return QStringLiteral("当前策略不允许执行此操作");
    case SmsBindAndLoginDisabledReason::unknown:
        return QStringLiteral("状态暂不可用");
    }
    return {};
}

QString PhoneBindController::conflictBody(const SmsVerifyBindResultV2 &result) {
    QString body = QStringLiteral("该手机号已绑定到其他账号。") + u'\n' +
                   QStringLiteral("若继续，将切换到该手机号对应的原账号，并保留手机号在原账号下。");
    const QString reason = disabledReasonText(result.bindAndLoginDisabledReason);
    // Both conditions must hold: a disabled result without a reason keeps the short body, and so
    // does an enabled result that carries one.
    if (!result.bindAndLoginEnabled && !reason.isEmpty())
        body += QStringLiteral("\n\n") + QStringLiteral("“绑定并登录”当前不可用：") + reason +
                u'\n' + QStringLiteral("请改用旧账号登录，或先找回旧账号后再处理。");
    return body;
}

// Sets the client and the gate that the coroutines use, so it must have run before any of them
// starts.
PhoneBindUiState PhoneBindController::build(state::Ref &ref) {
    client_ = ref.read(app::clientProvider);
    // Held, not looked up when needed: a finish that outlives the page still refreshes it.
    gate_ = ref.notifier(app::authGateProvider).shared_from_this();
    return {};
}

// ref() can throw StateError; that counts as not mounted, so a coroutine can ask after any
// co_await without handling the exception itself.
bool PhoneBindController::alive() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

// Skipping a disposed controller keeps setState off it while the calling coroutine carries on with
// the rest of its work.
void PhoneBindController::update(const PhoneBindUiState::Changes &changes) {
    if (alive())
        setState(state().copyWith(changes));
}

QCoro::Task<> PhoneBindController::startBind(QWidget *context, QString phone) {
    // The provider is auto-disposed, so leaving the page may drop its reference while the request
    // runs; this one keeps the members valid until the coroutine ends.
    const std::shared_ptr<PhoneBindController> keep = shared_from_this();
    // alive() comes first so that state() is read on a live controller only. A tap during a
    // running request is ignored without a message.
    if (!alive() || state().isLoading)
        co_return;
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty()) {
        toast(context, enterPhone);
        co_return;
    }
    // Nothing has been awaited up to here, so the raw pointer served; after a co_await the widget
    // may be deleted, and the QPointer then reads null.
    const QPointer<QWidget> page = context;
    update({.isLoading = true});
    std::exception_ptr failure;
    try {
        const QUuid requestId = co_await client_->phoneBind.startBindPhone(trimmed);
        // A new code starts over: an earlier conflict belongs to the old one.
        update({.bindRequestId = requestId,
                .clearPendingConflictPhone = true,
                .clearPendingConflictVerifyResult = true});
        if (isPageMounted(page))
            toast(page, QStringLiteral("验证码已发送"));
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed request leaves the earlier request id and any pending conflict in the state,
    // because the update that replaces them comes after the co_await that threw.
    if (failure && isPageMounted(page))
        reportToPage(page, failure, startTag);
    // Reached after success and failure alike, since the catch keeps the exception from leaving; a
    // flag left on would turn away later starts.
    update({.isLoading = false});
}

// The checks run in the order phone, open conflict, request id, code. With a conflict pending the
// code may therefore be empty, but the phone may not.
QCoro::Task<> PhoneBindController::verifyCode(QString code, QWidget *context, QString phone) {
    const std::shared_ptr<PhoneBindController> keep = shared_from_this();
    if (!alive() || state().isLoading)
        co_return;
    const QString trimmedPhone = phone.trimmed();
    if (trimmedPhone.isEmpty()) {
        toast(context, enterPhone);
        co_return;
    }
    const QPointer<QWidget> page = context;
    // A copy, not a reference: its request id and pending result are still needed after updates
    // have replaced the state.
    const PhoneBindUiState now = state();
    // The decision is still open (cancelled finish, failed finish): ask again with the same
    // result rather than spend another code.
    if (now.pendingConflictVerifyResult) {
        // The stored phone wins over the one in the field, which may have been edited since,
        // because the result was obtained for the stored one.
        co_await _handleConflictDecision(page, now.pendingConflictPhone.value_or(trimmedPhone),
                                         now.pendingConflictVerifyResult);
        co_return;
    }
    if (!now.bindRequestId) {
        toast(context, QStringLiteral("请先发送验证码"));
        co_return;
    }
    const QString trimmedCode = code.trimmed();
    if (trimmedCode.isEmpty()) {
        toast(context, QStringLiteral("请输入验证码"));
        co_return;
    }

    update({.isLoading = true});
    std::shared_ptr<const SmsVerifyBindResultV2> result;
    std::exception_ptr failure;
    try {
        result = co_await client_->phoneBind.verifyBindCodeV2(*now.bindRequestId, trimmedCode);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isPageMounted(page))
        reportToPage(page, failure, verifyTag);
    // Reset before the dialog opens: the dialog is modal, so nothing else can start meanwhile.
    update({.isLoading = false});
    // result is null after a failed request; the request id is still in the state then, so another
    // code can be tried. Without the page a successful verification stops here too, and nothing is
    // finished.
    if (!result || !isPageMounted(page))
        co_return;
    if (result->hasConflict) {
        // Stored before the dialog opens, so a finish that fails later still finds the decision
        // open. Phone and result are set as a pair and cleared as a pair.
        update({.pendingConflictPhone = trimmedPhone, .pendingConflictVerifyResult = result});
        co_await _handleConflictDecision(page, trimmedPhone, result);
        co_return;
    }
    // Without a conflict there is nothing to ask, so bindAndLogin is sent directly.
    co_await _finishBindV2(page, SmsBindFinishDecision::bindAndLogin, trimmedPhone, result);
}

QCoro::Task<>
PhoneBindController::_handleConflictDecision(QPointer<QWidget> context, QString phone,
                                             std::shared_ptr<const SmsVerifyBindResultV2> result) {
    const std::shared_ptr<PhoneBindController> keep = shared_from_this();
    const std::optional<SmsBindFinishDecision> decision =
        co_await _showConflictDecisionDialog(context, result);
    // The dialog may stay open for long; if the controller was disposed meanwhile, even a positive
    // decision is dropped.
    if (!alive())
        co_return;
    if (!decision) {
        // The request id stays: another code, or a new one, may still be verified.
        update({.clearPendingConflictPhone = true, .clearPendingConflictVerifyResult = true});
        co_return;
    }
    if (isPageMounted(context))
        co_await _finishBindV2(context, *decision, phone, result);
}

QCoro::Task<std::optional<SmsBindFinishDecision>> PhoneBindController::_showConflictDecisionDialog(
    QPointer<QWidget> context, std::shared_ptr<const SmsVerifyBindResultV2> result) {
    if (!isPageMounted(context))
        co_return std::nullopt;
    // Text and flag are taken out first and captured by value, so the builder does not depend on
    // result.
    const QString body = conflictBody(*result);
    const bool enabled = result->bindAndLoginEnabled;
    // Named, not a temporary of the co_await expression, which GCC may destroy twice.
    const app::DialogBuilder builder = [body, enabled](QWidget *window) -> ui::Overlay * {
        QLabel *text = ui::plainLabel(body);
        text->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, conflictTitle, text);
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
        // No action registers a new account: this client only switches to the owner.
        ui::Button *bind =
            dialog->addAction(QStringLiteral("绑定并登录"), ui::ButtonVariant::primary, true);
        bind->setEnabled(enabled);
        return dialog;
    };
    const QVariant chosen = co_await app::showAppDialog(context.data(), builder);
    // Consent needs a valid QVariant that converts to true; an invalid one or false gives nullopt,
    // which the caller handles as a cancelled decision.
    if (chosen.isValid() && chosen.toBool())
        co_return SmsBindFinishDecision::bindAndLogin;
    co_return std::nullopt;
}

// Has no isLoading guard of its own: verifyCode made that check and reset the flag, so it is
// raised anew here. result is dereferenced without a test and must not be null.
QCoro::Task<>
PhoneBindController::_finishBindV2(QPointer<QWidget> context, SmsBindFinishDecision decision,
                                   QString phone,
                                   std::shared_ptr<const SmsVerifyBindResultV2> result) {
    const std::shared_ptr<PhoneBindController> keep = shared_from_this();
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty()) {
        if (isPageMounted(context))
            toast(context, enterPhone);
        co_return;
    }
    update({.isLoading = true});
    // build assigns both members, so the local copies keep this run on the client and gate it
    // began with.
    const std::shared_ptr<protocol::Client> client = client_;
    const std::shared_ptr<app::AuthGate> gate = gate_;
    std::exception_ptr failure;
    try {
        const std::shared_ptr<protocol::SignInRecord> record =
            co_await client->phoneBind.finishBindPhoneV2(result->bindToken, trimmed, decision,
                                                         result->expectedConflictOwnerAuthUserId);
        // From here on the session is the account the server answered for (the other one
        // after a switch).
        co_await app::AuthSessionManager::of(*client)->storeSignInRecord(record);
        // Cleared as soon as the record is stored: if the gate refresh below fails, the settled
        // conflict is not put to the user again.
        update({.clearPendingConflictPhone = true, .clearPendingConflictVerifyResult = true});
        // The redirect keeps a signed-in user on this page until the gate says the phone is
        // bound, so "/" is only reachable after its answer.
        co_await gate->refreshPhoneBinding();
        if (isPageMounted(context))
            goTo(context, QStringLiteral("/"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The failure is rethrown only to learn its type. Any other exception leaves reason empty,
        // and an empty optional equals neither value below, so it ends in the general report.
        std::optional<SmsPhoneBindExceptionReason> reason;
        try {
            std::rethrow_exception(failure);
        } catch (const protocol::SmsPhoneBindException &refused) {
            reason = refused.reason;
        } catch (...) {
        }
        // Both refusals drop the request id as well, which makes the next verifyCode ask for a new
        // code instead of submitting the old one.
        if (reason == SmsPhoneBindExceptionReason::conflictStateChanged ||
            reason == SmsPhoneBindExceptionReason::bindAndLoginDisabled) {
            // The verified code is spent: only a new one can go on.
            update({.clearBindRequestId = true,
                    .clearPendingConflictPhone = true,
                    .clearPendingConflictVerifyResult = true});
            if (isPageMounted(context))
                toast(context, reason == SmsPhoneBindExceptionReason::conflictStateChanged
                                   ? QStringLiteral("账号状态已变化，请重新发送验证码")
                                   : QStringLiteral(
                                         "当前无法直接切到旧账号，请改用旧账号登录或先找回旧账号"));
        } else if (isPageMounted(context)) {
            // The pending conflict stays, so "验证验证码" asks again with the same result.
            reportToPage(context, failure, finishTag);
        }
    }
    // No path returns early once the flag is raised, so success, refusal and other failures all
    // lower it here.
    update({.isLoading = false});
}

}  // namespace auth
