#pragma once

// The recycle-bin operations of the editing session: cutting a node (or one link of a shared
// node), putting its branch into the bin, taking a branch back out onto the paste board. Each
// is one undo step of the edit notifier; the paste board is changed only after the step is
// published, and is not part of the history.

#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/editing/recycle_bin_service.h"

#include <QPointer>

class QWidget;

namespace state {
class Container;
}

namespace authoring {

class PasteBoard;

struct NodeDeletionOptions {
    // Put the branch's removable nodes into the bin: only with `wholeBranch`, and not for a node
    // already on the paste board.
    bool addToRecycleBin = false;
    // Put the node onto the paste board unless it is there already.
    bool addToPasteBoard = false;
    bool alreadyOnPasteBoard = false;
    // Cut the whole branch; otherwise only this one link of the node.
    bool wholeBranch = false;
};

class RecycleBinOperations {
public:
    RecycleBinOperations(EditMindmapNotifier &notifier, PasteBoard &pasteBoard,
                         EditMindmapToastPresenter toast);
    // The session's notifier, paste board and toast presenter in that container.
    static RecycleBinOperations of(state::Container &container);

    // Cuts the node from `parent` (from the roots without one), as the options say.
    void deleteNodeWithOptions(const ConstNodePtr &node, const ConstNodePtr &parent,
                               NodeDeletionOptions options, const QPointer<QWidget> &context = {});
    // The delete page's move-to-bin action; refused for a node that other branches still hold.
    void handleRemovingChild(const ConstNodePtr &node, const ConstNodePtr &parent,
                             const QPointer<QWidget> &context = {});
    // The node's bin branch leaves the bin; only the node itself goes onto the paste board.
    void restoreToPasteBoard(const ConstNodePtr &node);
    // Cuts the node onto the paste board; true when it was already there.
    bool copyNodeToPasteBoardFromEnsure(const ConstNodePtr &node, const ConstNodePtr &parent,
                                        bool removeFromRecycleBin = false);

private:
    std::optional<HistoryPatch> removalPatch(const EditMindmapState &state,
                                             const ConstNodePtr &node, const ConstNodePtr &parent,
                                             bool addToBin, bool &nothingRemovable) const;
    void _removeSubtreeFromRecycleBin(const ConstNodePtr &node);
    void showToast(const QPointer<QWidget> &context, const QString &title) const;

    EditMindmapNotifier &notifier_;
    PasteBoard &pasteBoard_;
    EditMindmapToastPresenter toast_;
    RecycleBinService service_;
};

}  // namespace authoring
