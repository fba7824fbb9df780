#pragma once

// What saving needs from the account centre: its recharge dialog, as a provider that the
// account centre fills and tests answer.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace authoring {

// Shows the recharge dialog with the points needed, the current balance (each optional) and
// the caller's reason; true when the user completed a recharge.
using ShowRechargeDialog = std::function<QCoro::Task<std::optional<bool>>(
    QPointer<QWidget> context, std::optional<int> requiredPoints,
    std::optional<std::int64_t> currentBalance, QString reason)>;

// The account centre fills it; until then the dialog reports "closed without a recharge".
extern const state::Provider<ShowRechargeDialog> showRechargeDialogProvider;

}  // namespace authoring
