#pragma once

// The page that compares three versions of a node in rollback mode (the previous snapshot, the
// synchronised version and the current edit), takes one of them into the current edit, or
// puts a deleted node's branch back.

#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/tabs.h"
#include "shared/authoring/history/history.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QStackedWidget;

namespace mindmap {
class MindmapIndex;
}

namespace app {
class FBackButton;
}

namespace mindmap_editor {

using authoring::ConstNodePtr;

// The versions, in the order of the page's tabs.
enum class SnapshotLayer { previous, synced, current };

// The layer of a tab: 0 previous, 1 synced, any other current.
SnapshotLayer snapshotLayerOfTab(int tab);

using SnapshotInheritAction = std::function<QCoro::Task<>(SnapshotLayer)>;
using SnapshotRestoreAction = std::function<QCoro::Task<>()>;
using SharedIndex = std::shared_ptr<const mindmap::MindmapIndex>;

inline const QString snapshotDiffHint =
    QStringLiteral("提示：切换标签查看回溯、同步与当前版本内容。");

namespace detail {

// One version of the node, read-only: a section's introduction, else its problems one after
// the other.
class _SnapshotContentPane : public QWidget {
    Q_OBJECT

public:
    _SnapshotContentPane(ConstNodePtr node, std::int64_t spectrumId, SharedIndex index,
                         QWidget *parent = nullptr);
};

}  // namespace detail

class SnapshotDiffPage : public ui::Overlay {
    Q_OBJECT

public:
    // Covers the context's window and reads the context's provider container. Without a
    // restore action there is no "恢复此节点".
    SnapshotDiffPage(QWidget *context, ConstNodePtr node, std::int64_t spectrumId,
                     SharedIndex index, bool dirty, SnapshotInheritAction inherit,
                     SnapshotRestoreAction restore);

    int selectedTab() const { return selectedTab_; }
    app::FBackButton *backButton() const { return back_; }
    // Null until the versions have loaded.
    ui::Tabs *tabs() const { return tabs_; }
    ui::Button *restoreButton() const { return restoreButton_; }
    ui::Button *inheritButton() const { return inheritButton_; }

protected:
    void layoutContent() override;

private:
    void refresh();
    QCoro::Task<> inheritSelected();
    QCoro::Task<> restoreNode();

    ConstNodePtr node_;
    std::int64_t spectrumId_;
    SharedIndex index_;
    bool dirty_;
    SnapshotInheritAction inherit_;
    SnapshotRestoreAction restore_;
    int selectedTab_ = 0;
    state::Consumer consumer_;
    app::FBackButton *back_;
    QStackedWidget *body_;
    // 0 loading, 1 error, 2 value.
    int shownKind_ = -1;
    QPointer<ui::Tabs> tabs_;
    QPointer<ui::Button> restoreButton_;
    QPointer<ui::Button> inheritButton_;
};

// Pushes the page over the context's window and completes once it has closed.
QCoro::Task<> showSnapshotDiffPage(QWidget *context, SharedIndex index, bool dirty,
                                   ConstNodePtr node, SnapshotInheritAction inherit,
                                   SnapshotRestoreAction restore, std::int64_t spectrumId);

}  // namespace mindmap_editor
