/*
 * Marks nodes for rollback mode in two layers: a bright one copied from the edit spectrum's sync
 * diff and a dark one worked out from the local history. A build computes both from the two
 * watched providers and stores them apart, next to their merged map. The toggles flip a switch
 * kept in the notifier and publish a copy of the current state, for which the layer toggles merge
 * the stored layers again.
 */
#include "shared/authoring/versions/rollback_notifier.h"

#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"

#include <QSet>

namespace authoring {

using mindmap::NodeDiffStatus;

RollbackState RollbackNotifier::build(state::Ref &ref) {
    // A session or editor state that is loading or failed counts as absent.
    const auto &init = ref.watch(editMindmapInitProvider);
    const auto &edit = ref.watch(editMindmapProvider);
    const EditSpectrumPtr editSpectrum =
        init.hasData() && init.value() ? *init.value() : EditSpectrumPtr{};
    const EditMindmapState *editState = edit.hasData() && edit.value() ? &*edit.value() : nullptr;

    RollbackState next;
    next.isActive = isActive_;
    next.showLayer1 = showLayer1_;
    next.showLayer2 = showLayer2_;
    // Without an edit spectrum the sync diff stays null and layer 1 comes out empty; layer 2 is
    // still computed.
    if (editSpectrum) {
        next.previousNodes = editSpectrum->previousNodes;
        next.previousRootOrder = editSpectrum->previousRootOrder;
        next.syncDiff = editSpectrum->syncDiff;
    }
    next.layer1Diff = _computeLayer1Diff(next.syncDiff.get());
    next.layer2Diff = _computeLayer2Diff(editState);
    ++layerComputations_;
    next.nodeDiffMap = _mergeDiffMaps(next.layer1Diff, next.layer2Diff, showLayer1_, showLayer2_);
    return next;
}

void RollbackNotifier::toggleRollbackMode() {
    isActive_ = !isActive_;
    // Both layers are computed whether or not the mode is active, so the flag alone changes here.
    setState(state().copyWith(isActive_));
}

void RollbackNotifier::toggleLayer1() {
    showLayer1_ = !showLayer1_;
    const auto &current = state();
    setState(current.copyWith(
        std::nullopt, showLayer1_, std::nullopt,
        _mergeDiffMaps(current.layer1Diff, current.layer2Diff, showLayer1_, showLayer2_)));
}

void RollbackNotifier::toggleLayer2() {
    showLayer2_ = !showLayer2_;
    const auto &current = state();
    setState(current.copyWith(
        std::nullopt, std::nullopt, showLayer2_,
        _mergeDiffMaps(current.layer1Diff, current.layer2Diff, showLayer1_, showLayer2_)));
}

NodeDiffMap RollbackNotifier::_computeLayer1Diff(const protocol::SyncDiffSummary *syncDiff) {
    NodeDiffMap layer;
    if (!syncDiff)
        return layer;
    // Later lists win: edited over removed over added.
    for (const QUuid &id : syncDiff->addedNodeIds)
        layer.insert(id, NodeDiffStatus::addedBright);
    for (const QUuid &id : syncDiff->removedNodeIds)
        layer.insert(id, NodeDiffStatus::removedBright);
    for (const QUuid &id : syncDiff->editedNodeIds)
        layer.insert(id, NodeDiffStatus::editedBright);
    return layer;
}

NodeDiffMap RollbackNotifier::_computeLayer2Diff(const EditMindmapState *state) {
    NodeDiffMap layer;
    if (!state)
        return layer;
    const History &history = state->history();

    QSet<QUuid> currentIds;
    QSet<QUuid> linkedIds;
    for (const auto &node : history.nodes) {
        // Children of every node are collected, even of a detached one: if D is detached and E is
        // its child, E counts as linked and only D is marked below.
        currentIds.insert(node->id);
        for (const QUuid &child : node->childrenIds)
            linkedIds.insert(child);
    }
    // A spectrum that follows the history holds the history's own nodes; only one handed in as
    // it stands (a history reset) can differ, and building the followed one would copy them all.
    QSet<QUuid> spectrumIds;
    // With no spectrum the set stays empty, and every node that is not removed is marked as added.
    if (const auto &spectrum = state->spectrumSource()) {
        if (state->spectrumFollowsHistory())
            spectrumIds = currentIds;
        else
            for (const auto &node : spectrum->nodes)
                spectrumIds.insert(node->id);
    }

    QSet<QUuid> removedIds;
    for (const QUuid &id : history.removedNodeIds)
        removedIds.insert(id);
    const QSet<QUuid> binIds = removedIds;
    const QSet<QUuid> rootIds(history.rootOrder.begin(), history.rootOrder.end());
    // Nodes reachable neither as a root nor as anyone's child, and not in the recycle bin:
    // detached and about to be lost.
    for (const auto &node : history.nodes)
        if (!binIds.contains(node->id) && !rootIds.contains(node->id) &&
            !linkedIds.contains(node->id))
            removedIds.insert(node->id);
    // With a spectrum of A and B and a history of A alone, B is marked as removed.
    for (const QUuid &id : spectrumIds)
        if (!currentIds.contains(id))
            removedIds.insert(id);
    for (const QUuid &id : removedIds)
        layer.insert(id, NodeDiffStatus::removedDark);

    for (const auto &node : history.nodes) {
        // Removed wins: going on could overwrite the mark set above.
        if (removedIds.contains(node->id))
            continue;
        bool contentNeverSynced = false;
        // One null problem, or one without a content id, marks the whole node as added even when
        // the spectrum holds it.
        for (const auto &problem : node->problems)
            if (!problem || !problem->contentId) {
                contentNeverSynced = true;
                break;
            }
        // Added is tested before edited, so a new node that is also dirty shows as added; a node
        // that is neither gets no entry.
        if (!spectrumIds.contains(node->id) || contentNeverSynced)
            layer.insert(node->id, NodeDiffStatus::addedDark);
        else if (history.dirtyNodeIds.contains(node->id))
            layer.insert(node->id, NodeDiffStatus::editedDark);
    }
    return layer;
}

NodeDiffMap RollbackNotifier::_mergeDiffMaps(const NodeDiffMap &layer1, const NodeDiffMap &layer2,
                                             bool showLayer1, bool showLayer2) {
    // Layer 2 goes in last and wins: an id that is editedBright in layer 1 and removedDark in
    // layer 2 shows as removedDark, and as editedBright again once layer 2 is hidden.
    NodeDiffMap merged;
    if (showLayer1)
        merged.insert(layer1);
    if (showLayer2)
        merged.insert(layer2);
    return merged;
}

}  // namespace authoring
