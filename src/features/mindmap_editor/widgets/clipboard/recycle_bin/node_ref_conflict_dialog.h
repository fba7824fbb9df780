#pragma once

// "无法删除节点": problems of the parent still cite the node, so it cannot be taken out. Lists
// each citing problem and opens it in the node editor; it never deletes anything.

#include "lib/ui/overlays.h"
#include "services/node_editing/content_init_args.h"
#include "shared/authoring/history/history.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <cstdint>

namespace ui {
class Button;
}

namespace mindmap_editor {

using authoring::ConstNodePtr;

// One place that cites the node: the citing node and the index of its problem.
struct NodeRefInfo {
    ConstNodePtr node;
    int problemIndex = 0;
};

class NodeRefConflictDialog : public ui::Dialog {
    Q_OBJECT

public:
    static constexpr int maxListHeight = 300;

    NodeRefConflictDialog(QWidget *context, ConstNodePtr node, QList<authoring::NodeRefPtr> refs,
                          std::int64_t spectrumId, node_editing::ConstIndexPtr index);

    const QList<NodeRefInfo> &places() const { return places_; }
    // One per place, in order.
    const QList<ui::Button *> &editButtons() const { return editButtons_; }
    QWidget *list() const { return list_; }

private:
    // Each reference whose citing content the index holds, in order; the others are left out.
    QList<NodeRefInfo> _buildRefInfoList() const;
    void edit(const NodeRefInfo &place);

    ConstNodePtr node_;
    QList<authoring::NodeRefPtr> refs_;
    std::int64_t spectrumId_;
    node_editing::ConstIndexPtr index_;
    QList<NodeRefInfo> places_;
    QList<ui::Button *> editButtons_;
    QWidget *list_;
};

// Shows the dialog over the context's window; completes when it has closed.
QCoro::Task<> showNodeRefConflictDialog(QList<authoring::NodeRefPtr> refs, QWidget *context,
                                        node_editing::ConstIndexPtr index, std::int64_t spectrumId,
                                        ConstNodePtr node);

}  // namespace mindmap_editor
