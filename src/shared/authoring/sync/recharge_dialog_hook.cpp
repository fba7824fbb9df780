#include "shared/authoring/sync/recharge_dialog_hook.h"

#include <iostream>

namespace authoring {

namespace {

QCoro::Task<std::optional<bool>> noRechargeDialog(QPointer<QWidget>, std::optional<int>,
                                                  std::optional<std::int64_t>, QString reason) {
    std::cerr << "[recharge] no recharge dialog is installed: " << reason.toStdString() << '\n';
    co_return std::nullopt;
}

}  // namespace

const state::Provider<ShowRechargeDialog>
    showRechargeDialogProvider("showRechargeDialogProvider",
                               [](state::Ref &) { return ShowRechargeDialog(noRechargeDialog); });

}  // namespace authoring
