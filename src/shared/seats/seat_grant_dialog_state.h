#pragma once

// The seat grant dialog's own state: the product and learner being worked on, whether a seat
// operation runs, the version of the list shown and the ticked rows; one per open dialog.

#include "lib/state/state.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace seats {

// The dialog's key: the fixed product, the fixed learner, or neither.
struct SeatGrantDialogArgs {
    std::optional<std::int64_t> spectrumProductId;
    std::optional<QUuid> viewerId;

    friend bool operator==(const SeatGrantDialogArgs &, const SeatGrantDialogArgs &) = default;
    // An order for the family's index; the ids as text make it total.
    friend bool operator<(const SeatGrantDialogArgs &left, const SeatGrantDialogArgs &right) {
        return left.key() < right.key();
    }
    std::string toStdString() const;

private:
    std::pair<std::optional<std::int64_t>, std::optional<QString>> key() const {
        return {spectrumProductId,
                viewerId ? std::optional<QString>(viewerId->toString()) : std::nullopt};
    }
};

size_t qHash(const SeatGrantDialogArgs &args, size_t seed = 0);

// An insertion-ordered set of ids.
template <class T>
using OrderedIds = QList<T>;

class SeatGrantDialogState {
public:
    SeatGrantDialogState() = default;
    explicit SeatGrantDialogState(const SeatGrantDialogArgs &args)
        : selectedBankId_(args.spectrumProductId)
        , selectedViewerId_(args.viewerId) {}

    const std::optional<std::int64_t> &selectedBankId() const { return selectedBankId_; }
    const std::optional<QUuid> &selectedViewerId() const { return selectedViewerId_; }
    bool submitting() const { return submitting_; }
    int refreshSeed() const { return refreshSeed_; }
    const OrderedIds<QUuid> &selectedViewerIds() const { return selectedViewerIds_; }
    const OrderedIds<std::int64_t> &selectedBankIds() const { return selectedBankIds_; }

    // A field left out, or given empty, keeps its value: nothing is ever cleared here.
    struct Changes {
        std::optional<std::int64_t> selectedBankId;
        std::optional<QUuid> selectedViewerId;
        std::optional<bool> submitting;
        std::optional<int> refreshSeed;
        std::optional<OrderedIds<QUuid>> selectedViewerIds;
        std::optional<OrderedIds<std::int64_t>> selectedBankIds;
    };
    SeatGrantDialogState copyWith(const Changes &changes) const;

    friend bool operator==(const SeatGrantDialogState &, const SeatGrantDialogState &) = default;

private:
    std::optional<std::int64_t> selectedBankId_;
    std::optional<QUuid> selectedViewerId_;
    bool submitting_ = false;
    int refreshSeed_ = 0;
    OrderedIds<QUuid> selectedViewerIds_;
    OrderedIds<std::int64_t> selectedBankIds_;
};

class SeatGrantDialogController : public state::Notifier<SeatGrantDialogState> {
public:
    explicit SeatGrantDialogController(SeatGrantDialogArgs args)
        : args_(std::move(args)) {}

    void setSelectedBankId(std::int64_t id);
    void setSelectedViewerId(const QUuid &id);
    // Unchanged when already so.
    void setSubmitting(bool submitting);
    void incrementRefreshSeed();
    void toggleViewerSelection(const QUuid &id, bool selected);
    void toggleBankSelection(std::int64_t id, bool selected);
    void setSelectedViewerIds(const OrderedIds<QUuid> &ids);
    void setSelectedBankIds(const OrderedIds<std::int64_t> &ids);

protected:
    SeatGrantDialogState build(state::Ref &ref) override;

private:
    SeatGrantDialogArgs args_;
};

inline const auto seatGrantDialogControllerProvider =
    state::notifierFamily<SeatGrantDialogArgs, SeatGrantDialogController>(
        "seatGrantDialogControllerProvider", [](const SeatGrantDialogArgs &args) {
            return std::make_shared<SeatGrantDialogController>(args);
        });

}  // namespace seats
