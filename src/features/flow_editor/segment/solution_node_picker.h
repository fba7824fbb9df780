#pragma once

// Choosing the child node that a branch of a flow leads to: the children of the node owning the
// flow, in the open mind map.

#include <QCoro/QCoroTask>
#include <QList>
#include <QUuid>

#include <memory>

class QWidget;

namespace protocol {
struct ServerNode;
}  // namespace protocol

namespace ui {
class Dialog;
}  // namespace ui

namespace flow_editor {

using PickedNode = std::shared_ptr<const protocol::ServerNode>;

inline const QString nodePickerTitle = QStringLiteral("选择子节点");

// The node with that id in the open mind map's current state; none without a state or a node.
PickedNode findMindmapNode(QWidget *context, const std::optional<QUuid> &nodeId);

// Completes with the child chosen, or none: silently without a mind map state; after a toast when
// the owning node is gone or has no children; or when the dialog is cancelled.
QCoro::Task<PickedNode> showSolutionNodePicker(QWidget *context, QUuid ownerNodeId);

namespace detail {
// The picker dialog over the children, in their order; closes with the child's position.
ui::Dialog *buildNodePickerDialog(QWidget *window, const QList<PickedNode> &children);
}  // namespace detail

}  // namespace flow_editor
