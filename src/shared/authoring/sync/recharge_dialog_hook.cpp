/*
 * Supplies the stand-by recharge dialog: a coroutine that shows nothing, logs the caller's reason
 * and finishes at once.
 */
#include "shared/authoring/sync/recharge_dialog_hook.h"

#include "services/core/app_log.h"

namespace authoring {

namespace {

QCoro::Task<std::optional<bool>> noRechargeDialog(QPointer<QWidget>, std::optional<int>,
                                                  std::optional<std::int64_t>, QString reason) {
    app::logLine(QStringLiteral("[recharge] no recharge dialog is installed: ") + reason);
    // Empty, not true, so a caller cannot take it for a completed recharge.
    co_return std::nullopt;
}

}  // namespace

const state::Provider<ShowRechargeDialog>
    showRechargeDialogProvider("showRechargeDialogProvider",
                               [](state::Ref &) { return ShowRechargeDialog(noRechargeDialog); });

}  // namespace authoring
