/*
 * Holds the rules by which the dialog's state changes. A setter of the controller takes the
 * current state, has copyWith make a changed copy, and hands that to setState; states themselves
 * are not edited in place. Ticked ids stay in the order they were ticked and free of repeats,
 * because both the toggles and copyWith see to it. The text and hash of the arguments serve to
 * tell one open dialog's controller from another's.
 */
#include "shared/seats/seat_grant_dialog_state.h"

#include <QHashFunctions>

namespace seats {

namespace {

// Keeps the first of equal ids: 3, 1, 3 becomes 3, 1.
template <class T>
OrderedIds<T> withoutDuplicates(const OrderedIds<T> &ids) {
    OrderedIds<T> kept;
    for (const T &id : ids)
        if (!kept.contains(id))
            kept << id;
    return kept;
}

// Works on its own copy of the list. Ticking an id already present leaves it in its place;
// unticking one that is absent changes nothing.
template <class T>
OrderedIds<T> toggled(OrderedIds<T> ids, const T &id, bool selected) {
    if (!selected)
        ids.removeAll(id);
    else if (!ids.contains(id))
        ids << id;
    return ids;
}

}  // namespace

std::string SeatGrantDialogArgs::toStdString() const {
    const QString product =
        spectrumProductId ? QString::number(*spectrumProductId) : QStringLiteral("null");
    const QString viewer =
        viewerId ? viewerId->toString(QUuid::WithoutBraces) : QStringLiteral("null");
    return QStringLiteral("SeatGrantDialogArgs(spectrumProductId: %1, viewerId: %2)")
        .arg(product, viewer)
        .toStdString();
}

size_t qHash(const SeatGrantDialogArgs &args, size_t seed) {
    // Presence is hashed beside the value, so that no product and product 0 give different input.
    return qHashMulti(seed, args.spectrumProductId.has_value(), args.spectrumProductId.value_or(0),
                      args.viewerId.has_value(), args.viewerId.value_or(QUuid()));
}

// An id list that is given but has no entries does replace the old one; that is how a selection is
// cleared.
SeatGrantDialogState SeatGrantDialogState::copyWith(const Changes &changes) const {
    SeatGrantDialogState next = *this;
    if (changes.selectedBankId)
        next.selectedBankId_ = changes.selectedBankId;
    if (changes.selectedViewerId)
        next.selectedViewerId_ = changes.selectedViewerId;
    if (changes.submitting)
        next.submitting_ = *changes.submitting;
    if (changes.refreshSeed)
        next.refreshSeed_ = *changes.refreshSeed;
    if (changes.selectedViewerIds)
        next.selectedViewerIds_ = withoutDuplicates(*changes.selectedViewerIds);
    if (changes.selectedBankIds)
        next.selectedBankIds_ = withoutDuplicates(*changes.selectedBankIds);
    return next;
}

SeatGrantDialogState SeatGrantDialogController::build(state::Ref &) {
    return SeatGrantDialogState(args_);
}

void SeatGrantDialogController::setSelectedBankId(std::int64_t id) {
    setState(state().copyWith({.selectedBankId = id}));
}

void SeatGrantDialogController::setSelectedViewerId(const QUuid &id) {
    setState(state().copyWith({.selectedViewerId = id}));
}

void SeatGrantDialogController::setSubmitting(bool submitting) {
    if (state().submitting() != submitting)
        setState(state().copyWith({.submitting = submitting}));
}

void SeatGrantDialogController::incrementRefreshSeed() {
    // The seed is part of the lists' object names, so each step names a new version of the list.
    setState(state().copyWith({.refreshSeed = state().refreshSeed() + 1}));
}

void SeatGrantDialogController::toggleViewerSelection(const QUuid &id, bool selected) {
    setState(state().copyWith(
        {.selectedViewerIds = toggled(state().selectedViewerIds(), id, selected)}));
}

void SeatGrantDialogController::toggleBankSelection(std::int64_t id, bool selected) {
    setState(
        state().copyWith({.selectedBankIds = toggled(state().selectedBankIds(), id, selected)}));
}

void SeatGrantDialogController::setSelectedViewerIds(const OrderedIds<QUuid> &ids) {
    setState(state().copyWith({.selectedViewerIds = ids}));
}

void SeatGrantDialogController::setSelectedBankIds(const OrderedIds<std::int64_t> &ids) {
    setState(state().copyWith({.selectedBankIds = ids}));
}

}  // namespace seats
