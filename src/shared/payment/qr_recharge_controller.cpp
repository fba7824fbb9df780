/*
 * Keeps the state of one QR payment order from two sources: a notification stream that pushes
 * payments, and a status query run on request. build returns the waiting state and queues the
 * opening of the stream; the stream and checkStatus then both write through change, which makes a
 * new state with copyWith. The two can overlap, so checkStatus looks at paid again after its
 * await. A result that arrives once the provider has let the controller go is dropped in change.
 */
#include "shared/payment/qr_recharge_controller.h"

#include "protocol/client/client.h"
#include "protocol/features/payment/payment.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QMetaObject>

#include <exception>

namespace payment {

// An unset optional in Changes keeps the current value, so a caller names just the fields it
// alters. The existing state is not touched: whoever holds the old pointer still sees the old
// values.
QrRechargeStatePtr QrRechargeState::copyWith(const Changes &changes) const {
    auto next = std::make_shared<QrRechargeState>(*this);
    if (changes.checking)
        next->checking = *changes.checking;
    if (changes.statusText)
        next->statusText = *changes.statusText;
    if (changes.paid)
        next->paid = *changes.paid;
    if (changes.closed)
        next->closed = *changes.closed;
    // Two optionals are nested here: the outer one says whether to write, the inner one is the
    // value, so an explicit none can be written too.
    if (changes.paidPoints)
        next->paidPoints = *changes.paidPoints;
    return next;
}

const state::Family<QrOrder, state::NotifierProvider<QrRechargeController>>
    qrRechargeControllerProvider = state::notifierFamily<QrOrder, QrRechargeController>(
        "qrRechargeControllerProvider",
        [](const QrOrder &order) { return std::make_shared<QrRechargeController>(order); });

struct QrRechargeStreamHandlers {
    // The notification stream while the controller lives; its end, or a failure (after which
    // this transport delivers nothing more), leaves an unpaid order to a manual refresh.
    static async::Job follow(std::weak_ptr<QrRechargeController> owner,
                             std::shared_ptr<protocol::Client> client) {
        // A throw from opening the stream or from waiting on it ends in the catch below and then
        // goes on to onStreamEnded, just as a normal end does.
        try {
            auto stream = client->payment.subscribePaymentNotification();
            auto notification = co_await stream.begin();
            while (notification != stream.end()) {
                // The lock lasts for this one statement, so the controller is not kept alive while
                // the loop waits for the next item.
                if (const auto self = owner.lock(); self && *notification)
                    self->onNotification(**notification);
                co_await ++notification;
            }
        } catch (...) {
            app::logLine(QStringLiteral("Payment subscription error: ") +
                         app::errorText(std::current_exception()));
        }
        if (const auto self = owner.lock())
            self->onStreamEnded();
    }
};

QrRechargeController::~QrRechargeController() {
    subscription_.reset();
}

QrRechargeStatePtr QrRechargeController::build(state::Ref &ref) {
    // On a rebuild the old subscription goes first, so the old stream does not run on beside the
    // new one.
    subscription_.reset();
    const std::shared_ptr<protocol::Client> client = ref.read(app::clientProvider);
    // Disposal cancels the subscription: payments after the dialog closed are not followed.
    ref.onDispose([this] { subscription_.reset(); });
    // Opened from the event loop: a stream that fails at once must not set state mid-build.
    QMetaObject::invokeMethod(
        ref.lifetime(),
        [this, owner = weak_from_this(), client] {
            // The controller may be destroyed between queueing and running. The weak pointer is
            // tested before the member is touched, because the captured this would then dangle.
            if (!owner.expired())
                subscription_ = QrRechargeStreamHandlers::follow(owner, client);
        },
        Qt::QueuedConnection);
    return std::make_shared<const QrRechargeState>();
}

// An unmounted ref and a StateError raised while asking for it both count as gone.
bool QrRechargeController::alive() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

void QrRechargeController::change(const QrRechargeState::Changes &changes) {
    if (alive())
        setState(state()->copyWith(changes));
}

void QrRechargeController::onNotification(const protocol::PaymentNotification &notification) {
    if (notification.outTradeNo != order_->outTradeNo)
        return;
    // checking is left alone: a query still in flight clears it when it returns. The points are
    // wrapped in an inner optional so that the outer one in Changes is set.
    change({.statusText = QStringLiteral("支付成功"),
            .paid = true,
            .paidPoints = std::optional<std::int64_t>(notification.points)});
}

void QrRechargeController::onStreamEnded() {
    if (state()->paid)
        return;
    change({.checking = false, .statusText = QStringLiteral("连接已断开，请手动刷新")});
}

QCoro::Task<> QrRechargeController::checkStatus() {
    if (state()->checking)
        co_return;
    change({.checking = true});
    // Holds the controller over the await, during which the dialog may close and the provider may
    // drop its own reference.
    const std::shared_ptr<QrRechargeController> self = shared_from_this();
    const std::shared_ptr<protocol::Client> client = ref().read(app::clientProvider);
    const QString outTradeNo = order_->outTradeNo;
    std::shared_ptr<protocol::AlipayOrderStatus> status;
    std::exception_ptr failure;
    try {
        status = co_await client->payment.queryAlipayOrderStatus(outTradeNo);
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed query changes neither paid nor closed; it clears checking, so the user can ask
    // again.
    if (failure) {
        app::ErrorHandler::handle(failure, app::stackTraceOf(failure),
                                  QStringLiteral("QrRechargeController.checkStatus"), nullptr,
                                  app::ErrorDisplayMode::silent);
        self->change({.checking = false, .statusText = QStringLiteral("查询失败，请点击刷新重试")});
        co_return;
    }
    if (self->state()->paid) {
        // A notification got there first; paid is final.
        self->change({.checking = false});
    } else if (status && status->paid) {
        // No points are set on this path, so the success toast may have to do without them.
        self->change({.checking = false, .statusText = QStringLiteral("支付成功"), .paid = true});
    } else if (status && status->tradeStatus == QStringLiteral("TRADE_CLOSED")) {
        self->change({.checking = false,
                      .statusText = QStringLiteral("订单已关闭，请重新发起支付"),
                      .closed = true});
    } else if (status && status->tradeStatus) {
        // A status with no branch of its own is shown as received: WAIT_BUYER_PAY gives
        // "支付状态：WAIT_BUYER_PAY".
        self->change(
            {.checking = false, .statusText = QStringLiteral("支付状态：") + *status->tradeStatus});
    } else {
        self->change({.checking = false, .statusText = QStringLiteral("等待付款")});
    }
}

}  // namespace payment
