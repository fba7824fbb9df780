#pragma once

// What saving needs from outside the editing services: the recharge dialog of the account
// centre and the store of local drafts. Both are providers, so that the application wires the
// real ones and tests answer them.

#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace protocol {
struct EditSpectrum;
}

namespace edit_mindmap {

// Shows the recharge dialog with the points needed, the current balance (each optional) and
// the caller's reason; true when the user completed a recharge.
using ShowRechargeDialog = std::function<QCoro::Task<std::optional<bool>>(
    QPointer<QWidget> context, std::optional<int> requiredPoints,
    std::optional<std::int64_t> currentBalance, QString reason)>;

// The account centre fills it; until then the dialog reports "closed without a recharge".
extern const state::Provider<ShowRechargeDialog> showRechargeDialogProvider;

// Writes the local draft of a spectrum with its id and version.
using WriteMindmapDraft = std::function<QCoro::Task<void>(
    std::shared_ptr<protocol::EditSpectrum> draft, std::int64_t spectrumId,
    std::optional<std::int64_t> spectrumVersion)>;

extern const state::Provider<WriteMindmapDraft> writeMindmapDraftProvider;

}  // namespace edit_mindmap
