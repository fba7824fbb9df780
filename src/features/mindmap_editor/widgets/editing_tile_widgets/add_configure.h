#pragma once

// The add sheet: where the new node goes among its siblings, then a new problem node, a new
// section node, or (when the caller can take one) a node from the paste board.

#include "features/mindmap_editor/mindmap_commands.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_action_tile.h"
#include "lib/state_widgets/consumer.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace ui {
class Select;
}

namespace mindmap_editor {

using PickedNodeAction = std::function<QCoro::Task<>(ConstNodePtr node)>;

// "从暂存库获取": picks a node of the paste board and hands it to the action.
class PasteTile : public NodeActionTile {
    Q_OBJECT

public:
    explicit PasteTile(PickedNodeAction action, QWidget *parent = nullptr);

private:
    PickedNodeAction action_;
};

class AddNodeTileGroup : public QWidget {
    Q_OBJECT

public:
    // `position`: the sheet's chosen position when a tile is pressed.
    AddNodeTileGroup(AddNodeSaveAction onSave, AddNodeSaveAction onPaste,
                     std::function<int()> position,
                     std::optional<node_content::NodeEditRequest> editRequest,
                     QWidget *parent = nullptr);

    NodeActionTile *problemTile() const { return problemTile_; }
    NodeActionTile *sectionTile() const { return sectionTile_; }
    // Null without an onPaste.
    PasteTile *pasteTile() const { return pasteTile_; }

private:
    NodeActionTile *problemTile_;
    NodeActionTile *sectionTile_;
    PasteTile *pasteTile_ = nullptr;
};

// The sheet's content over its configuration; it keeps the chosen position.
class AddConfigureView : public QWidget {
    Q_OBJECT

public:
    explicit AddConfigureView(AddConfigure configure, QWidget *parent = nullptr);

    int position() const { return position_; }
    // Null without the order picker.
    ui::Select *orderPicker() const { return orderPicker_; }
    AddNodeTileGroup *group() const { return group_; }

private:
    AddConfigure configure_;
    int position_;
    ui::Select *orderPicker_ = nullptr;
    AddNodeTileGroup *group_;
};

// The items of the order picker: 1 … positionCount − 1, then "末尾".
QStringList addPositionLabels(int positionCount);

// A new section node: a new id, no children, no problems, an empty title and an empty
// introduction document.
std::shared_ptr<protocol::ServerNode> newSectionNode();

// Shows the add sheet from the bottom; completes when it closes.
QCoro::Task<> showAddNodeSheet(QWidget *context, AddConfigure configure);

// The paste board's dialog "暂存库": the board's nodes that the session still holds, in board
// order; gives the tapped node, none when closed otherwise.
class PasteBoardPickerList : public QWidget {
    Q_OBJECT

public:
    explicit PasteBoardPickerList(QWidget *parent = nullptr);
    QList<ConstNodePtr> shownNodes() const { return shown_; }

signals:
    void picked(const QUuid &nodeId);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();

    state::Consumer consumer_;
    bool started_ = false;
    QVBoxLayout *rows_;
    QList<ConstNodePtr> shown_;
};

QCoro::Task<ConstNodePtr> showPasteBoardPicker(QWidget *context);

}  // namespace mindmap_editor
