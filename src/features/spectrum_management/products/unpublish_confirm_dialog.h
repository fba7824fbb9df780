#pragma once

// The withdrawal of a product that moderation rejected, opened from its preview and its options.
// For now only the dialog's frame stands here: its title, what the withdrawal does, and "取消";
// the confirmation that withdraws the product and opens its source spectrum comes with the
// product options.

#include <QCoro/QCoroTask>

#include <cstdint>

class QWidget;

namespace spectrum_management {

// Completes when the dialog closes.
QCoro::Task<> showUnpublishConfirmDialog(QWidget *context, std::int64_t spectrumProductId);

}  // namespace spectrum_management
