/*
 * Turns the cutting, binning and restoring of nodes into history patches and then updates the
 * paste board. The patch functions run inside the notifier and work from the state it hands them,
 * not from one read earlier. They report why they gave no patch through local flags, which are
 * read after the notifier returns to show a toast. The recycle bin service decides which nodes of
 * a branch may go, and this code adds the bin list and the choice between a whole branch and a
 * single link. A node reaches the paste board through a cut or a restore only when the notifier
 * reports success.
 */
#include "shared/authoring/editing/recycle_bin_operations.h"

#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/editing/paste_board.h"

#include <QSet>

#include <vector>

namespace authoring {

namespace {

const QString kNothingRemovable = QStringLiteral("没有可回收的节点");
const QString kStillReferenced = QStringLiteral("节点仍被其他分支引用，无法直接删除");

// The bin followed by the ids of the nodes, as the bin's new list.
IdList binWith(const IdList &bin, const QList<ConstNodePtr> &nodes) {
    // Each pushBack returns a new list, so the bin of the state passed in is left as it was and
    // the new ids stand at the end.
    IdList result = bin;
    for (const auto &node : nodes)
        result = result.pushBack(node->id);
    return result;
}

}  // namespace

// The notifier and the paste board are held by reference and must outlive this object.
RecycleBinOperations::RecycleBinOperations(EditMindmapNotifier &notifier, PasteBoard &pasteBoard,
                                           EditMindmapToastPresenter toast)
    : notifier_(notifier)
    , pasteBoard_(pasteBoard)
    , toast_(std::move(toast))
    , service_(notifier.treeService()) {}

RecycleBinOperations RecycleBinOperations::of(state::Container &container) {
    return RecycleBinOperations(container.notifier(editMindmapProvider),
                                container.notifier(pasteBoardProvider),
                                container.read(editMindmapToastPresenterProvider));
}

void RecycleBinOperations::showToast(const QPointer<QWidget> &context, const QString &title) const {
    // The presenter may be empty, in which case the operation runs without a message.
    if (toast_)
        toast_(context, title, std::nullopt);
}

// Sets `nothingRemovable` to true on failure but does not clear it, so the caller must reset it
// before the call.
std::optional<HistoryPatch> RecycleBinOperations::removalPatch(const EditMindmapState &state,
                                                               const ConstNodePtr &node,
                                                               const ConstNodePtr &parent,
                                                               bool addToBin,
                                                               bool &nothingRemovable) const {
    const auto plan = service_.prepareBranchRemoval(state, *node, parent.get());
    if (!plan) {
        nothingRemovable = true;
        return std::nullopt;
    }
    // An unset value means the bin is not part of this patch, which is not the same as an empty
    // list.
    std::optional<IdList> bin;
    if (addToBin)
        bin = binWith(state.history().removedNodeIds, plan->removableNodes);
    return notifier_.buildRemovalPatch(plan->parentOverrides, *plan, bin);
}

void RecycleBinOperations::deleteNodeWithOptions(const ConstNodePtr &node,
                                                 const ConstNodePtr &parent,
                                                 NodeDeletionOptions options,
                                                 const QPointer<QWidget> &context) {
    bool nothingRemovable = false;
    const bool recorded = notifier_.applyHistoryPatch([&](const EditMindmapState &state) {
        // Cleared inside the function as well, so the flag describes the latest run and nothing
        // before it.
        nothingRemovable = false;
        if (options.wholeBranch)
            return removalPatch(state, node, parent,
                                options.addToRecycleBin && !options.alreadyOnPasteBoard,
                                nothingRemovable);
        // A node with several parents: only this link goes.
        const auto &tree = notifier_.treeService();
        // The branch below the node stays whole in this case, and nothing is added to the bin.
        const History &history = state.history();
        NodeSequence nodes = history.nodes;
        RootOrder rootOrder = tree.currentRootOrderForHistory(history, nodes);
        HistoryPatch patch;
        // Without a parent the link being cut is the node's place among the roots. With one, the
        // node leaves that parent's children and the override remembers which parent it was, so
        // that a later restore can look it up.
        if (!parent) {
            rootOrder = tree.removeRootId(rootOrder, node->id);
            patch.rootOrder = rootOrder;
        } else {
            nodes = tree.detachChild(nodes, parent->id, node->id);
            patch.parentOverrides = ParentOverrides().insert(node->id, parent->id);
        }
        // Applied in both cases and after the detachment, so the new node list and the root order
        // fit together.
        patch.nodes = tree.applyRootOrder(nodes, rootOrder);
        // The optional is spelled out because the lambda has no declared return type, and its two
        // returns must have the same type.
        return std::optional<HistoryPatch>(std::move(patch));
    });
    if (nothingRemovable)
        showToast(context, kNothingRemovable);
    // No copy is made when the patch was not recorded, so a failed cut leaves the paste board
    // unchanged.
    if (recorded && options.addToPasteBoard && !options.alreadyOnPasteBoard)
        pasteBoard_.copyNode(*node);
}

void RecycleBinOperations::handleRemovingChild(const ConstNodePtr &node, const ConstNodePtr &parent,
                                               const QPointer<QWidget> &context) {
    bool stillReferenced = false;
    bool nothingRemovable = false;
    notifier_.applyHistoryPatch([&](const EditMindmapState &state) -> std::optional<HistoryPatch> {
        stillReferenced = false;
        nothingRemovable = false;
        // A parent equal to the node itself stands for a cut from the roots and passes this check.
        // Otherwise a node with two parents is refused here, before any plan is made, and a node
        // with one or none goes on.
        if (!(parent && parent->id == node->id) && state.index().getParents(*node).size() > 1) {
            stillReferenced = true;
            return std::nullopt;
        }
        return removalPatch(state, node, parent, true, nothingRemovable);
    });
    if (stillReferenced)
        showToast(context, kStillReferenced);
    if (nothingRemovable)
        showToast(context, kNothingRemovable);
}

void RecycleBinOperations::restoreToPasteBoard(const ConstNodePtr &node) {
    // The result is empty when there is no branch to take out. Members of the branch leave the bin
    // together, but the paste board receives just the given node.
    const auto result = service_.restoreBranchToPasteBoard(notifier_.current(), node);
    if (notifier_.applyRecycleMutation(result))
        pasteBoard_.addFromBin(*node);
}

bool RecycleBinOperations::copyNodeToPasteBoardFromEnsure(const ConstNodePtr &node,
                                                          const ConstNodePtr &parent,
                                                          bool removeFromRecycleBin) {
    // Must be read before the cut, which itself puts the node onto the paste board and would make
    // the answer true.
    const bool alreadyOnPasteBoard = pasteBoard_.state().nodeIds.contains(node->id);
    // With no parent or one parent, the whole branch is cut. With two or more, only the link to
    // `parent` goes and the node stays under the others.
    const bool wholeBranch = notifier_.current().index().getParents(*node).size() < 2;
    deleteNodeWithOptions(node, parent,
                          {.addToRecycleBin = false,
                           .addToPasteBoard = true,
                           .alreadyOnPasteBoard = alreadyOnPasteBoard,
                           .wholeBranch = wholeBranch});
    // Runs after the cut and as a patch of its own, so it sees the node list that the cut left
    // behind.
    if (removeFromRecycleBin)
        _removeSubtreeFromRecycleBin(node);
    return alreadyOnPasteBoard;
}

void RecycleBinOperations::_removeSubtreeFromRecycleBin(const ConstNodePtr &node) {
    notifier_.applyHistoryPatch([&](const EditMindmapState &state) -> std::optional<HistoryPatch> {
        const History &history = state.history();
        // No patch is returned for an empty bin, since there is nothing to take out of it.
        if (history.removedNodeIds.empty())
            return std::nullopt;
        // Depth first over the current list's children, each once; unknown children ignored.
        QSet<QUuid> subtree;
        std::vector<QUuid> pending{node->id};
        while (!pending.empty()) {
            const QUuid id = pending.back();
            pending.pop_back();
            const auto current = history.nodes.find(id);
            // Skipping ids already collected also ends the walk when the children form a cycle.
            if (!current || subtree.contains(id))
                continue;
            subtree.insert(id);
            for (const QUuid &child : current->childrenIds)
                pending.push_back(child);
        }
        QList<QUuid> kept;
        // Goes through the bin in its own order, so the ids that remain keep their places relative
        // to each other.
        for (const QUuid &id : history.removedNodeIds)
            if (!subtree.contains(id))
                kept.append(id);
        // Ids are only ever left out, so an equal size means that none was removed and no patch is
        // needed.
        if (kept.size() == history.removedNodeIds.size())
            return std::nullopt;
        HistoryPatch patch;
        patch.removedNodeIds = IdList::fromRange(kept);
        return patch;
    });
}

}  // namespace authoring
