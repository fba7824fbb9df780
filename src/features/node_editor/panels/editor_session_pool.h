#pragma once

// The live editors of the workspace's node editor pane: one session per node opened there, with
// the arguments its page was opened with, the spectrum version it is bound to, its own scrolling
// view and a stamp of its last use. The pool owns the scrolling views (each holds its session's
// page) and deletes them after the frame in which they were dropped, once in one batch, since
// the views around them are taken down in that same frame.

#include "services/node_editing/content_init_args.h"
#include "services/workspace/workspace_layout.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;

namespace node_editor {

// The scrolling view of one session; it holds its position while hidden.
using EditorScrollController = QScrollArea;

struct EditorSessionEntry {
    QUuid nodeId;
    node_editing::ContentInitArgsPtr args;
    tools::ConstServerNodePtr parentNode;
    // −1 while unbound.
    std::int64_t bindingVersion = -1;
    QPointer<EditorScrollController> scrollController;
    QString scrollViewKey;
    int lastAccess = 0;
};

// Both modes only compute the eviction candidates; neither removes a session.
enum class SessionPoolMode { observe, dryRun };

enum class DisposeTiming { afterFrame, immediate };

// "editor-session-" + node id + "-" + binding version: a rebinding gives every page a new
// identity.
QString buildEditorSessionPageKey(std::int64_t bindingVersion, const QUuid &nodeId);

class EditorSessionPool {
public:
    using EvictionCallback = std::function<void(const QUuid &nodeId)>;

    explicit EditorSessionPool(EvictionCallback onEvict);
    // Deletes every view at once, the queued ones too.
    ~EditorSessionPool();
    EditorSessionPool(const EditorSessionPool &) = delete;
    EditorSessionPool &operator=(const EditorSessionPool &) = delete;

    void upsertEditorSession(node_editing::ContentInitArgsPtr args, std::int64_t bindingVersion,
                             const tools::WorkspaceSelectedNodeState &selected);
    void touchSessionByNodeId(const QUuid &nodeId);
    // The candidates in eviction order, oldest use first; empty when the limit is 0 or less or
    // not exceeded. Removes nothing in either mode.
    QList<QUuid> applySessionPoolPolicy(const QSet<QUuid> &dirtyNodeIds, SessionPoolMode mode,
                                        const QSet<QUuid> &protectedNodeIds,
                                        const std::optional<QUuid> &currentNodeId, int limit);
    void disposeEditorSessions(DisposeTiming timing = DisposeTiming::afterFrame);
    // Binds every session to `version` as it stands, its view kept; `argsFor` gives a session's
    // args for the new version (null keeps those it has). For a version whose changes the
    // sessions' pages hold already: a sync's, which they followed.
    void followBindingVersion(
        std::int64_t version,
        const std::function<node_editing::ContentInitArgsPtr(const QUuid &nodeId)> &argsFor);
    // Drops the sessions of these nodes, their views deleted after the frame.
    void removeSessions(const QSet<QUuid> &nodeIds);
    void enqueueScrollControllerDispose(EditorScrollController *controller,
                                        DisposeTiming timing = DisposeTiming::afterFrame);
    void schedulePendingControllerFlush();
    void flushPendingControllersNow();

    // In insertion order.
    const QList<EditorSessionEntry> &sessions() const { return sessions_; }
    const EditorSessionEntry *sessionFor(const QUuid &nodeId) const;
    int accessCounter() const { return accessCounter_; }
    int pendingControllerCount() const { return int(pendingControllers_.size()); }
    bool flushScheduled() const { return flushScheduled_; }
    // How many batches the after-frame flush has deleted.
    int flushCount() const { return flushCount_; }

private:
    QList<QUuid> _collectSessionEvictionCandidates(const QSet<QUuid> &dirtyNodeIds,
                                                   const QSet<QUuid> &protectedNodeIds,
                                                   const std::optional<QUuid> &currentNodeId) const;
    static void disposeNow(EditorScrollController *controller);
    EditorScrollController *makeScrollController();

    EvictionCallback onEvict_;
    QList<EditorSessionEntry> sessions_;
    QList<QPointer<EditorScrollController>> pendingControllers_;
    bool flushScheduled_ = false;
    int accessCounter_ = 0;
    int flushCount_ = 0;
    int keySerial_ = 0;
    // The queued flush runs on it: dropped with the pool.
    std::unique_ptr<QObject> queue_ = std::make_unique<QObject>();
};

}  // namespace node_editor
