/*
 * Builds the two bottom sheets of a node and what they show. showNodeSheet makes a
 * NodeSheetContent, which watches the editor config, the edit state and the pending drafts and
 * rebuilds its whole body when the node, its sync state or the config changes.
 * showQuickActionsSheet instead takes the command items once, as tiles, with the node set as the
 * commands' target from before the items are built until the sheet has closed. Both are coroutines
 * that end with their sheet and do nothing without a context or node.
 */
#include "features/mindmap_editor/widgets/node_sheet.h"

#include "features/mindmap_editor/widgets/editing_tile_widgets/copy_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/delete_tile.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_edit_tiles.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "features/mindmap_editor/widgets/preview_edit_button.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/authoring/workflow/workflow_mark_controls.h"
#include "shared/node_content/embeds/node_preview_chip.h"
#include "widgets/commands/command_registry.h"
#include "widgets/commands/context_menu/node_context_menu.h"
#include "widgets/shared/app_dialogs.h"
#include "widgets/shared/blurred_barrier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

// A line across the tile group, in the border colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget *parent = nullptr)
        : QWidget(parent) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), ui::themeOf(this).border);
    }
};

// Runs the command, then closes the sheet the tile is on if it is still there.
QCoro::Task<> runQuickAction(QString id, commands::CommandContext ctx, QPointer<QWidget> tile) {
    // A command that throws leaves the function here, so the sheet stays open. The tile is a
    // QPointer because the sheet can be closed while the command runs.
    co_await commands::executeCommand(id, ctx);
    if (tile)
        if (ui::Overlay *overlay = ui::Overlay::enclosing(tile))
            overlay->done();
}

}  // namespace

// ---- NodeSheetContent ---------------------------------------------------------------------

NodeSheetContent::NodeSheetContent(ConstNodePtr tapped, ConstNodePtr parentNode, QWidget *parent)
    : QWidget(parent)
    , tapped_(std::move(tapped))
    , parentNode_(std::move(parentNode))
    , consumer_(this, [this] { refresh(); })
    , layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(ui::space::lg, ui::space::lg, ui::space::lg, ui::space::lg);
    setAutoFillBackground(false);
    // layout_ is declared after consumer_ and so initialised later; starting in the body makes
    // sure that refresh finds it.
    consumer_.start();
}

void NodeSheetContent::refreshNow() {
    // Does the same work as a queued refresh. If nothing changes in between, a later one finds the
    // same node, sync state and config and returns early.
    refresh();
}

void NodeSheetContent::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), ui::themeOf(this).background);
}

void NodeSheetContent::refresh() {
    // All three are watched before the return below, so content without a loaded state is still
    // refreshed when one arrives.
    const authoring::MindmapEditorConfig *config =
        consumer_.watch(authoring::mindmapEditorConfigProvider);
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    const QList<QUuid> &pending = consumer_.watch(authoring::pendingDraftNodeIdsProvider);
    if (!value.hasValue())
        return;
    const authoring::EditMindmapState &state = *value.value();
    // Looked up by id, because an edit can put a new object in the tapped node's place.
    ConstNodePtr node = state.nodeById(tapped_->id);
    if (!node)
        node = tapped_;
    const bool synced = state.syncVisualStateForNode(*node, pending.contains(node->id)) ==
                        mindmap::NodeSyncVisualState::synced;
    // Compares the node object, not its fields. A rebuild deletes the remark field and the tiles,
    // so without this test an unrelated change of the edit state would replace them while the
    // author is using them.
    if (body_ && node == shown_ && synced == shownSynced_ && config == shownConfig_)
        return;
    shown_ = node;
    shownSynced_ = synced;
    shownConfig_ = config;

    delete body_.data();
    body_ = new QWidget(this);
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ui::space::md);
    layout_->addWidget(body_);
    // These pointed into the deleted body, and the config may not create them again; clearing them
    // keeps the accessors from returning dangling pointers. syncLabel_ and chip_ are set anew
    // below in either case.
    flag_ = nullptr;
    remark_ = nullptr;
    index_ = nullptr;
    tiles_.clear();

    const authoring::SpectrumPtr spectrum = state.spectrum();
    const std::int64_t spectrumId = spectrum && spectrum->id ? *spectrum->id : 0;
    const auto args = authoring::buildMindmapContentInitArgs(
        consumer_.container(), authoring::sharedIndexOf(state), spectrumId, {.nodeIn = node});

    // 1. The header row, centred.
    auto *header = new QHBoxLayout();
    header->setSpacing(ui::space::sm);
    header->addStretch(1);
    syncLabel_ =
        ui::plainLabel((synced ? QStringLiteral("已同步节点") : QStringLiteral("未同步节点")) +
                       QStringLiteral(": "));
    syncLabel_->setFont(ui::withPixelSize(syncLabel_->font(), 20));
    header->addWidget(syncLabel_);
    // The factory holds its own copy of args, so it can still be called after refresh has
    // returned.
    chip_ = new node_content::NodePreviewChip(
        args, [args] { return QList<QWidget *>{new PreviewEditButton(args)}; });
    header->addWidget(chip_);
    if (config->showNodeEditorTools) {
        flag_ = new authoring::WorkflowFlagButton(spectrumId, node->id);
        header->addWidget(flag_);
    }
    header->addStretch(1);
    column->addLayout(header);

    // 2. The private remark.
    if (config->showNodeEditorTools) {
        remark_ = new authoring::WorkflowRemarkField(spectrumId, node->id);
        column->addWidget(remark_);
    }
    // 3. The place among the siblings.
    if (config->allowTreeEditing) {
        index_ = new IndexManipulateTile(node, parentNode_);
        column->addWidget(index_);
    }
    // 4. The tiles, divided by full-width lines.
    tiles_.push_back(new EditTile(node));
    if (config->allowPasteBoard)
        tiles_.push_back(new CopyTile(node));
    // With the paste board and tree editing, a root gets five tiles (edit, copy, add child, add
    // parent, delete) and four lines between them. A node with a parent gets four tiles and three
    // lines.
    if (config->allowTreeEditing) {
        tiles_.push_back(new AddChildTile(node));
        if (!parentNode_)
            tiles_.push_back(new AddParentTile(node));
        tiles_.push_back(new DeleteTile(node, parentNode_));
    }
    auto *group = new QVBoxLayout();
    group->setSpacing(0);
    for (qsizetype i = 0; i < tiles_.size(); ++i) {
        if (i > 0)
            group->addWidget(new Divider());
        group->addWidget(tiles_[i]);
    }
    // Joining column, the layout of body_, makes the tiles and lines children of body_, so the
    // next rebuild deletes them with it.
    column->addLayout(group);
}

// ---- Sheets ------------------------------------------------------------------------------

QCoro::Task<> showNodeSheet(QWidget *context, ConstNodePtr node, ConstNodePtr parent) {
    if (!context || !node)
        co_return;
    const auto container = state::Container::of(context);
    // The picture of the page is taken before the sheet covers it.
    const QPixmap page = context->window()->grab();
    const auto build = [container, node, parent, page]() -> QWidget * {
        auto *content = new NodeSheetContent(node, parent);
        // Attached before refreshNow, whose refresh watches its providers through the container.
        state::Container::attach(content, container);
        // Built now, so that the sheet opens at the height of what it shows.
        content->refreshNow();
        // Named when the sheet around it exists: a turn after it is built.
        QMetaObject::invokeMethod(
            content,
            [content, page] {
                // The queued call is tied to content, so it is dropped if content is destroyed
                // first.
                ui::Overlay *sheet = ui::Overlay::enclosing(content);
                if (!sheet)
                    return;
                sheet->setObjectName(nodeSheetRouteName);
                // The page under the sheet, blurred by 5 × the sheet's progress.
                app::installBlurredBarrier(sheet, page, ui::Sheet::slideMs);
            },
            Qt::QueuedConnection);
        return content;
    };
    co_await app::showAppSheet(build, context, ui::SheetSide::bottom, false);
}

QCoro::Task<> showQuickActionsSheet(QWidget *context, ConstNodePtr node, ConstNodePtr parent) {
    if (!context || !node)
        co_return;
    const auto container = state::Container::of(context);
    auto &target = container->notifier(commands::contextMenuTargetNodeProvider);
    // Set before the items are built, since their enabled tests concern the target node.
    target.set(node, parent);
    const commands::CommandContext ctx{container, context};
    // Taken once: labels and enabled states do not follow the session while the sheet is open.
    const QList<commands::NodeContextMenuItem> items = commands::buildNodeContextMenuItems(ctx, {});
    const auto build = [items, ctx]() -> QWidget * {
        auto *content = new QWidget();
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, ui::space::sm, 0, ui::space::sm);
        column->setSpacing(0);
        for (const commands::NodeContextMenuItem &item : items) {
            auto *tile = new NodeActionTile(item.label, item.icon);
            if (item.shortcutLabel)
                tile->setSubtitle(*item.shortcutLabel);
            tile->setEnabled(item.enabled);
            // id and ctx are copied, since the loop's item reference does not last until a click.
            QObject::connect(tile, &QAbstractButton::clicked, tile, [tile, id = item.id, ctx] {
                runTileAction(tile, "QuickActionsSheet.execute",
                              runQuickAction(id, ctx, QPointer<QWidget>(tile)));
            });
            column->addWidget(tile);
        }
        return content;
    };
    // Carried past the catch, so that the target is cleared on both paths before the failure goes
    // on to the caller.
    std::exception_ptr failure;
    try {
        co_await app::showAppSheet(build, context, ui::SheetSide::bottom);
    } catch (...) {
        failure = std::current_exception();
    }
    // runQuickAction closes the sheet only after its command has ended, so when the sheet closes
    // that way the target was still set while the command ran.
    target.clear();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace mindmap_editor
