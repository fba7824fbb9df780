#pragma once

// A node as lists and pickers show it: the dot of its kind, then its chip (marked as synced).

#include "shared/mindmap/views/node_button.h"

#include <QWidget>

namespace mindmap {

class Dot;
class NodeButtonWidget;

class NodeLabel : public QWidget {
    Q_OBJECT

public:
    NodeLabel(NodeButton::NodePtr node, NodeButton::NodeHandler onTap = {},
              std::optional<NodeInteractionMode> interactionMode = std::nullopt,
              QWidget *parent = nullptr);

    Dot *dot() const { return dot_; }
    NodeButtonWidget *chip() const { return chip_; }

private:
    Dot *dot_;
    NodeButtonWidget *chip_;
};

}  // namespace mindmap
