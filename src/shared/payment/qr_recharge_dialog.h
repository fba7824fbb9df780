#pragma once

// The QR payment dialog of one order: its code, amount and status, "关闭" and "刷新状态". It
// closes with true at the first report that the order is paid.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/overlays.h"
#include "shared/payment/qr_recharge_controller.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;

namespace protocol {
struct AlipayPrecreateOrderInfo;
}

namespace ui {
class Button;
class CircularProgress;
}  // namespace ui

namespace payment {

class QrCodeView;

// "金额：¥25.00（250 积分）"
QString qrAmountText(std::int64_t amountCents, std::int64_t points);

class QrRechargeDialog : public ui::Dialog {
    Q_OBJECT

public:
    QrRechargeDialog(QWidget *window, QrOrder order);

    const QrOrder &order() const { return order_; }
    QrCodeView *codeView() const { return code_; }
    QLabel *amountLabel() const { return amount_; }
    QLabel *statusLabel() const { return status_; }
    ui::Button *closeButton() const { return close_; }
    ui::Button *refreshButton() const { return refresh_; }

signals:
    // The server reported the order closed: nothing more can be paid into it.
    void orderClosed();

private:
    struct Parts {
        QrCodeView *code;
        QLabel *amount;
        QLabel *status;
        QWidget *body;
    };
    static Parts makeParts(const protocol::AlipayPrecreateOrderInfo &order);
    QrRechargeDialog(QWidget *window, QrOrder order, Parts parts);
    void refresh();
    void onState(const QrRechargeState *previous, const QrRechargeState &next);

    QrOrder order_;
    QPointer<QWidget> window_;
    QrCodeView *code_;
    QLabel *amount_;
    QLabel *status_;
    ui::Button *close_ = nullptr;
    ui::Button *refresh_ = nullptr;
    ui::CircularProgress *spinner_ = nullptr;
    state::Consumer consumer_;
    bool listening_ = false;
};

// Shows the order's QR dialog over the context's window: true once paid, false on "关闭",
// none when dismissed. `onOrderClosed` runs when the server reports the order closed.
QCoro::Task<std::optional<bool>> showQrRechargeDialog(QWidget *context, QrOrder order,
                                                      std::function<void()> onOrderClosed = {});

}  // namespace payment
