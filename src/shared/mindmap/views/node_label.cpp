/*
 * Puts a dot and a NodeButtonWidget side by side in one row; the button gets its handler, mode and
 * sync state before the widget takes it over.
 */
#include "shared/mindmap/views/node_label.h"

#include "shared/mindmap/views/dot.h"
#include "shared/mindmap/views/node_button_widget.h"

#include <QHBoxLayout>

namespace mindmap {
namespace {

NodeButton labelButton(NodeButton::NodePtr node, NodeButton::NodeHandler onTap,
                       std::optional<NodeInteractionMode> interactionMode) {
    NodeButton button(std::move(node));
    button.onTap = std::move(onTap);
    button.interactionMode = interactionMode;
    button.syncState = NodeSyncVisualState::synced;
    return button;
}

}  // namespace

// A null node gets the dot of the problem kind.
NodeLabel::NodeLabel(NodeButton::NodePtr node, NodeButton::NodeHandler onTap,
                     std::optional<NodeInteractionMode> interactionMode, QWidget *parent)
    : QWidget(parent)
    , dot_(new Dot(node ? node->kind : protocol::ServerNodeKind::problem))
    , chip_(new NodeButtonWidget(labelButton(node, std::move(onTap), interactionMode))) {
    // The dot and chip were made without a parent; adding them to this layout makes the label
    // their owner.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(chip_, 1);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

}  // namespace mindmap
