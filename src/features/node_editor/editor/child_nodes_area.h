#pragma once

// The place of a node editor's child node list: the list itself, or, while the overlay docks
// the list, an empty box as tall as the docked block (1 when its height is unknown or not
// positive), so that the page keeps its length. The editors of problems and sections share it.

#include "features/node_editor/editor/problem/child_nodes_list_view.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace node_editor {

class NodeEditorOverlayBridge;

class ChildNodesArea : public QWidget {
public:
    explicit ChildNodesArea(QWidget *parent = nullptr);

    // None while docked or while there is nothing to list.
    ChildNodesListView *list() const { return list_; }

    // `renewList`: the list's inputs may have changed; else only the docked state is looked at.
    // `inputs`: none when there is no mind map to list from.
    void refresh(const NodeEditorOverlayBridge *bridge, const QString &sessionId, bool renewList,
                 const std::function<std::optional<ChildNodesListInputs>()> &inputs);

private:
    QVBoxLayout *slot_;
    ChildNodesListView *list_ = nullptr;
    QWidget *placeholder_ = nullptr;
};

}  // namespace node_editor
