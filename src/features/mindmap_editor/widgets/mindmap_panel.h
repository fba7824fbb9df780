#pragma once

// The map pane of the wide workspace: the same map and floating tools as the narrow page,
// carrying the header's pieces itself (the back action at the top-left; the heartbeat hint and
// the save and sync actions with their state line at the top-right). The lock-conflict dialog
// is listened for in every state.

#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_session_notices.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/queued_consumer.h"

#include <QPointer>
#include <QWidget>

namespace mindmap_editor {

class MindmapPanel : public QWidget {
    Q_OBJECT

public:
    explicit MindmapPanel(QWidget *parent = nullptr);

    MindmapHeartbeatConflictListener *conflictListener() const { return conflict_; }
    // The spinner, the error view or the body.
    QWidget *content() const { return content_; }
    // Null until the session has loaded.
    MindmapOverlayBody *body() const { return body_; }
    MindmapBackAction *backAction() const { return back_; }
    MindmapHeartbeatCheckingHint *checkingHint() const { return hint_; }
    MindmapSyncActions *syncActions() const { return actions_; }

private:
    void refresh();

    QueuedConsumer consumer_;
    MindmapHeartbeatConflictListener *conflict_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<MindmapOverlayBody> body_;
    QPointer<MindmapBackAction> back_;
    QPointer<MindmapHeartbeatCheckingHint> hint_;
    QPointer<MindmapSyncActions> actions_;
    enum class Shown { nothing, map, error, loading };
    Shown shown_ = Shown::nothing;
};

}  // namespace mindmap_editor
