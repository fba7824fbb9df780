#pragma once

// The undo history of one editing session: a list of snapshots and the current position.

#include "shared/authoring/editing/mindmap_tree_service.h"
#include "shared/authoring/history/history.h"

#include <QList>

namespace authoring {

class MindmapHistoryManager {
public:
    // The position is 0 for a non-empty list, −1 for an empty one.
    explicit MindmapHistoryManager(QList<HistoryPtr> histories = {});

    const QList<HistoryPtr> &histories() const { return histories_; }
    int historyIndex() const { return historyIndex_; }

    // A new snapshot on top of the current one; the redo tail is dropped.
    MindmapHistoryResult applyMutation(const HistoryPatch &patch);
    // The position clamped to the list.
    MindmapHistoryResult jumpTo(int position);
    // Throws state::StateError "History stack cannot be empty" on an empty list.
    MindmapHistoryResult resetWith(QList<HistoryPtr> histories, int position);
    MindmapHistoryResult result() const;

    // The snapshot that the patch makes of `current`.
    static HistoryPtr buildSnapshot(const History &current, const HistoryPatch &patch);

private:
    static const MindmapTreeService treeService_;
    QList<HistoryPtr> histories_;
    int historyIndex_ = -1;
};

}  // namespace authoring
