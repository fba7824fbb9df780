#pragma once

// The state of one showing of the recharge dialog and the creation of its QR order.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace protocol {
struct AlipayPrecreateOrderInfo;
}

namespace payment {

struct RechargeDialogState {
    // An order is being created or its QR dialog is open.
    bool submitting = false;
    // The preset the bar highlights, in yuan.
    std::optional<int> selectedPreset;
    bool contractRead = false;
    // The order's number once an order exists.
    std::optional<QString> contractId;
    // Local time of the last order's creation.
    std::optional<QDateTime> contractSignedAt;

    // Fields to change; a field left out keeps its value (selectedPreset may be given as none).
    struct Changes {
        std::optional<bool> submitting;
        std::optional<std::optional<int>> selectedPreset;
        std::optional<bool> contractRead;
        std::optional<std::optional<QString>> contractId;
        std::optional<std::optional<QDateTime>> contractSignedAt;
    };
    std::shared_ptr<const RechargeDialogState> copyWith(const Changes &changes) const;
};

// Compared by identity: every state set is a change.
using RechargeDialogStatePtr = std::shared_ptr<const RechargeDialogState>;

class RechargeDialogController : public state::Notifier<RechargeDialogStatePtr>,
                                 public std::enable_shared_from_this<RechargeDialogController> {
public:
    using Order = std::shared_ptr<protocol::AlipayPrecreateOrderInfo>;
    using Toast = std::function<void(const QString &text)>;

    void selectPreset(int amountYuan);
    void clearPreset();
    void setSubmitting(bool submitting);
    void setContractRead();
    void updateContractInfo(const QString &contractId, const QDateTime &signedAt);
    // The order closed unpaid: its number and signing time leave the contract, unless a later
    // order has already taken their place.
    void forgetClosedOrder(const QString &outTradeNo);
    static std::optional<std::int64_t> parseAmountYuan(const QString &text);
    // The order for the amount text, or none (refused here, or failed: both toasted).
    QCoro::Task<Order> createQrOrder(QString amountText);

    // Where the controller's toasts go: the window's global toast, set by the dialog.
    void setToast(Toast toast) { toast_ = std::move(toast); }

protected:
    RechargeDialogStatePtr build(state::Ref &ref) override;

private:
    void change(const RechargeDialogState::Changes &changes);
    void toast(const QString &text) const;
    bool alive() const;

    Toast toast_;
};

extern const state::NotifierProvider<RechargeDialogController> rechargeDialogControllerProvider;

}  // namespace payment
