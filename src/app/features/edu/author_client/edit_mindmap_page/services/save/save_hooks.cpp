/*
 * Provides the default recharge dialog and draft writer for scopes that do not override them. The
 * two differ on purpose in outcome: the dialog reports no answer, the writer fails.
 */
#include "app/features/edu/author_client/edit_mindmap_page/services/save/save_hooks.h"

#include "protocol/features/spectrum/models/development/development.h"

#include <iostream>
#include <stdexcept>

namespace edit_mindmap {

namespace {

QCoro::Task<std::optional<bool>> noRechargeDialog(QPointer<QWidget>, std::optional<int>,
                                                  std::optional<std::int64_t>, QString reason) {
    // The reason goes to standard error, and the caller gets an empty optional, which is distinct
    // from both true and false.
    std::cerr << "[recharge] no recharge dialog is installed: " << reason.toStdString() << '\n';
    co_return std::nullopt;
}

QCoro::Task<void> noDraftStore(std::shared_ptr<protocol::EditSpectrum>, std::int64_t,
                               std::optional<std::int64_t>) {
    // Fails loudly, so that a caller cannot take a draft for saved when nothing was written.
    throw std::runtime_error("No local draft store is installed");
    // Keeps the function a coroutine, so the error arrives through the task and not at the call.
    co_return;
}

}  // namespace

const state::Provider<ShowRechargeDialog>
    showRechargeDialogProvider("showRechargeDialogProvider",
                               [](state::Ref &) { return ShowRechargeDialog(noRechargeDialog); });

const state::Provider<WriteMindmapDraft>
    writeMindmapDraftProvider("writeMindmapDraftProvider",
                              [](state::Ref &) { return WriteMindmapDraft(noDraftStore); });

}  // namespace edit_mindmap
