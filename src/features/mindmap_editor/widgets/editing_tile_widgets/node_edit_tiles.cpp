/*
 * Connects the node sheet's tiles for editing, reordering and adding children or parents to the
 * mindmap notifier and the save service. A click starts a coroutine that gathers the session or
 * container, opens an editor or sheet and awaits it; changes come back through callbacks holding
 * the container, not the tile. Two of the tiles also watch the mindmap: their first build waits
 * for the first show, and later changes rebuild them. The functions at the end serve the add
 * sheets: they prepare the configuration and apply a new node together with its links and solution
 * flows.
 */
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"

#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "lib/ui/select.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "widgets/shared/app_dialogs.h"

#include <QComboBox>
#include <QFont>
#include <QVBoxLayout>

#include <utility>

namespace mindmap_editor {
namespace {

// The parameters are shared pointers taken by value, so container, node and transaction stay alive
// in the coroutine's frame until the save has finished.
QCoro::Task<> saveEditedNode(std::shared_ptr<state::Container> container,
                             std::shared_ptr<protocol::ServerNode> node,
                             std::shared_ptr<node_editing::NodeEditTransaction> transaction) {
    const auto service = container->read(authoring::mindmapSaveServiceProvider);
    auto task = service->saveNodeImmediately(std::move(node), transaction->childLinks(),
                                             flowDraftsOf(*transaction));
    co_await std::move(task);
}

QCoro::Task<> editNode(QPointer<QWidget> tile, ConstNodePtr node) {
    const auto session = tile ? loadedSessionOf(tile) : std::nullopt;
    if (!session)
        co_return;
    const std::shared_ptr<state::Container> container = session->container;
    auto args = authoring::buildMindmapContentInitArgs(*container, session->index(),
                                                       session->spectrumId, {.nodeIn = node});
    // A plain lambda that hands back the task of saveEditedNode. A coroutine's frame keeps its
    // parameters but not a lambda's captures, so the container is passed on as an argument.
    const node_content::NodeSaveCallback save =
        [container](std::shared_ptr<protocol::ServerNode> saved,
                    std::shared_ptr<node_editing::NodeEditTransaction> transaction) {
            return saveEditedNode(container, std::move(saved), std::move(transaction));
        };
    // The sheet rebuilds its tiles as the editor changes the session: its window outlives them.
    const QPointer<QWidget> window = tile->window();
    auto task = openNodeEditorFrom(tile, container, std::move(args), save);
    co_await std::move(task);
    if (window)
        app::popUntilEditPage(window);
}

// The opener is taken from a provider, so what opens the sheet can be replaced there. Nothing
// happens when the tile is gone or no session is loaded.
QCoro::Task<> openAddChildSheet(QPointer<QWidget> tile, ConstNodePtr node) {
    const auto session = tile ? loadedSessionOf(tile) : std::nullopt;
    if (!session)
        co_return;
    AddConfigure configure = addChildConfigure(session->container, *session->state, node, tile);
    const AddNodeSheetOpener open = session->container->read(addNodeSheetOpenerProvider);
    auto task = open(tile, std::move(configure));
    co_await std::move(task);
}

QCoro::Task<> openAddParentSheet(QPointer<QWidget> tile, ConstNodePtr node) {
    if (!tile)
        co_return;
    const std::shared_ptr<state::Container> container = state::Container::of(tile);
    const AddParentNodeSheetOpener open = container->read(addParentNodeSheetOpenerProvider);
    auto task = open(tile, container, std::move(node));
    co_await std::move(task);
}

}  // namespace

// ---- EditTile ------------------------------------------------------------------------------

EditTile::EditTile(ConstNodePtr node, QWidget *parent)
    : NodeActionTile(QStringLiteral("编辑节点"), ui::IconKind::edit, parent)
    , node_(std::move(node)) {
    connect(this, &QAbstractButton::clicked, this,
            [this] { runTileAction(this, "EditTile.onPressed", editNode(this, node_)); });
}

// ---- IndexManipulateTile -------------------------------------------------------------------

IndexManipulateTile::IndexManipulateTile(ConstNodePtr node, ConstNodePtr parent,
                                         QWidget *widgetParent)
    : QWidget(widgetParent)
    , node_(std::move(node))
    , parentNode_(std::move(parent))
    , consumer_(this, [this] { rebuild(); }) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The first build once the tile sits in its view, where its container is.
void IndexManipulateTile::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The flag is set before rebuild() runs. rebuild() can hide and show the tile, which lands
    // here again, and the flag keeps that from starting another build.
    if (!std::exchange(started_, true))
        rebuild();
}

void IndexManipulateTile::rebuild() {
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    // Cleared first, so that the position from an earlier build does not linger once the map has
    // no data.
    meta_ = {};
    if (value.hasData() && value.value()) {
        const auto &state = *value.value();
        // node_ is the node as it was when the tile was made. The current one is looked up by id,
        // and the old one serves only if the map no longer has it.
        ConstNodePtr latest = state.nodeById(node_->id);
        meta_ = state.resolveNodeSortMeta(latest ? *latest : *node_, parentNode_.get());
    }
    // A single sibling leaves nothing to reorder, and -1 marks a node without a position under
    // this parent.
    const bool shown = meta_.siblingCount > 1 && meta_.index != -1;
    if (!shown) {
        delete select_;
        select_ = nullptr;
        hide();
        return;
    }
    // Made once and then refilled by later builds, so the signal is connected once per select. The
    // item data carries the zero-based position, while the labels count from 1.
    if (!select_) {
        select_ = new ui::Select(QString(), this);
        layout()->addWidget(select_);
        connect(select_, &ui::Select::currentIndexChanged, this, [this](int index) {
            if (index >= 0)
                choose(select_->comboBox()->itemData(index).toInt());
        });
    }
    QComboBox *combo = select_->comboBox();
    // Clearing and filling move the combo's current index; with its signals blocked to the end of
    // the method, this is not mistaken for the user's choice.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->setPlaceholderText(QStringLiteral("更改排序（当前 %1）").arg(meta_.index + 1));
    // With three siblings and the node at index 1 the entries read "1", "2 (当前)" in bold and "3",
    // carrying 0, 1 and 2.
    for (int i = 0; i < meta_.siblingCount; ++i) {
        if (i == meta_.index) {
            combo->addItem(QStringLiteral("%1 (当前)").arg(i + 1), i);
            QFont bold = combo->font();
            bold.setBold(true);
            combo->setItemData(i, bold, Qt::FontRole);
        } else {
            combo->addItem(QString::number(i + 1), i);
        }
    }
    // With nothing selected the placeholder shows the current position, and picking an entry
    // counts as a change of index.
    combo->setCurrentIndex(-1);
    show();
}

// Checks against the position found by the last rebuild: with three siblings and index 1, only 0
// and 2 go through. The notifier's change then comes back through the watch and refills the list.
void IndexManipulateTile::choose(int index) {
    if (index < 0 || index == meta_.index || index >= meta_.siblingCount)
        return;
    // Read, not watched: this is a single action, and the subscription belongs to rebuild().
    const auto &value = consumer_.container().read(authoring::editMindmapProvider);
    if (!value.hasData())
        return;
    consumer_.container()
        .notifier(authoring::editMindmapProvider)
        .changeRelationIndex(index, node_->id, meta_.parent);
}

// ---- AddChildTile / AddParentTile ----------------------------------------------------------

AddChildTile::AddChildTile(ConstNodePtr node, QWidget *parent)
    : NodeActionTile(QStringLiteral("为该节点增加子级"), ui::IconKind::subdirectoryIn, parent)
    , node_(std::move(node))
    , consumer_(this, [this] { rebuild(); }) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        runTileAction(this, "AddChildTile.onPressed", openAddChildSheet(this, node_));
    });
}

void AddChildTile::showEvent(QShowEvent *event) {
    NodeActionTile::showEvent(event);
    if (!std::exchange(started_, true))
        rebuild();
}

// The tile is visible only while the mindmap has data. Showing it again passes through showEvent,
// where started_ prevents a second first build.
void AddChildTile::rebuild() {
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    setVisible(value.hasData());
}

AddParentTile::AddParentTile(ConstNodePtr node, QWidget *parent)
    : NodeActionTile(QStringLiteral("为该根节点增加父级"), ui::IconKind::subdirectoryOut, parent)
    , node_(std::move(node)) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        runTileAction(this, "AddParentTile.onPressed", openAddParentSheet(this, node_));
    });
}

// The callbacks capture the container, the parent and a guarded context, but not the state
// reference, which need only be valid during this call.
AddConfigure addChildConfigure(std::shared_ptr<state::Container> ref,
                               const authoring::EditMindmapState &state, ConstNodePtr parent,
                               QPointer<QWidget> context) {
    AddConfigure configure;
    // One place more than there are children: three children give four places, the last being
    // after them all.
    configure.positionCount = static_cast<int>(state.index().getChildRelations(*parent).size()) + 1;
    configure.showOrderPicker = true;
    configure.onSave = [ref, parent, context](ConstNodePtr child, int position) {
        ref->notifier(authoring::editMindmapProvider)
            .addChildContent(position, std::move(child), parent, context);
    };
    // Position comes last for linkNode but first for addChildContent above; mind the order when
    // changing either.
    configure.onPaste = [ref, parent, context](ConstNodePtr picked, int position) {
        ref->notifier(authoring::editMindmapProvider)
            .linkNode(parent, std::move(picked), context, position);
    };
    return configure;
}

// ---- Add parent ----------------------------------------------------------------------------

void NodeOperationServ::addParentNode(ConstNodePtr rootNode, ConstNodePtr newNode,
                                      const mindmap::NodeRelation &relation) const {
    // The notifier expects the new node before the root, the reverse of this method's own order.
    ref_->notifier(authoring::editMindmapProvider)
        .addParentContent(std::move(newNode), std::move(rootNode), relation);
}

// The caller gets a relation even when no root relation names the node: one is then built from its
// id.
mindmap::NodeRelation rootRelationOf(const authoring::EditMindmapState &state,
                                     const protocol::ServerNode &node) {
    for (const auto &relation : state.index().getRootRelations())
        if (relation.nodeId == node.id)
            return relation;
    return {node.id, std::nullopt, 1};
}

QCoro::Task<> showAddParentNodeSheet(QWidget *context, std::shared_ptr<state::Container> ref,
                                     ConstNodePtr node) {
    QPointer<QWidget> view = context;
    const auto *state = loadedMindmapState(*ref);
    if (!state || !node)
        co_return;
    // Copied out before the sheet opens. The raw state pointer is not used after the suspension,
    // and onSave works with the relation as it was at opening.
    const mindmap::NodeRelation relation = rootRelationOf(*state, *node);
    AddConfigure configure;
    // The new parent has a single place to go, so the order picker is off and onSave ignores the
    // position it is given.
    configure.positionCount = 1;
    configure.showOrderPicker = false;
    configure.routeName = QStringLiteral("AddParentNodeBottomSheet");
    // The editor starts with the present node as a child of the new one.
    configure.editRequest =
        node_content::NodeEditRequest{.initialChildNodes = QList<node_editing::ConstNodePtr>{node}};
    configure.onSave = [ref, node, relation](ConstNodePtr newNode, int) {
        NodeOperationServ(ref).addParentNode(node, std::move(newNode), relation);
    };
    auto task = showAddNodeSheet(context, std::move(configure));
    co_await std::move(task);
    // The context may have been destroyed while the sheet was open.
    if (view)
        app::popUntilEditPage(view);
}

// ---- Saving a new node ---------------------------------------------------------------------

QCoro::Task<> saveNewNodeFromEditor(authoring::EditMindmapNotifier &notifier, ConstNodePtr node,
                                    int position, const AddNodeSaveAction &onSave,
                                    std::function<QCoro::Task<>()> afterSave,
                                    const node_editing::NodeEditTransaction &transaction) {
    // Taken now, because node is moved into onSave while the flows below still need the id.
    const QUuid nodeId = node->id;
    // The node is handed over first, then its links and flows, which refer to it. Notifier, onSave
    // and transaction are references used only before the first suspension; afterSave is held by
    // value because its task is awaited.
    if (onSave)
        onSave(std::move(node), position);
    if (const auto links = transaction.childLinks(); !links.isEmpty())
        notifier.applyChildLinks(links);
    if (const auto drafts = flowDraftsOf(transaction); !drafts.isEmpty())
        notifier.upsertSolutionFlowsForNode(drafts, nodeId);
    if (afterSave) {
        auto task = afterSave();
        co_await std::move(task);
    }
}

}  // namespace mindmap_editor
