/*
 * Carries a node's removal from the click on its tile to the recycle bin operations. A click first
 * looks for problems of the parent that cite the node; if there are any, the conflict dialog opens
 * and nothing is removed here. Otherwise a node already on the paste board goes out at once, while
 * another node gets the options sheet, whose button removes it. The sheet's boxes mirror the
 * options provider: a press writes to it and a subscription writes back. Both ways end in
 * removeBranch, which reads that provider at the moment of removal.
 */
#include "features/mindmap_editor/widgets/editing_tile_widgets/delete_tile.h"

#include "features/mindmap_editor/widgets/clipboard/recycle_bin/node_ref_conflict_dialog.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/toggles.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>
#include <QVBoxLayout>

namespace mindmap_editor {
namespace {

// Node, parent and facts are held by value and the tile by a guarded pointer, so the coroutine can
// stay suspended behind a dialog without relying on the tile living on.
QCoro::Task<> deleteNode(QPointer<QWidget> tile, ConstNodePtr node, ConstNodePtr parent,
                         DeleteFacts facts) {
    if (!tile)
        co_return;
    const std::shared_ptr<state::Container> container = state::Container::of(tile);
    const auto *state = loadedMindmapState(*container);
    if (!state)
        co_return;
    const auto &notifier = container->notifier(authoring::editMindmapProvider);
    const auto refs = notifier.refService().getRefsFromParentToChild(
        *node, parent.get(), state->history().problemContentNodeRefs);
    if (!refs.isEmpty()) {
        // The dialog works across a suspension, so it gets a copy of the state instead of the
        // notifier's own. The index pointer shares ownership with that copy (aliasing constructor)
        // and keeps it alive.
        auto holder = std::make_shared<const authoring::EditMindmapState>(*state);
        const auto spectrum = holder->spectrum();
        auto task = showNodeRefConflictDialog(refs, tile,
                                              node_editing::ConstIndexPtr(holder, &holder->index()),
                                              spectrum ? spectrum->id.value_or(0) : 0, node);
        co_await std::move(task);
        co_return;
    }
    // The sheet is skipped, so no press has set the options; removeBranch takes them as the
    // provider holds them.
    if (facts.onBoard) {
        removeBranch(*container, node, parent, facts, tile);
        // The node sheet the tile sits in closes; nothing else does.
        if (tile)
            if (ui::Overlay *sheet = ui::Overlay::enclosing(tile))
                sheet->done();
        co_return;
    }
    auto task = app::showAppSheet(
        [node, parent, facts]() -> QWidget * { return new DeleteOptionsView(node, parent, facts); },
        tile, ui::SheetSide::bottom);
    co_await std::move(task);
}

NodeActionTile *optionTile(const QString &title, ui::IconKind icon, const QString &subtitle,
                           ui::CheckBox *box) {
    auto *tile = new NodeActionTile(title, icon);
    tile->setSubtitle(subtitle);
    tile->setTitleWraps(true);
    box->setCheckable(true);
    tile->setTrailingWidget(box);
    return tile;
}

}  // namespace

// Passing nullopt leaves the other option as it is. From paste on and bin off, turning the bin on
// gives off/on; turning it off again gives off/off and does not bring paste back.
void BranchDelete::updateAddToPaste(bool value) {
    setState(state().copyWith(value, value ? std::optional<bool>(false) : std::nullopt));
}

void BranchDelete::updateAddToBin(bool value) {
    setState(state().copyWith(value ? std::optional<bool>(false) : std::nullopt, value));
}

// Without a loaded mindmap the defaults stand: not on the board, single parent. A root has no
// parents and so counts as singleParent too; the second parent is what turns it off.
DeleteFacts deleteFactsOf(state::Container &container, const protocol::ServerNode &node) {
    DeleteFacts facts;
    if (const auto *state = loadedMindmapState(container)) {
        facts.onBoard = container.read(authoring::pasteBoardProvider).nodeIds.contains(node.id);
        facts.singleParent = state->index().getParents(node).size() < 2;
    }
    return facts;
}

// Joins the user's choice, read now, with the facts gathered earlier. A node under two parents,
// for example, gives wholeBranch false whatever the boxes say.
void removeBranch(state::Container &container, const ConstNodePtr &node, const ConstNodePtr &parent,
                  const DeleteFacts &facts, QWidget *context) {
    const BranchDeleteState options = container.read(branchDeleteProvider);
    authoring::NodeDeletionOptions deletion;
    deletion.addToRecycleBin = options.addToBin;
    deletion.addToPasteBoard = options.addToPaste;
    deletion.alreadyOnPasteBoard = facts.onBoard;
    deletion.wholeBranch = facts.singleParent;
    authoring::RecycleBinOperations::of(container).deleteNodeWithOptions(node, parent, deletion,
                                                                         context);
}

// ---- DeleteTile ----------------------------------------------------------------------------

DeleteTile::DeleteTile(ConstNodePtr node, ConstNodePtr parent, QWidget *widgetParent)
    : NodeActionTile(QStringLiteral("删除节点分支"), ui::IconKind::trash, widgetParent)
    , node_(std::move(node))
    , parentNode_(std::move(parent)) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The facts as the tile was built: the board is read once, not followed.
        runTileAction(this, "DeleteTile.onPressed", deleteNode(this, node_, parentNode_, facts_));
    });
}

void DeleteTile::showEvent(QShowEvent *event) {
    NodeActionTile::showEvent(event);
    // Read once the tile sits in its view, where its container is.
    if (factsRead_)
        return;
    factsRead_ = true;
    facts_ = deleteFactsOf(*state::Container::of(this), *node_);
}

// ---- DeleteOptionsView ---------------------------------------------------------------------

DeleteOptionsView::DeleteOptionsView(ConstNodePtr node, ConstNodePtr parent, DeleteFacts facts,
                                     QWidget *widgetParent)
    : QWidget(widgetParent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(8);
    auto *label = ui::plainLabel(QStringLiteral("节点删除选项"));
    label->setFont(ui::withPixelSize(label->font(), 13, true));
    column->addWidget(label);

    pasteOption_ = new ui::CheckBox();
    auto *pasteTile = optionTile(QStringLiteral("引用至暂存库并移除"), ui::IconKind::clipboard,
                                 QStringLiteral("将节点移至暂存库，以便之后使用"), pasteOption_);
    column->addWidget(pasteTile);
    // The container is looked up at each press, since the view has no place in a sheet yet while
    // it is being constructed.
    const auto toggle = [this](bool paste, bool value) {
        auto &options = state::Container::of(this)->notifier(branchDeleteProvider);
        paste ? options.updateAddToPaste(value) : options.updateAddToBin(value);
    };
    // The box has already flipped when clicked arrives, so its new state is passed on. The
    // setChecked calls in sync() do not emit clicked, which keeps the two from feeding each other.
    connect(pasteOption_, &QAbstractButton::clicked, this,
            [toggle](bool checked) { toggle(true, checked); });
    // A press on the row leaves the box untouched, so the wanted value is the opposite of what it
    // shows.
    connect(pasteTile, &QAbstractButton::clicked, this,
            [this, toggle] { toggle(true, !pasteOption_->isChecked()); });
    // A node on the board or under several parents gets no bin row; binOption_ then stays null,
    // which sync() has to check.
    if (facts.mayBin()) {
        binOption_ = new ui::CheckBox();
        auto *binTile = optionTile(QStringLiteral("删除并备份至垃圾箱"), ui::IconKind::trash,
                                   QStringLiteral("不再需要使用节点，直接移至垃圾箱"), binOption_);
        column->addWidget(binTile);
        connect(binOption_, &QAbstractButton::clicked, this,
                [toggle](bool checked) { toggle(false, checked); });
        connect(binTile, &QAbstractButton::clicked, this,
                [this, toggle] { toggle(false, !binOption_->isChecked()); });
    }
    auto *remove = new ui::Button(QStringLiteral("移除节点"), ui::ButtonVariant::destructive);
    removeButton_ = remove;
    column->addWidget(remove);
    connect(remove, &QAbstractButton::clicked, this, [this, node, parent, facts] {
        const auto container = state::Container::of(this);
        // Removal comes before closing: the options live only while this sheet watches them, so
        // closing first could put them back to their defaults before they are read.
        removeBranch(*container, node, parent, facts, this);
        app::popUntilEditPage(this);
    });
}

void DeleteOptionsView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Subscribed once the view sits in its sheet: the options live while it is open.
    if (subscribed_)
        return;
    subscribed_ = true;
    subscription_ = state::Container::of(this)->listen(
        branchDeleteProvider, [this](const auto *, const auto &) { sync(); });
    // Fills the boxes from the options as they stand at first show, without waiting for a change.
    sync();
}

void DeleteOptionsView::sync() {
    const BranchDeleteState options = state::Container::of(this)->read(branchDeleteProvider);
    pasteOption_->setChecked(options.addToPaste);
    if (binOption_)
        binOption_->setChecked(options.addToBin);
}

}  // namespace mindmap_editor
