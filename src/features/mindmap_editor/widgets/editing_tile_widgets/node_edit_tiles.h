#pragma once

// The node tiles that open the node editor or change the tree in place: edit the node, move it
// among its siblings, add a child, add a parent to a root; and the add-parent sheet.

#include "features/mindmap_editor/mindmap_commands.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_action_tile.h"
#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace ui {
class Select;
}

namespace mindmap_editor {

class EditTile : public NodeActionTile {
    Q_OBJECT

public:
    explicit EditTile(ConstNodePtr node, QWidget *parent = nullptr);

private:
    ConstNodePtr node_;
};

// The select field that moves the node among its siblings; empty for an only child and for a
// node whose place cannot be found.
class IndexManipulateTile : public QWidget {
    Q_OBJECT

public:
    IndexManipulateTile(ConstNodePtr node, ConstNodePtr parent = nullptr,
                        QWidget *widgetParent = nullptr);

    // Null while nothing is shown.
    ui::Select *select() const { return select_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void choose(int index);

    ConstNodePtr node_;
    ConstNodePtr parentNode_;
    state::Consumer consumer_;
    ui::Select *select_ = nullptr;
    authoring::NodeSortMeta meta_;
    bool started_ = false;
};

class AddChildTile : public NodeActionTile {
    Q_OBJECT

public:
    explicit AddChildTile(ConstNodePtr node, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    ConstNodePtr node_;
    state::Consumer consumer_;
    bool started_ = false;
};

class AddParentTile : public NodeActionTile {
    Q_OBJECT

public:
    explicit AddParentTile(ConstNodePtr node, QWidget *parent = nullptr);

private:
    ConstNodePtr node_;
};

// Reads the session through the container it is given.
class NodeOperationServ {
public:
    explicit NodeOperationServ(std::shared_ptr<state::Container> ref)
        : ref_(std::move(ref)) {}

    void addParentNode(ConstNodePtr rootNode, ConstNodePtr newNode,
                       const mindmap::NodeRelation &relation) const;

private:
    std::shared_ptr<state::Container> ref_;
};

// The add sheet of a new child of `parent`: one position more than it has children; a new node
// is added there, a node from the paste board linked there.
AddConfigure addChildConfigure(std::shared_ptr<state::Container> ref,
                               const authoring::EditMindmapState &state, ConstNodePtr parent,
                               QPointer<QWidget> context);

// The add-parent sheet of a root node; completes once the sheet has closed and, while the
// context is still there, every sheet and dialog above the page has closed.
QCoro::Task<> showAddParentNodeSheet(QWidget *context, std::shared_ptr<state::Container> ref,
                                     ConstNodePtr node);

// The root relation of the node, else one at order 1 (a root missing from the root order).
mindmap::NodeRelation rootRelationOf(const authoring::EditMindmapState &state,
                                     const protocol::ServerNode &node);

// The save step of a new node: onSave with the position, then the transaction's child links,
// then its flow drafts (each of these a step of its own when it changes the tree), then the
// after-save action.
QCoro::Task<> saveNewNodeFromEditor(authoring::EditMindmapNotifier &notifier, ConstNodePtr node,
                                    int position, const AddNodeSaveAction &onSave,
                                    std::function<QCoro::Task<>()> afterSave,
                                    const node_editing::NodeEditTransaction &transaction);

}  // namespace mindmap_editor
