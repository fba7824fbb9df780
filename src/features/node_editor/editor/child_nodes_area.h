#pragma once

// The place of a node editor's child node list: the list itself, or, while the overlay docks
// the list, an empty box as tall as the docked block (1 when its height is unknown or not
// positive), so that the page keeps its length; and the builder of the docked list that the
// overlay is given. The editors of problems and sections share both.

#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/editor/rich_editor_support.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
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

// The child node list of a view as the overlay docks it: the inline list follows every change
// of the overlay, and the overlay is handed the builder of the docked list, which leaves it with
// the session or the view.
class ChildListOverlay : public QObject {
    Q_OBJECT

public:
    // `refresh` renews the inline list (`renewList`: its inputs may have changed, else only the
    // docked state is looked at); `build` makes the docked list.
    ChildListOverlay(QWidget *view, std::function<void(bool renewList)> refresh,
                     std::function<QWidget *(QWidget *parent)> build);
    ~ChildListOverlay() override;

    void setOverlay(NodeEditorOverlayBridge *bridge, const QString &sessionId);
    // Renews the inline list, and hands the overlay the builder after the frame.
    void publish();
    // The view goes: the overlay forgets its builder.
    void leave();

private:
    QPointer<QWidget> view_;
    std::function<void(bool)> refresh_;
    std::function<QWidget *(QWidget *)> build_;
    OverlayRegistration overlay_;
    QMetaObject::Connection bridgeConnection_;
};

}  // namespace node_editor
