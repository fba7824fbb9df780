#pragma once

// Which open node editors hold a draft the mind map does not have yet: a pending child link or
// flow draft, or a node that differs from the live node beyond equivalent forms, stale fields
// and contents the map has not loaded. A session whose node left the map is closed on the next
// turn of the event loop, once per node at a time; one whose node is new to the map stays. A
// comparison that fails keeps its editor open and counts as pending: closing it would drop what
// the author typed.

#include "lib/state/state.h"
#include "services/node_editing/node_edit_session.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/versions/snapshot_comparison_service.h"

#include <QList>
#include <QUuid>

namespace authoring {

class DraftDetector {
public:
    DraftDetector(EditMindmapNotifier &notifier, node_editing::NodeEditSessionStack &stack);

    // False while the state holds no value or no editor is open.
    bool hasPendingEditorDrafts() const;
    // The node ids of the sessions with a pending draft, in stack order, each once.
    QList<QUuid> pendingDraftNodeIds() const;
    bool sessionHasPendingDraft(const EditMindmapState &state,
                                const node_editing::NodeEditSessionContext &session) const;

    // The live node with the problem contents it has not loaded taken from the node the editor
    // opened, where the content ids match; the live node itself otherwise.
    static ConstNodePtr buildComparableLiveNodeForDraftCheck(const ConstNodePtr &live,
                                                             const protocol::ServerNode &opened);

private:
    void _scheduleStaleSessionCleanup(const QUuid &nodeId) const;

    static const SnapshotComparisonService comparison_;
    EditMindmapNotifier &notifier_;
    node_editing::NodeEditSessionStack &stack_;
};

// The pending draft node ids of the session; empty while no editor is open. Recomputed when
// the session stack or the edit state changes, and when an editor changes what it shows.
extern const state::Provider<QList<QUuid>> pendingDraftNodeIdsProvider;

// An open editor changed what it shows (the author typed, or undid). The mark of its session
// (`editorSessionId`) on the map's save flags follows whether the editor of `nodeId` now holds a
// draft the map lacks: set by the change that makes one, taken back once the author has undone
// it, so that an edit typed and undone leaves the map as it was. Without a session of the node
// on the stack yet, or for a node the map does not hold, a change counts as a draft. True when
// the mark stands.
bool followEditorChange(state::Container &container, const QString &editorSessionId,
                        const QUuid &nodeId);

}  // namespace authoring
