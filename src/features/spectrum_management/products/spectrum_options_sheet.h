#pragma once

// The options of one published product, opened from its card on the dashboard: statistics,
// preview, errata, seats, a free grant to the author's own learner account, the moderation
// status and, for a rejected product, its withdrawal.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace protocol {
struct SpectrumProduct;
}

namespace spectrum_management {

namespace detail {

enum class SpectrumOption { data, preview, errata, seats, freeGrant, status, unpublish };

// The sheet's entries for a product, in order.
QList<SpectrumOption> spectrumOptions(const protocol::SpectrumProduct &product);
// The status entry's title for the product's moderation status; empty when it has none.
QString statusOptionTitle(const protocol::SpectrumProduct &product);

}  // namespace detail

// Does nothing for a product without an id; otherwise shows the bottom sheet
// "SpectrumOptionsSheet" and completes once the sheet closed and the chosen entry's action
// started. Each entry closes the sheet first; its action runs only while `context` is shown.
QCoro::Task<> showSpectrumOptionsSheet(QWidget *context,
                                       std::shared_ptr<const protocol::SpectrumProduct> product);

// The free grant of the product to its author's learner account: invalidates the dashboard's
// providers on success. Exposed for the sheet's entry.
QCoro::Task<> grantProductToSelf(QWidget *context,
                                 std::shared_ptr<const protocol::SpectrumProduct> product);

}  // namespace spectrum_management
