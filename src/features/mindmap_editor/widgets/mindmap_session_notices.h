#pragma once

// What the editing surfaces tell the author about the session itself: the edit lock's slow
// heartbeat, a lock held elsewhere, a local draft kept aside at load, and the toasts of the
// editing services.

#include "features/mindmap_editor/widgets/queued_consumer.h"
#include "lib/state/state.h"
#include "lib/ui/overlays.h"
#include "shared/authoring/session/edit_mindmap_init.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace async {
class Alarm;
}

namespace mindmap_editor {

// The editing services' toasts as themed toasts near the view that asked; without a view, in
// the window that shows a toast area.
state::Override editMindmapToastPresenterOverride();

// The grey line "正在检查打开题谱的对应客户端是否仍然在线" once the heartbeat has been checking for
// 500 ms, until its state changes. Nothing in a mode without saving and syncing.
class MindmapHeartbeatCheckingHint : public QWidget {
    Q_OBJECT

public:
    static constexpr int delayMs = 500;

    explicit MindmapHeartbeatCheckingHint(QWidget *parent);
    ~MindmapHeartbeatCheckingHint() override;

    bool showing() const { return show_; }
    static QString text();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void setShow(bool show);

    QueuedConsumer consumer_;
    std::optional<authoring::MindmapLockHeartbeatState> keyed_;
    std::unique_ptr<async::Alarm> timer_;
    bool show_ = false;
};

// An empty box that opens the dialog "锁定冲突" once per conflict: a healthy (or idle) answer
// re-arms it, a network or unknown failure does not.
class MindmapHeartbeatConflictListener : public QWidget {
    Q_OBJECT

public:
    explicit MindmapHeartbeatConflictListener(QWidget *parent);

    // The dialog this listener opened last, while it is open.
    ui::Dialog *dialog() const { return dialog_; }

private:
    void onHeartbeat(authoring::MindmapLockHeartbeatState next);

    QueuedConsumer consumer_;
    QPointer<ui::Dialog> dialog_;
    bool shown_ = false;
};

// Shows the notice of a draft kept aside ("本地草稿已另存" and where it is) as a toast once,
// then clears it.
class MindmapReplacedDraftNoticeListener : public QWidget {
    Q_OBJECT

public:
    explicit MindmapReplacedDraftNoticeListener(QWidget *parent);

private:
    void refresh();

    QueuedConsumer consumer_;
};

}  // namespace mindmap_editor
