/*
 * Keeps one entry per node whose editor is open and looks after the scroll view of each entry.
 * Opening a node again under the same binding version refreshes its entry, while another version
 * replaces the entry and its view. Views that leave the list pass through one queue, which a
 * single posted call empties, unless immediate deletion is asked for. Use is stamped from a rising
 * counter, and the policy call sorts by those stamps to name the sessions that could go, without
 * dropping them.
 */
#include "features/node_editor/panels/editor_session_pool.h"

#include "features/node_editor/overlay/node_edit_scroll_area.h"
#include "protocol/features/spectrum/general/general.h"

#include <QFrame>
#include <QMetaObject>
#include <QScrollArea>

#include <algorithm>

namespace node_editor {

// For version 7 the key ends in "-7"; while unbound the version is -1 and the key ends in "--1".
QString buildEditorSessionPageKey(std::int64_t bindingVersion, const QUuid &nodeId) {
    return QStringLiteral("editor-session-") + nodeId.toString(QUuid::WithoutBraces) +
           QStringLiteral("-") + QString::number(bindingVersion);
}

EditorSessionPool::EditorSessionPool(EvictionCallback onEvict)
    : onEvict_(std::move(onEvict)) {}

EditorSessionPool::~EditorSessionPool() {
    disposeEditorSessions(DisposeTiming::immediate);
    flushPendingControllersNow();
}

// The pointer leads into the session list, so it must not be kept across a call that adds,
// replaces or removes sessions. Null means the node has no session.
const EditorSessionEntry *EditorSessionPool::sessionFor(const QUuid &nodeId) const {
    for (const EditorSessionEntry &entry : sessions_)
        if (entry.nodeId == nodeId)
            return &entry;
    return nullptr;
}

EditorScrollController *EditorSessionPool::makeScrollController() {
    auto *view = new NodeEditScrollArea();
    view->setWidgetResizable(true);
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    // The serial goes on rising when the sessions are dropped, so a view made after a reset never
    // shares its name with one still waiting to be deleted.
    view->setObjectName(QStringLiteral("editor-session-scroll-") + QString::number(++keySerial_));
    return view;
}

void EditorSessionPool::upsertEditorSession(node_editing::ContentInitArgsPtr args,
                                            std::int64_t bindingVersion,
                                            const tools::WorkspaceSelectedNodeState &selected) {
    if (!selected.node)
        return;
    const QUuid nodeId = selected.node->id;
    auto found =
        std::find_if(sessions_.begin(), sessions_.end(),
                     [&](const EditorSessionEntry &entry) { return entry.nodeId == nodeId; });
    // Same node and same version: the view stays as it is, with its scroll position and the page
    // inside it. Only the parent, the args and the stamp are renewed.
    if (found != sessions_.end() && found->bindingVersion == bindingVersion) {
        found->parentNode = selected.parentNode;
        found->args = std::move(args);
        found->lastAccess = ++accessCounter_;
        return;
    }
    EditorSessionEntry made;
    made.nodeId = nodeId;
    made.args = std::move(args);
    made.parentNode = selected.parentNode;
    made.bindingVersion = bindingVersion;
    made.scrollController = makeScrollController();
    made.scrollViewKey = made.scrollController->objectName();
    made.lastAccess = ++accessCounter_;
    if (found != sessions_.end()) {
        // A session of another version: its view goes after the frame, its place stays.
        enqueueScrollControllerDispose(found->scrollController);
        if (onEvict_)
            onEvict_(nodeId);
        *found = std::move(made);
        return;
    }
    sessions_.push_back(std::move(made));
}

void EditorSessionPool::touchSessionByNodeId(const QUuid &nodeId) {
    for (EditorSessionEntry &entry : sessions_)
        if (entry.nodeId == nodeId) {
            entry.lastAccess = ++accessCounter_;
            return;
        }
}

QList<QUuid> EditorSessionPool::_collectSessionEvictionCandidates(
    const QSet<QUuid> &dirtyNodeIds, const QSet<QUuid> &protectedNodeIds,
    const std::optional<QUuid> &currentNodeId) const {
    QList<const EditorSessionEntry *> candidates;
    for (const EditorSessionEntry &entry : sessions_) {
        if ((currentNodeId && entry.nodeId == *currentNodeId) ||
            dirtyNodeIds.contains(entry.nodeId) || protectedNodeIds.contains(entry.nodeId))
            continue;
        candidates.push_back(&entry);
    }
    // With stamps A 5, B 2 and C 7, and C the current node, the result is B, A: C was skipped
    // above and the lower stamp comes first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const EditorSessionEntry *a, const EditorSessionEntry *b) {
                         return a->lastAccess < b->lastAccess;
                     });
    QList<QUuid> ids;
    for (const EditorSessionEntry *entry : candidates)
        ids.push_back(entry->nodeId);
    return ids;
}

QList<QUuid> EditorSessionPool::applySessionPoolPolicy(const QSet<QUuid> &dirtyNodeIds,
                                                       SessionPoolMode mode,
                                                       const QSet<QUuid> &protectedNodeIds,
                                                       const std::optional<QUuid> &currentNodeId,
                                                       int limit) {
    if (limit <= 0 || sessions_.size() <= limit)
        return {};
    const QList<QUuid> candidates =
        _collectSessionEvictionCandidates(dirtyNodeIds, protectedNodeIds, currentNodeId);
    switch (mode) {
    case SessionPoolMode::observe:
    case SessionPoolMode::dryRun:
        // Whether a limit is ever enforced waits for the memory figures of many open editors.
        break;
    }
    return candidates;
}

void EditorSessionPool::disposeEditorSessions(DisposeTiming timing) {
    // The list is emptied before any view is dealt with. The counter can restart at 0 because no
    // stamped entry is left to compare with. The eviction callback is not run here, so a caller
    // that caches by node has to clear its cache itself.
    const QList<EditorSessionEntry> dropped = std::exchange(sessions_, {});
    accessCounter_ = 0;
    for (const EditorSessionEntry &entry : dropped)
        enqueueScrollControllerDispose(entry.scrollController, timing);
}

void EditorSessionPool::followBindingVersion(
    std::int64_t version,
    const std::function<node_editing::ContentInitArgsPtr(const QUuid &nodeId)> &argsFor) {
    for (EditorSessionEntry &entry : sessions_) {
        entry.bindingVersion = version;
        if (auto args = argsFor(entry.nodeId))
            entry.args = std::move(args);
    }
}

void EditorSessionPool::removeSessions(const QSet<QUuid> &nodeIds) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (!nodeIds.contains(it->nodeId)) {
            ++it;
            continue;
        }
        enqueueScrollControllerDispose(it->scrollController);
        // Copied out because the erase destroys the entry; the callback then runs with the session
        // already gone from the list.
        const QUuid nodeId = it->nodeId;
        it = sessions_.erase(it);
        if (onEvict_)
            onEvict_(nodeId);
    }
}

void EditorSessionPool::enqueueScrollControllerDispose(EditorScrollController *controller,
                                                       DisposeTiming timing) {
    if (!controller)
        return;
    if (timing == DisposeTiming::immediate) {
        disposeNow(controller);
        return;
    }
    pendingControllers_.push_back(controller);
    schedulePendingControllerFlush();
}

void EditorSessionPool::schedulePendingControllerFlush() {
    // One posted call serves every view queued before it runs: three sessions dropped in a row
    // cost one flush.
    if (flushScheduled_ || pendingControllers_.isEmpty())
        return;
    flushScheduled_ = true;
    QMetaObject::invokeMethod(
        queue_.get(),
        [this] {
            // Cleared before the deletions, so a view queued while they run can post a flush of
            // its own. The queue may already be empty if it was flushed directly in the meantime;
            // that run is not counted as a batch.
            flushScheduled_ = false;
            if (!pendingControllers_.isEmpty())
                ++flushCount_;
            flushPendingControllersNow();
        },
        Qt::QueuedConnection);
}

void EditorSessionPool::flushPendingControllersNow() {
    if (pendingControllers_.isEmpty())
        return;
    // Taken out whole, so that a view queued during the deletions lands in a fresh list and not in
    // the one being walked. A view already deleted elsewhere reads as null here and is skipped.
    const QList<QPointer<EditorScrollController>> taken = std::exchange(pendingControllers_, {});
    for (const QPointer<EditorScrollController> &controller : taken)
        disposeNow(controller);
}

void EditorSessionPool::disposeNow(EditorScrollController *controller) {
    if (!controller)
        return;
    // Out of the tree first, so that no layout or focus chain still points into it.
    controller->hide();
    if (QWidget *content = controller->takeWidget())
        delete content;
    delete controller;
}

}  // namespace node_editor
