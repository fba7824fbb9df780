/*
 * Keeps a linear stack of immutable snapshots and an index to the current one. A mutation merges a
 * patch over the current snapshot, cuts off whatever lay ahead and moves the index to the new end;
 * jumping only moves the index, and a reset swaps the whole list. Each of these reports through
 * the same summary, computed afresh from the list and index.
 */
#include "shared/authoring/history/mindmap_history_manager.h"

#include "lib/state/state.h"

#include <algorithm>

namespace authoring {

const MindmapTreeService MindmapHistoryManager::treeService_{};

MindmapHistoryManager::MindmapHistoryManager(QList<HistoryPtr> histories)
    : histories_(std::move(histories))
    , historyIndex_(histories_.isEmpty() ? -1 : 0) {}

HistoryPtr MindmapHistoryManager::buildSnapshot(const History &current, const HistoryPatch &patch) {
    auto next = std::make_shared<History>();
    next->dirtyNodeIds = patch.dirtyNodeIds ? *patch.dirtyNodeIds : current.dirtyNodeIds;
    next->nodes = patch.nodes ? *patch.nodes : current.nodes;
    const bool patchRootOrder = patch.rootOrder.has_value();
    const bool authoritative = patchRootOrder || current.rootOrderAuthoritative;
    const RootOrder &baseOrder = patchRootOrder ? *patch.rootOrder : current.rootOrder;
    // Sanitising runs against the new snapshot's nodes, so they must be assigned first. A patch
    // that changes only nodes therefore still has its inherited root order checked again.
    next->rootOrder = treeService_.sanitizeRootOrder(next->nodes, baseOrder, !authoritative);
    next->removedNodeIds = patch.removedNodeIds ? *patch.removedNodeIds : current.removedNodeIds;
    next->problemContentNodeRefs = patch.problemContentNodeRefs ? *patch.problemContentNodeRefs
                                                                : current.problemContentNodeRefs;
    next->removedProblemContentIds = patch.removedProblemContentIds
                                         ? *patch.removedProblemContentIds
                                         : current.removedProblemContentIds;
    next->solutionFlows = patch.solutionFlows ? *patch.solutionFlows : current.solutionFlows;
    next->parentOverrides = current.parentOverrides;
    if (patch.parentOverrides)
        patch.parentOverrides->forEach([&](const QUuid &child, const QUuid &parent) {
            next->parentOverrides = next->parentOverrides.insert(child, parent);
        });
    // Once set, the flag carries into every later snapshot built from this one; a non-empty
    // sanitised order is enough to set it, even without a root order in the patch.
    next->rootOrderAuthoritative = authoritative || !next->rootOrder.isEmpty();
    return next;
}

MindmapHistoryResult MindmapHistoryManager::applyMutation(const HistoryPatch &patch) {
    if (historyIndex_ < 0)
        throw state::StateError("History stack cannot be empty");
    // The snapshot is built before the list is cut, so an exception while building leaves the
    // history intact. With 5 snapshots and index 2, the list is cut to 3, grows to 4, and the
    // index becomes 3.
    auto next = buildSnapshot(*histories_[historyIndex_], patch);
    histories_.resize(historyIndex_ + 1);
    histories_.push_back(std::move(next));
    historyIndex_ = static_cast<int>(histories_.size()) - 1;
    return result();
}

MindmapHistoryResult MindmapHistoryManager::jumpTo(int position) {
    if (histories_.isEmpty())
        throw state::StateError("History stack cannot be empty");
    // With 5 snapshots, position 9 lands on 4 and position −2 on 0. The snapshots ahead stay in
    // place, so redo remains possible.
    historyIndex_ = std::clamp(position, 0, static_cast<int>(histories_.size()) - 1);
    return result();
}

MindmapHistoryResult MindmapHistoryManager::resetWith(QList<HistoryPtr> histories, int position) {
    // Checked before anything is assigned, so a refused reset keeps the old history.
    if (histories.isEmpty())
        throw state::StateError("History stack cannot be empty");
    histories_ = std::move(histories);
    historyIndex_ = position < 0 ? 0 : std::min(position, static_cast<int>(histories_.size()) - 1);
    return result();
}

// Also valid on an empty history: index −1 and length 0 give a null snapshot and false for all
// three flags, as −1 < −1 does not hold.
MindmapHistoryResult MindmapHistoryManager::result() const {
    const int length = static_cast<int>(histories_.size());
    return MindmapHistoryResult{
        .history = historyIndex_ >= 0 ? histories_[historyIndex_] : nullptr,
        .canUndo = historyIndex_ > 0,
        .canRedo = historyIndex_ < length - 1,
        .historyLength = length,
        .isAtBase = historyIndex_ == 0,
    };
}

}  // namespace authoring
