/*
 * Holds the recharge dialog's state as immutable snapshots and creates the QR order from the typed
 * amount. The setters funnel through change(), which replaces the snapshot with a modified copy
 * while the provider is still mounted. An order needs the contract read and a valid amount first;
 * the submitting flag then blocks a second request. The order's number and time are stored as the
 * contract details, and forgetClosedOrder() takes them out again.
 */
#include "shared/payment/recharge_dialog_controller.h"

#include "protocol/client/client.h"
#include "protocol/features/payment/payment.h"
#include "services/core/bonus_rate.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "shared/payment/recharge_contract.h"

#include <exception>

namespace payment {

// For the doubly optional fields the outer optional says whether to change and the inner one is
// the new value. So selectedPreset given as an empty optional<int> clears the preset, while
// leaving it out keeps it.
RechargeDialogStatePtr RechargeDialogState::copyWith(const Changes &changes) const {
    auto next = std::make_shared<RechargeDialogState>(*this);
    if (changes.submitting)
        next->submitting = *changes.submitting;
    if (changes.selectedPreset)
        next->selectedPreset = *changes.selectedPreset;
    if (changes.contractRead)
        next->contractRead = *changes.contractRead;
    if (changes.contractId)
        next->contractId = *changes.contractId;
    if (changes.contractSignedAt)
        next->contractSignedAt = *changes.contractSignedAt;
    return next;
}

const state::NotifierProvider<RechargeDialogController>
    rechargeDialogControllerProvider("rechargeDialogControllerProvider",
                                     state::Lifetime::autoDispose);

RechargeDialogStatePtr RechargeDialogController::build(state::Ref &) {
    return std::make_shared<const RechargeDialogState>();
}

void RechargeDialogController::change(const RechargeDialogState::Changes &changes) {
    if (alive())
        setState(state()->copyWith(changes));
}

void RechargeDialogController::selectPreset(int amountYuan) {
    change({.selectedPreset = std::optional<int>(amountYuan)});
}

void RechargeDialogController::clearPreset() {
    if (state()->selectedPreset)
        change({.selectedPreset = std::optional<int>()});
}

void RechargeDialogController::setSubmitting(bool submitting) {
    if (state()->submitting != submitting)
        change({.submitting = submitting});
}

void RechargeDialogController::setContractRead() {
    if (!state()->contractRead)
        change({.contractRead = true});
}

void RechargeDialogController::updateContractInfo(const QString &contractId,
                                                  const QDateTime &signedAt) {
    change({.contractId = std::optional<QString>(contractId),
            .contractSignedAt = std::optional<QDateTime>(signedAt)});
}

// If order A closes after order B was created, contractId holds B, the comparison fails and B's
// details stay. The nested optionals below are engaged outside and empty inside, which copyWith()
// reads as "clear".
void RechargeDialogController::forgetClosedOrder(const QString &outTradeNo) {
    if (state()->contractId != outTradeNo)
        return;
    change(
        {.contractId = std::optional<std::optional<QString>>(std::optional<QString>()),
         .contractSignedAt = std::optional<std::optional<QDateTime>>(std::optional<QDateTime>())});
}

// The namespace qualifier matters: without it the member would call itself.
std::optional<std::int64_t> RechargeDialogController::parseAmountYuan(const QString &text) {
    return payment::parseAmountYuan(text);
}

void RechargeDialogController::toast(const QString &text) const {
    if (toast_)
        toast_(text);
}

// A ref that throws StateError counts as gone, so callers get a plain false.
bool RechargeDialogController::alive() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

QCoro::Task<RechargeDialogController::Order>
RechargeDialogController::createQrOrder(QString amountText) {
    if (state()->submitting)
        co_return Order();
    if (!state()->contractRead) {
        toast(QStringLiteral("请阅读交易合同后再继续"));
        co_return Order();
    }
    const std::optional<std::int64_t> yuan = parseAmountYuan(amountText);
    if (!yuan) {
        toast(QStringLiteral("请输入有效充值金额"));
        co_return Order();
    }
    // Set before the first suspension, so a second call made while the request runs returns at the
    // top. After success it stays set.
    setSubmitting(true);
    // The provider goes with the dialog; the call may outlive both.
    const std::shared_ptr<RechargeDialogController> self = shared_from_this();
    // Client and clock are read before the await because ref() may no longer be usable afterwards.
    const std::shared_ptr<protocol::Client> client = ref().read(app::clientProvider);
    async::Clock *clock = ref().read(app::clockProvider);
    Order order;
    std::exception_ptr failure;
    try {
        order = co_await client->payment.createAlipayQrRechargeOrder(*yuan * app::centsPerYuan);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::shared_ptr<app::AppException> classified =
            app::ErrorHandler::classify(failure, app::stackTraceOf(failure));
        app::ErrorHandler::handleAppException(
            *classified, QStringLiteral("RechargeDialogController.createQrOrder"), nullptr,
            app::ErrorDisplayMode::silent);
        self->toast(classified->userMessage());
        // setSubmitting() reads state() before change() can check the mount, hence the check here.
        if (self->alive())
            self->setSubmitting(false);
        co_return Order();
    }
    // With the dialog gone the details are not recorded, but the caller still receives the order.
    if (order && self->alive()) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch())
                .count());
        self->updateContractInfo(order->outTradeNo, now);
    }
    co_return order;
}

}  // namespace payment
