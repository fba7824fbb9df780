#pragma once

// Following one QR order until it is paid: the server's payment notifications while the QR
// dialog is open, and a status query on request.

#include "lib/async/job.h"
#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace protocol {
struct AlipayPrecreateOrderInfo;
struct PaymentNotification;
}  // namespace protocol

namespace payment {

struct QrRechargeState {
    bool checking = false;
    QString statusText = QStringLiteral("等待付款");
    bool paid = false;
    // The order was closed (it expired unpaid): its code can no longer be paid.
    bool closed = false;
    // The points the payment notification reported.
    std::optional<std::int64_t> paidPoints;

    struct Changes {
        std::optional<bool> checking;
        std::optional<QString> statusText;
        std::optional<bool> paid;
        std::optional<bool> closed;
        std::optional<std::optional<std::int64_t>> paidPoints;
    };
    std::shared_ptr<const QrRechargeState> copyWith(const Changes &changes) const;
};

// Compared by identity: every state set is a change.
using QrRechargeStatePtr = std::shared_ptr<const QrRechargeState>;
// Orders are told apart by identity: each order object has its own controller.
using QrOrder = std::shared_ptr<const protocol::AlipayPrecreateOrderInfo>;

class QrRechargeController : public state::Notifier<QrRechargeStatePtr>,
                             public std::enable_shared_from_this<QrRechargeController> {
public:
    explicit QrRechargeController(QrOrder order)
        : order_(std::move(order)) {}
    ~QrRechargeController() override;

    const QrOrder &order() const { return order_; }
    // Asks the server for the order's status; returns at once while a query runs.
    QCoro::Task<> checkStatus();

protected:
    QrRechargeStatePtr build(state::Ref &ref) override;

private:
    friend struct QrRechargeStreamHandlers;
    void onNotification(const protocol::PaymentNotification &notification);
    void onStreamEnded();
    void change(const QrRechargeState::Changes &changes);
    bool alive() const;

    QrOrder order_;
    async::Job subscription_;
};

extern const state::Family<QrOrder, state::NotifierProvider<QrRechargeController>>
    qrRechargeControllerProvider;

}  // namespace payment
