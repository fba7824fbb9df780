/*
 * Works out what the editable map draws from the session's edit state. update() compares the new
 * inputs with those the index was built from, rebuilds the node sets and the index when they
 * differ, and then stores the inputs. stateOf() and chipFor() read those stored inputs together
 * with the cached findings and titles, so update() must have run once before either is called.
 * Outside rollback mode the index is the one shared with the state; in rollback mode it is merged
 * from the current, previous and synced nodes, and the ids of the ghosts are kept beside it.
 */
#include "features/mindmap_editor/widgets/edit_mind_map_chips.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/mindmap/model/merged_mindmap_index.h"

namespace mindmap_editor {

namespace {

// The merge takes pointers to non-const nodes. The cast copies pointers, not records, so the list
// still shares its nodes with the history and nothing may be written through it.
mindmap::NodeList mutableNodes(const QList<ConstNodePtr> &nodes) {
    mindmap::NodeList result;
    result.reserve(nodes.size());
    for (const ConstNodePtr &node : nodes)
        result.push_back(std::const_pointer_cast<protocol::ServerNode>(node));
    return result;
}

}  // namespace

// ---- EditMindMapNodeSets ------------------------------------------------------------------

EditMindMapNodeSets EditMindMapNodeSets::of(const authoring::EditMindmapState &state) {
    const authoring::History &history = state.history();
    // The index knows every node and which of them some node lists as a child.
    const mindmap::MindmapIndex &index = state.index();
    QSet<QUuid> removed;
    for (const QUuid &id : history.removedNodeIds)
        removed.insert(id);
    const QSet<QUuid> roots(history.rootOrder.cbegin(), history.rootOrder.cend());

    EditMindMapNodeSets sets;
    for (const ConstNodePtr &node : history.nodes) {
        const bool hidden = removed.contains(node->id);
        const auto parents = index.parentsMap().constFind(node->id);
        // An entry with an empty parent list counts as not listed, the same as no entry at all.
        const bool listed = parents != index.parentsMap().cend() && !parents->isEmpty();
        // Say the history holds root A, its child B, a recycled C and a D that no list names: D
        // joins the detached ids, C takes neither branch, and A and B set anyShown.
        if (!hidden && !roots.contains(node->id) && !listed)
            sets.detachedIds.push_back(node->id);
        else if (!hidden)
            sets.anyShown = true;
    }
    sets.hiddenIds = history.removedNodeIds.to<QList<QUuid>>() + sets.detachedIds;
    sets.goneIds = sets.hiddenIds;
    // A spectrum that follows the history holds the same nodes: nothing more has gone.
    if (!state.spectrumFollowsHistory())
        if (const authoring::SpectrumPtr spectrum = state.spectrum())
            for (const auto &node : spectrum->nodes)
                if (node && !index.nodeMap().contains(node->id))
                    sets.goneIds.push_back(node->id);
    return sets;
}

// ---- EditMindMapChips ---------------------------------------------------------------------

EditMindMapChips::Changes EditMindMapChips::update(EditMindMapInputs inputs) {
    Changes changes;
    const authoring::EditMindmapState &state = *inputs.state;
    const bool rollback = inputs.rollback.isActive;
    // Compared by pointer, so a new history or spectrum object counts as a change even if its
    // content is equal. The missing index covers the first call.
    const bool baseChanged =
        state.historyPtr() != indexHistory_ || state.spectrumSource() != indexSpectrum_ || !index_;
    // The previous version's data matter only while rollback is on. The diff map is not compared
    // here; the view checks it for itself.
    const bool rollbackChanged =
        !indexRollback_ || indexRollback_->isActive != rollback ||
        (rollback && (indexRollback_->previousNodes != inputs.rollback.previousNodes ||
                      indexRollback_->previousRootOrder != inputs.rollback.previousRootOrder ||
                      indexRollback_->syncDiff != inputs.rollback.syncDiff));
    if (baseChanged || rollbackChanged) {
        changes.index = true;
        // Must come before the merge, which takes its hidden and gone ids from these sets.
        sets_ = EditMindMapNodeSets::of(state);
        if (rollback) {
            const authoring::History &history = state.history();
            mindmap::MergedMindmapIndex::Inputs merge;
            merge.currentNodes = mutableNodes(history.nodes.toList());
            merge.currentRootOrder = history.rootOrder;
            history.parentOverrides.forEach([&merge](const QUuid &child, const QUuid &parent) {
                merge.parentOverrides.insert(child, parent);
            });
            if (inputs.rollback.previousNodes)
                merge.previousNodes = mindmap::NodeList(inputs.rollback.previousNodes->cbegin(),
                                                        inputs.rollback.previousNodes->cend());
            merge.previousRootOrder = inputs.rollback.previousRootOrder;
            merge.hiddenIds = QSet<QUuid>(sets_.hiddenIds.cbegin(), sets_.hiddenIds.cend());
            if (inputs.rollback.syncDiff)
                merge.previousGhostIds = inputs.rollback.syncDiff->removedNodeIds;
            merge.syncedGhostIds = sets_.goneIds;
            if (const authoring::SpectrumPtr spectrum = state.spectrum()) {
                merge.syncedNodes = spectrum->nodes;
                merge.syncedRootOrder = spectrum->rootNodeOrder;
            }
            const auto merged = mindmap::MergedMindmapIndex::build(merge);
            // The merge result is a local, so the index and the ghost ids are copied out of it.
            index_ = std::make_shared<const mindmap::MindmapIndex>(merged.index());
            ghostIds_ = merged.ghostIds();
        } else {
            index_ = authoring::sharedIndexOf(state);
            // Left in place, the ids of the last rollback would still be reported by ghostIds().
            ghostIds_.clear();
        }
        // Holding these pointers also keeps the old objects alive, so a new history cannot turn up
        // at the old address and pass for unchanged.
        indexHistory_ = state.historyPtr();
        indexSpectrum_ = state.spectrumSource();
        indexRollback_ = inputs.rollback;
        // Ghosts and diff colours come and go with the mode.
        changes.sizes = rollbackChanged;
    }
    if (validation_.update(state))
        changes.sizes = true;
    // Has to be compared before the move below replaces the old inputs.
    if (inputs.flags != inputs_.flags || inputs.remarks != inputs_.remarks)
        changes.sizes = true;
    inputs_ = std::move(inputs);
    return changes;
}

const mindmap::MindmapIndex &EditMindMapChips::index() const {
    static const mindmap::MindmapIndex empty;
    return index_ ? *index_ : empty;
}

// Converts a title once per node record. The entry holds the record, so the address used as its
// key cannot pass to another node meanwhile. The returned reference points into the hash and lasts
// until the next insert or clear; copy it at once, as stateOf() does. With 100 nodes in the index
// the cache is emptied when it holds more than 264 entries.
const QString &EditMindMapChips::plainTitle(const ConstNodePtr &node) {
    auto found = titles_.find(node.get());
    if (found == titles_.end() || found->record != node) {
        // Records that left the map go now and then, not on every lookup.
        if (titles_.size() > 2 * index().nodes().size() + 64)
            titles_.clear();
        found = titles_.insert(node.get(), {node, rich_text::titleDeltaToPlainText(node->title)});
    }
    return found->plain;
}

// The two modes fill different fields: rollback sets the diff status and the ghost mark, normal
// editing sets dirty, sync and selection, and the others keep their defaults.
EditMindMapChipState EditMindMapChips::stateOf(const ConstNodePtr &node) {
    EditMindMapChipState chip;
    const authoring::EditMindmapState &state = *inputs_.state;
    const bool rollback = inputs_.rollback.isActive;
    chip.issues = validation_.validate(node).issues();
    if (rollback) {
        chip.diffStatus = inputs_.rollback.statusOf(node->id);
        chip.ghost = ghostIds_.contains(node->id);
    } else {
        chip.dirty = state.isNodeDirty(*node);
        chip.syncState =
            state.syncVisualStateForNode(*node, inputs_.pendingDraftIds.contains(node->id));
        // Matched by id, so the chip stays marked after an edit replaces the node's record. In the
        // single layout no chip is marked, even with a node selected.
        chip.selected = inputs_.layout != tools::WorkspaceLayout::single && inputs_.selected &&
                        inputs_.selected->node && inputs_.selected->node->id == node->id;
    }
    // Skips formatting the id for every chip when there is nothing to look up.
    if (!inputs_.remarks.isEmpty() || !inputs_.flags.isEmpty()) {
        const QString key = node->id.toString(QUuid::WithoutBraces);
        chip.remark = inputs_.remarks.value(key);
        chip.flagged = inputs_.flags.contains(key);
    }
    chip.tooltip = plainTitle(node);
    return chip;
}

mindmap::NodeButton EditMindMapChips::chipFor(const ConstNodePtr &node) {
    const EditMindMapChipState chip = stateOf(node);
    mindmap::NodeButton button(node);
    button.issues = chip.issues;
    button.issueContext = app::IssueUiDisplayContext::node(*node);
    button.isDirty = chip.dirty;
    button.syncState = chip.syncState;
    button.diffStatus = chip.diffStatus;
    button.dimmed = chip.ghost;
    button.selected = chip.selected;
    button.subtitle = chip.remark;
    button.showWorkflowFlag = true;
    button.flagged = chip.flagged;
    button.lectureBookmark = false;
    button.tooltipText = chip.tooltip;
    return button;
}

// Returns the node the tree came from rather than the first parent in the index, so a node listed
// under both A and B gets B when it was drawn below B.
ConstNodePtr EditMindMapChips::parentFor(const ConstNodePtr &node,
                                         const ConstNodePtr &reachedFrom) const {
    if (!node || index().getParents(*node).isEmpty() || reachedFrom == node)
        return nullptr;
    return reachedFrom;
}

}  // namespace mindmap_editor
