#pragma once

// The delete tile: takes the node with its branch out of its place once no problem of the
// parent cites it, onto the paste board, into the recycle bin, or neither.

#include "features/mindmap_editor/mindmap_commands.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_action_tile.h"

#include <QCoro/QCoroTask>

namespace ui {
class CheckBox;
}

namespace mindmap_editor {

struct BranchDeleteState {
    bool addToPaste = true;
    bool addToBin = false;

    BranchDeleteState copyWith(std::optional<bool> addToPaste_ = std::nullopt,
                               std::optional<bool> addToBin_ = std::nullopt) const {
        return {addToPaste_.value_or(addToPaste), addToBin_.value_or(addToBin)};
    }
    friend bool operator==(const BranchDeleteState &, const BranchDeleteState &) = default;
};

// The options of the delete sheet; turning one on turns the other off, both may be off.
class BranchDelete : public state::Notifier<BranchDeleteState> {
public:
    void updateAddToPaste(bool value);
    void updateAddToBin(bool value);

protected:
    BranchDeleteState build(state::Ref &) override { return {}; }
};

// Back to the first options once the sheet that watches it has closed.
inline const state::NotifierProvider<BranchDelete>
    branchDeleteProvider("branchDeleteProvider", state::Lifetime::autoDispose);

// What the delete tile knows of its node when it is built.
struct DeleteFacts {
    bool onBoard = false;
    bool singleParent = true;
    bool mayBin() const { return singleParent && !onBoard; }
};
DeleteFacts deleteFactsOf(state::Container &container, const protocol::ServerNode &node);

class DeleteTile : public NodeActionTile {
    Q_OBJECT

public:
    DeleteTile(ConstNodePtr node, ConstNodePtr parent, QWidget *widgetParent = nullptr);
    const DeleteFacts &facts() const { return facts_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    ConstNodePtr node_;
    ConstNodePtr parentNode_;
    DeleteFacts facts_;
    bool factsRead_ = false;
};

// The options sheet's content: the group "节点删除选项" and the button "移除节点".
class DeleteOptionsView : public QWidget {
    Q_OBJECT

public:
    DeleteOptionsView(ConstNodePtr node, ConstNodePtr parent, DeleteFacts facts,
                      QWidget *widgetParent = nullptr);

    ui::CheckBox *pasteOption() const { return pasteOption_; }
    // Null when the node may not go to the recycle bin.
    ui::CheckBox *binOption() const { return binOption_; }
    QAbstractButton *removeButton() const { return removeButton_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void sync();

    state::Subscription subscription_;
    bool subscribed_ = false;
    ui::CheckBox *pasteOption_ = nullptr;
    ui::CheckBox *binOption_ = nullptr;
    QAbstractButton *removeButton_ = nullptr;
};

// Takes the node out as the delete options say.
void removeBranch(state::Container &container, const ConstNodePtr &node, const ConstNodePtr &parent,
                  const DeleteFacts &facts, QWidget *context);

}  // namespace mindmap_editor
