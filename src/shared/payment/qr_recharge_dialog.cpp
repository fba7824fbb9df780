/*
 * Shows the QR code of one order and turns the controller's states into widgets and a dialog
 * result. The public constructor builds the body parts first, because the base dialog takes the
 * finished body, and hands them to the private one. refresh applies the current state to the
 * widgets, while onState reacts to the moment the order becomes paid or closed.
 * showQrRechargeDialog awaits the dialog and maps its QVariant to true, false or none.
 */
#include "shared/payment/qr_recharge_dialog.h"

#include "lib/ui/buttons.h"
#include "lib/ui/layout_builder.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/toasts.h"
#include "protocol/features/payment/payment.h"
#include "shared/payment/qr_code.h"
#include "widgets/shared/app_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>

namespace payment {

QString qrAmountText(std::int64_t amountCents, std::int64_t points) {
    // The sign goes once in front: both the quotient and the remainder of a negative amount are
    // negative. Unsigned, the magnitude of the lowest int64 fits too.
    const std::uint64_t magnitude =
        amountCents < 0 ? 0 - std::uint64_t(amountCents) : std::uint64_t(amountCents);
    // The remainder is padded to two digits: -2505 cents has the magnitude 2505, which splits into
    // 25 and 5 and gives "-25.05".
    const QString yuan = QStringLiteral("%1%2.%3")
                             .arg(amountCents < 0 ? QStringLiteral("-") : QString())
                             .arg(magnitude / 100)
                             .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
    return QStringLiteral("金额：¥") + yuan + QStringLiteral("（") + QString::number(points) +
           QStringLiteral(" 积分）");
}

QrRechargeDialog::Parts
QrRechargeDialog::makeParts(const protocol::AlipayPrecreateOrderInfo &order) {
    Parts parts{new QrCodeView(order.qrCode),
                ui::plainLabel(qrAmountText(order.amountCents, order.points)),
                new ui::ToneLabel(QString(), ui::LabelTone::muted), nullptr};
    parts.amount->setAlignment(Qt::AlignCenter);
    parts.status->setAlignment(Qt::AlignCenter);
    parts.status->setWordWrap(true);
    parts.body = ui::column({{parts.code, 0, Qt::AlignHCenter}, parts.amount, parts.status})
                     .spacing(ui::space::md)
                     .widget();
    return parts;
}

// The order is copied here, not moved: makeParts(*order) reads it in the same argument list, and
// the arguments may be evaluated in either order.
QrRechargeDialog::QrRechargeDialog(QWidget *window, QrOrder order)
    : QrRechargeDialog(window, order, makeParts(*order)) {}

QrRechargeDialog::QrRechargeDialog(QWidget *window, QrOrder order, Parts parts)
    : ui::Dialog(window, QStringLiteral("支付宝扫码支付"), parts.body)
    , order_(std::move(order))
    , window_(window ? window->window() : nullptr)
    , code_(parts.code)
    , amount_(parts.amount)
    , status_(parts.status)
    , consumer_(this, [this] { refresh(); }) {
    setObjectName(QStringLiteral("QrRechargeDialog"));
    close_ = addAction(QStringLiteral("关闭"), ui::ButtonVariant::outline, false);
    refresh_ = addAction(QStringLiteral("刷新状态"), ui::ButtonVariant::primary);
    // Refreshing keeps the dialog open.
    disconnect(refresh_, &QAbstractButton::clicked, this, nullptr);
    connect(refresh_, &QAbstractButton::clicked, this, [this] {
        // Nothing waits for the query here. Its outcome reaches the dialog through the watched
        // state, so the callback is empty.
        QCoro::connect(
            consumer_.container().notifier(qrRechargeControllerProvider(order_)).checkStatus(),
            this, [] {});
    });
    spinner_ = new ui::CircularProgress(16);
    auto *inButton = new QHBoxLayout(refresh_);
    inButton->setContentsMargins(0, 0, 0, 0);
    inButton->addWidget(spinner_, 0, Qt::AlignCenter);
    spinner_->hide();
    // Must come last: refresh uses the buttons and the spinner created above.
    refresh();
}

void QrRechargeDialog::refresh() {
    const QrRechargeStatePtr &state = consumer_.watch(qrRechargeControllerProvider(order_));
    // refresh runs again on state changes, so the flag registers the listener once. A second
    // listener would repeat the toast and the closing.
    if (!listening_) {
        listening_ = true;
        consumer_.listen(
            qrRechargeControllerProvider(order_),
            [this](const QrRechargeStatePtr *previous, const QrRechargeStatePtr &next) {
                onState(previous ? previous->get() : nullptr, *next);
            });
    }
    status_->setText(state->statusText);
    // A closed order's code would take a payment nobody receives: only the status stays.
    code_->setVisible(!state->closed);
    // Both buttons are locked while a query runs. Each outcome of checkStatus sets checking to
    // false, which unlocks them.
    close_->setEnabled(!state->checking);
    refresh_->setEnabled(!state->checking);
    refresh_->setText(state->checking ? QString() : QStringLiteral("刷新状态"));
    // The spinner takes the label's place, not its width.
    if (!state->checking)
        refresh_->setMinimumWidth(refresh_->sizeHint().width());
    spinner_->setVisible(state->checking);
}

// Acts on transitions, not on values: a state that is still paid or still closed does nothing
// again. A null previous counts as neither, so an order first seen as paid or closed is reported
// too.
void QrRechargeDialog::onState(const QrRechargeState *previous, const QrRechargeState &next) {
    if (next.closed && !(previous && previous->closed))
        emit orderClosed();
    if (!next.paid || (previous && previous->paid))
        return;
    // The points are known when a notification reported the payment; a payment found by the status
    // query has the text without a number.
    const QString text =
        next.paidPoints ? QStringLiteral("支付成功，积分 +") + QString::number(*next.paidPoints)
                        : QStringLiteral("支付成功");
    // The toast goes to the window underneath, because this dialog is about to close. window_ is a
    // QPointer and reads null once that window is gone, in which case the toast is skipped.
    if (ui::ToastLayer *layer = window_ ? ui::ToastLayer::of(window_) : nullptr)
        layer->showToast(text);
    // Not inside the provider's notification: closing disposes the provider.
    QMetaObject::invokeMethod(
        this, [this] { done(true); }, Qt::QueuedConnection);
}

QCoro::Task<std::optional<bool>> showQrRechargeDialog(QWidget *context, QrOrder order,
                                                      std::function<void()> onOrderClosed) {
    const QVariant result =
        co_await app::showAppDialog(context, [order, onOrderClosed](QWidget *window) {
            auto *dialog = new QrRechargeDialog(window, order);
            // The dialog is also the connection's context, so the callback is disconnected when
            // the dialog is destroyed.
            if (onOrderClosed)
                QObject::connect(dialog, &QrRechargeDialog::orderClosed, dialog, onOrderClosed);
            return dialog;
        });
    // An invalid QVariant means the dialog ended without a result. It is tested first because
    // toBool would turn it into false, the answer of a deliberate close.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toBool();
}

}  // namespace payment
