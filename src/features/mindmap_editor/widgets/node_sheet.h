#pragma once

// The sheets a node opens on the map: the node sheet of narrow windows (its save state, its
// preview chip with the edit button, the private flag and remark, and the tiles the editor
// mode allows), and the quick-actions sheet that touch platforms show instead of the context
// menu.

#include "features/mindmap_editor/widgets/queued_consumer.h"
#include "shared/authoring/history/history.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace authoring {
class WorkflowFlagButton;
class WorkflowRemarkField;
}  // namespace authoring

namespace node_content {
class NodePreviewChip;
}

namespace mindmap_editor {

using authoring::ConstNodePtr;

class IndexManipulateTile;

inline const QString nodeSheetRouteName = QStringLiteral("nodeButtomSheet");

// The node sheet's content. It follows the edit state and the pending drafts; a node deleted
// meanwhile keeps showing as it was tapped.
class NodeSheetContent : public QWidget {
    Q_OBJECT

public:
    NodeSheetContent(ConstNodePtr tapped, ConstNodePtr parentNode, QWidget *parent = nullptr);

    const ConstNodePtr &shownNode() const { return shown_; }
    // "已同步节点: " or "未同步节点: ".
    QLabel *syncLabel() const { return syncLabel_; }
    node_content::NodePreviewChip *previewChip() const { return chip_; }
    // Null without the node editor tools.
    authoring::WorkflowFlagButton *flagButton() const { return flag_; }
    authoring::WorkflowRemarkField *remarkField() const { return remark_; }
    // Null without tree editing.
    IndexManipulateTile *indexTile() const { return index_; }
    // The tile group in order.
    QList<QWidget *> tiles() const { return tiles_; }

    // Looks at the session now instead of a turn later.
    void refreshNow();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ConstNodePtr tapped_;
    ConstNodePtr parentNode_;
    QueuedConsumer consumer_;
    QVBoxLayout *layout_;
    QPointer<QWidget> body_;
    ConstNodePtr shown_;
    bool shownSynced_ = false;
    const void *shownConfig_ = nullptr;
    QLabel *syncLabel_ = nullptr;
    node_content::NodePreviewChip *chip_ = nullptr;
    authoring::WorkflowFlagButton *flag_ = nullptr;
    authoring::WorkflowRemarkField *remark_ = nullptr;
    IndexManipulateTile *index_ = nullptr;
    QList<QWidget *> tiles_;
};

// Opens the node sheet from the bottom over a blurred page; completes when it closes.
QCoro::Task<> showNodeSheet(QWidget *context, ConstNodePtr node, ConstNodePtr parent);

// The node commands as tiles: "node.edit", "node.addChild", "node.addParent",
// "node.copyToClipboard", "node.delete" (those the registry has), each enabled as its test
// answers. The node is the commands' target while the sheet is open.
QCoro::Task<> showQuickActionsSheet(QWidget *context, ConstNodePtr node, ConstNodePtr parent);

}  // namespace mindmap_editor
