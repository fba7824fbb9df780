#pragma once

// The narrow window's editing page of one spectrum: "题谱 " and its name over the map and its
// floating tools; the back action leading, the heartbeat hint and the save and sync actions
// trailing; the lock-conflict dialog and the notice of a kept draft over everything.

#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_session_notices.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/queued_consumer.h"

#include <QPointer>
#include <QWidget>

namespace ui {
class Header;
class Scaffold;
}  // namespace ui

namespace mindmap_editor {

class MindmapEditPage : public QWidget {
    Q_OBJECT

public:
    explicit MindmapEditPage(QWidget *parent = nullptr);

    ui::Header *header() const { return header_; }
    MindmapBackAction *backAction() const { return back_; }
    MindmapHeartbeatCheckingHint *checkingHint() const { return hint_; }
    MindmapHeartbeatConflictListener *conflictListener() const { return conflict_; }
    // Null until the session has loaded.
    MindmapOverlayBody *body() const { return body_; }
    MindmapSyncActions *syncActions() const { return actions_; }
    // The trailing view after the hint: the actions, a spinner or an error icon.
    QWidget *trailingState() const { return trailingState_; }
    // The content under the header: the body, a spinner or the error text.
    QWidget *content() const { return content_; }

private:
    void refresh();

    QueuedConsumer consumer_;
    ui::Scaffold *scaffold_;
    ui::Header *header_;
    MindmapBackAction *back_;
    MindmapHeartbeatCheckingHint *hint_;
    QWidget *trailing_;
    QWidget *stack_;
    MindmapHeartbeatConflictListener *conflict_;
    QPointer<QWidget> trailingState_;
    QPointer<QWidget> content_;
    QPointer<MindmapOverlayBody> body_;
    QPointer<MindmapSyncActions> actions_;
    enum class Shown { nothing, map, error, loading };
    Shown shown_ = Shown::nothing;
};

}  // namespace mindmap_editor
