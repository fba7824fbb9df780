/*
 * Lets the author look through, fill and empty the paste board. The dialog watches the board and
 * the editing state together and rebuilds one row per staged id; tapping a row's label pushes a
 * preview of that node's branch, and its remove button goes through deleteFromRow, which warns,
 * opens the guarded delete or simply takes the node off the board. The plus button leads to a
 * sheet that opens the node editor, whose save callback writes to the board first, then to the
 * editing state, then starts a local save. For the permanent delete, this code only supplies
 * texts, pages and the final action to the shared branch dialog and page. Work that waits on an
 * editor or dialog runs in coroutines, so widgets that may vanish meanwhile are held through
 * QPointer.
 */
#include "features/mindmap_editor/widgets/clipboard/paste_board_views.h"

#include "features/mindmap_editor/widgets/clipboard/recycle_bin/unsync_node_delete_dialog.h"
#include "features/mindmap_editor/widgets/editing_tile_widgets/add_configure.h"
#include "features/mindmap_editor/widgets/preview_edit_button.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/icons.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/record_support.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/editing/branch_usage.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/mindmap/views/dot.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/embeds/node_editor_hook.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace mindmap_editor {

namespace {

const QString pasteBoardHelp =
    QStringLiteral("暂存库是一个临时存放区，用于暂存从图谱复制出的节点或新创建的节点。\n\n"
                   "暂存库中的节点不属于图谱本体，需要手动贴回图谱才能生效。\n\n"
                   "注意：如果某个节点仅存在于暂存库中（不在图谱内），删除它将无法找回。");

// Reads without watching, so the caller gets the state of this moment and must handle null when
// the provider has no value. The pointer is borrowed from the provider and does not keep the state
// alive, so take what you need from it before any suspension.
const authoring::EditMindmapState *editingStateIn(state::Container &container) {
    const auto &value = container.read(authoring::editMindmapProvider);
    return value.hasValue() ? &*value.value() : nullptr;
}

}  // namespace

// Compares by id, so another copy of the same node gives the same answer. Any parent the index
// returns is enough for false, wherever that parent itself sits. The result decides which delete a
// row offers: true leads to the permanent one, false only takes the node off the board.
bool isOnlyOnPasteBoard(const authoring::EditMindmapState &state,
                        const protocol::ServerNode &node) {
    const authoring::History &history = state.history();
    const auto holds = [&node](const auto &ids) {
        return std::find(ids.begin(), ids.end(), node.id) != ids.end();
    };
    return state.index().getParents(node).isEmpty() && !holds(history.rootOrder) &&
           !holds(history.removedNodeIds);
}

// ---- the button

PasteBoardButton::PasteBoardButton(QWidget *parent)
    : QWidget(parent)
    , button_(fillWithToolButton(this, ui::IconKind::clipboard, QStringLiteral("打开暂存库")))
    , consumer_(this, [] {}) {
    connect(button_, &QAbstractButton::clicked, this, [this] { openPasteBoardDialog(this); });
}

void PasteBoardButton::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The consumer's callback is empty because nothing in the button depends on the board's
    // content; the watch matters only for the subscription it holds.
    consumer_.watch(authoring::pasteBoardProvider);
}

ui::Overlay *openPasteBoardDialog(QWidget *context) {
    return openListDialog<PasteBoardDialog>(context);
}

// ---- the dialog

PasteBoardDialog::PasteBoardDialog(QWidget *context, std::shared_ptr<state::Container> container)
    : ListDialog(context, std::move(container), QStringLiteral("暂存库"),
                 new app::QuestionHelpButton(QStringLiteral("什么是暂存库？"), pasteBoardHelp), 420)
    , consumer_(this, [this] { rebuild(); })
    , addNode_(tippedIconButton(ui::IconKind::plus, ui::ButtonVariant::ghost,
                                QStringLiteral("新增节点到暂存库"))) {
    header()->addTrailing(addNode_);
    // The sheet's task is started here and its result dropped; with the dialog as context, the
    // continuation is tied to the dialog's lifetime.
    connect(addNode_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(showPasteBoardAddNodeSheet(this), this, [] {}); });
    // Fills the list for the first time and makes the watches through which later changes run
    // rebuild again.
    rebuild();
}

void PasteBoardDialog::rebuild() {
    QVBoxLayout *column = rows();
    // Every rebuild starts from an empty column, so row widgets do not survive a change of the
    // board or the editing state. Handlers that outlast a click must therefore not rely on their
    // row.
    clearLayout(column);
    // Both providers are watched before the first return, so the dialog follows the editing state
    // even while that has no value and the list stays blank.
    const authoring::PasteBoardState &board = consumer_.watch(authoring::pasteBoardProvider);
    const auto &editing = consumer_.watch(authoring::editMindmapProvider);
    if (!editing.hasValue())
        return;
    const authoring::EditMindmapState &state = *editing.value();
    if (board.nodeIds.isEmpty()) {
        column->addStretch(1);
        column->addWidget(emptyListState(
            ui::IconKind::clipboardOff, 40, QStringLiteral("暂存库为空"),
            QStringLiteral(
                "从图谱中长按节点选择\"复制到暂存库\"，\n或点击右上角\"+\"新增节点至此。")));
        column->addStretch(1);
        return;
    }
    for (const QUuid &id : board.nodeIds) {
        const ConstNodePtr node = state.nodeById(id);
        // A staged id may have no node in the state any more. The null check must come first, as
        // it guards the dereference, and such an id still gets a row.
        column->addWidget(buildRow(id, node, node && isOnlyOnPasteBoard(state, *node)));
    }
    // Takes up the spare height below, so a few rows stay at the top instead of spreading out.
    column->addStretch(1);
}

QWidget *PasteBoardDialog::buildRow(const QUuid &id, const ConstNodePtr &node, bool onlyOnBoard) {
    if (!node) {
        // Without a node there is no title to show, so the first six characters of the id stand
        // in: an id starting 3f2a9c1e gives "节点缺失 (3f2a9c)". The tile is disabled, and the row has
        // neither a preview nor a remove button.
        auto *tile =
            new ui::Tile(QStringLiteral("节点缺失 (") + id.toString(QUuid::WithoutBraces).left(6) +
                             QStringLiteral(")"),
                         QStringLiteral("该节点已被永久移除"));
        tile->setEnabled(false);
        return tile;
    }
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 8, 4);
    const std::int64_t spectrumId = consumer_.watch(authoring::pasteBoardProvider).spectrumId;
    auto *label = new mindmap::NodeLabel(
        node,
        [this, spectrumId](const mindmap::NodeButton::NodePtr &tapped) {
            // The state is read again at the tap rather than captured when the row was built, so
            // the preview gets the current index. The page builder captures that index as a shared
            // pointer, along with the node and the spectrum id.
            const authoring::EditMindmapState *state = editingStateIn(consumer_.container());
            if (!state)
                return;
            const node_editing::ConstIndexPtr index = authoring::sharedIndexOf(*state);
            pushBranchPage(this, QStringLiteral("NodeExpandedPreviewMindmapPage"),
                           [tapped, index, spectrumId] {
                               return new NodeExpandedPreviewMindmapPage(tapped, index, spectrumId);
                           });
        },
        mindmap::NodeInteractionMode::display);
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
    auto *remove = tippedIconButton(
        onlyOnBoard ? ui::IconKind::trash : ui::IconKind::trashPlain, ui::ButtonVariant::ghost,
        onlyOnBoard ? QStringLiteral("该节点仅存在于暂存库，删除后可能无法找回")
                    : QStringLiteral("从暂存库移除，不影响题谱中的原节点"));
    layout->addWidget(remove);
    // The flag of the state the row was built with.
    const bool remoteSynced = editingStateIn(consumer_.container())->remoteSynced();
    // The row is the connection's context, so the handler goes away with the row, while the task's
    // continuation is tied to the dialog, which outlives single rows. The row is passed on as a
    // QPointer, which turns null if a rebuild deletes it.
    connect(remove, &QAbstractButton::clicked, row, [this, node, onlyOnBoard, remoteSynced, row] {
        QCoro::connect(deleteFromRow(node, onlyOnBoard, remoteSynced, row), this, [] {});
    });
    return row;
}

// Takes its arguments by value because a coroutine can outlive the click that started it. The
// checks run in order: an unsynced state ends in the warning whatever the node, then a node found
// only on the board goes to the guarded delete, and any other node is removed at once without
// confirmation.
QCoro::Task<void> PasteBoardDialog::deleteFromRow(ConstNodePtr node, bool onlyOnBoard,
                                                  bool remoteSynced, QPointer<QWidget> row) {
    if (!remoteSynced) {
        auto warning = UnsyncNodeDeleteDialog::show(this);
        co_await std::move(warning);
        co_return;
    }
    if (onlyOnBoard) {
        (new PasteBoardDeleteDialog(this, std::move(node)))->open();
        co_return;
    }
    // Reached only when the node is also referenced elsewhere, so dropping it from the board loses
    // no content.
    consumer_.container().notifier(authoring::pasteBoardProvider).removeFromPasteBoard(*node, row);
}

// ---- creating a node onto the board

QCoro::Task<bool> openEditorAndSaveToPasteBoard(QWidget *context, bool section) {
    // This shared pointer stays in the coroutine's frame and keeps the container alive until the
    // editor is done.
    const std::shared_ptr<state::Container> container = state::Container::of(context);
    const authoring::EditMindmapState *state = editingStateIn(*container);
    // The throw is stored in the returned task and surfaces when the caller awaits it; the
    // add-node sheet catches and logs it there.
    if (!state)
        throw state::StateError("The add-node sheet requires the editing state");
    const std::int64_t spectrumId = container->read(authoring::pasteBoardProvider).spectrumId;
    std::shared_ptr<const protocol::ServerNode> node;
    if (section)
        node = newSectionNode();
    // For a problem node `node` is still null here; only a section starts from a ready-made node.
    // The borrowed state pointer is last used in this call, before the first suspension.
    const auto args = authoring::buildMindmapContentInitArgs(
        *container, authoring::sharedIndexOf(*state), spectrumId, {.nodeIn = node});
    // Shared between this coroutine and the callback handed to the editor, so the flag stays valid
    // whichever of them ends first. It stays false when the editor closes without a save.
    auto saved = std::make_shared<bool>(false);
    // The callback holds the container weakly, so an editor that keeps the callback does not keep
    // the providers alive. If the container is gone, the save does nothing and the flag is not
    // set.
    const std::weak_ptr<state::Container> weak = container;
    const node_content::NodeSaveCallback onSave =
        [weak, saved](
            std::shared_ptr<protocol::ServerNode> savedNode,
            std::shared_ptr<node_editing::NodeEditTransaction> transaction) -> QCoro::Task<void> {
        const auto scope = weak.lock();
        if (!scope)
            co_return;
        *saved = true;
        // Stays without a value when there is no transaction or it has no drafts, so addNewNode
        // never receives an empty list: two drafts give a list of two, none gives nullopt.
        std::optional<QList<authoring::FlowPtr>> drafts;
        if (transaction && !transaction->solutionFlowDrafts().isEmpty()) {
            drafts.emplace();
            for (const auto &flow : transaction->solutionFlowDrafts())
                drafts->append(flow);
        }
        // The node goes onto the board before its child links are applied, and the local save
        // starts last, after both changes have been made. The captures are used only before the
        // suspension below, as they live in the lambda object and not in the coroutine's frame.
        scope->notifier(authoring::pasteBoardProvider).addNewNode(savedNode, drafts);
        if (transaction && !transaction->childLinks().isEmpty())
            scope->notifier(authoring::editMindmapProvider)
                .applyChildLinks(transaction->childLinks());
        auto saving = scope->read(authoring::mindmapSaveServiceProvider)->saveLocal(true);
        co_await std::move(saving);
    };
    const node_content::OpenNodeEditor open = container->read(node_content::openNodeEditorProvider);
    auto opening = open(args, context, onSave, std::nullopt);
    // The flag may be read only after this wait, since the save callback runs while the editor is
    // open.
    co_await std::move(opening);
    co_return *saved;
}

PasteBoardAddNodeSheet::PasteBoardAddNodeSheet(QWidget *parent)
    : QWidget(parent) {
    setObjectName(routeName);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    const struct {
        QString title;
        ui::IconKind icon;
        bool section;
    } entries[] = {{QStringLiteral("新增题型节点"), ui::IconKind::edit, false},
                   {QStringLiteral("新增精讲节点"), ui::IconKind::article, true}};
    for (const auto &entry : entries) {
        auto *tile = new ui::Tile(entry.title);
        tile->setLeadingIcon(entry.icon);
        tile->setTrailingText(QStringLiteral("›"));
        // `section` is copied into the handler because `entries` is local to the constructor and
        // gone by the time of a click.
        connect(tile, &QAbstractButton::clicked, this,
                [this, section = entry.section] { QCoro::connect(add(section), this, [] {}); });
        column->addWidget(tile);
    }
}

QCoro::Task<void> PasteBoardAddNodeSheet::add(bool section) {
    // The sheet may be destroyed while the editor is open, so after the wait it is reached only
    // through this pointer.
    QPointer<PasteBoardAddNodeSheet> self(this);
    bool saved = false;
    try {
        auto editing = openEditorAndSaveToPasteBoard(this, section);
        saved = co_await std::move(editing);
    } catch (...) {
        // A failure ends here, with `saved` still false, so the sheet stays open and the author
        // can try again.
        app::logFailure(QStringLiteral("[paste_board] add node failed: "),
                        std::current_exception());
    }
    // Closes the sheet only after a save; leaving the editor without one returns to the two
    // choices. The null test must come before the mounted test, which needs a living sheet.
    if (saved && self && router::PageStack::isMounted(self))
        if (ui::Overlay *sheet = ui::Overlay::enclosing(self))
            sheet->done();
}

QCoro::Task<void> showPasteBoardAddNodeSheet(QWidget *context) {
    auto shown = app::showAppSheet([] { return new PasteBoardAddNodeSheet(); }, context,
                                   ui::SheetSide::bottom);
    co_await std::move(shown);
}

// ---- the permanent delete

namespace {

// The shared dialog picks between these pieces by the branch's usage: strandedTitle and the ensure
// page serve a branch with stranded nodes, plainContent and confirm one without. With three such
// nodes the title reads "该分支下有 3 个未被引用的节点…".
BranchDeleteGuard pasteBoardDeleteGuard() {
    return BranchDeleteGuard{
        .strandedTitle =
            [](int count) {
                return QStringLiteral("该分支下有 %1 "
                                      "个未被引用的节点，为防止遗失，请前往详情页进行进一步处理")
                    .arg(count);
            },
        .plainContent =
            [](QVBoxLayout *column, const protocol::ServerNode &root) {
                // Needs a column already installed on a widget: for a layout without one,
                // parentWidget() is null.
                QFont titleFont = column->parentWidget()->font();
                titleFont.setPixelSize(18);
                titleFont.setWeight(QFont::DemiBold);
                auto *row = new QHBoxLayout();
                auto *label = ui::plainLabel(QStringLiteral("删除"));
                label->setFont(titleFont);
                auto *name = new mindmap::TitleDeltaRenderer(
                    root.title, mindmap::TitleRendererOptions{
                                    .style = mindmap::TitleTextStyle{.font = titleFont},
                                    .maxLines = 1,
                                    .overflow = mindmap::TitleOverflow::fade});
                row->addWidget(label, 0, Qt::AlignTop);
                // The stretch of 1 gives the name the width left beside the label, and a title too
                // long for one line fades out there.
                row->addWidget(name, 1, Qt::AlignTop);
                column->addLayout(row);
                auto *text = ui::plainLabel(QStringLiteral(
                    "该节点不存在于当前题谱中，删除后内容将可能无法找回，确认删除吗？"));
                text->setWordWrap(true);
                column->addWidget(text);
            },
        .confirmText = QStringLiteral("确认"),
        .ensurePageName = QStringLiteral("PasteBoardDeleteEnsurencePage"),
        .ensurePage = [](ConstNodePtr root) -> QWidget * {
            return new PasteBoardDeleteEnsurencePage(std::move(root));
        },
        .confirm =
            [](std::shared_ptr<state::Container> container, ConstNodePtr root, QPointer<QWidget>) {
                // The board stays as it was when the delete fails.
                return container->notifier(authoring::pasteBoardProvider)
                    .deleteFromPasteBoard(std::move(root));
            }};
}

// Used by both the delete-ensure page and the three-argument options sheet below, so the two act
// and report alike.
const DeleteEnsureSheetOptions pasteBoardSheetOptions{
    .removeFromRecycleBin = false,
    .alreadyOnBoard = QStringLiteral("暂存库里已存在该节点，已解除当前分支引用"),
    .copied = QStringLiteral("已将节点添加到暂存库并解除当前引用")};

}  // namespace

PasteBoardDeleteDialog::PasteBoardDeleteDialog(QWidget *context, ConstNodePtr node)
    : BranchDeleteDialog(context, std::move(node), pasteBoardDeleteGuard()) {}

// ---- the branch preview

NodeExpandedPreviewMindmapPage::NodeExpandedPreviewMindmapPage(ConstNodePtr node,
                                                               node_editing::ConstIndexPtr index,
                                                               std::int64_t spectrumId,
                                                               QWidget *parent)
    : QWidget(parent)
    , node_(std::move(node))
    , index_(std::move(index))
    , spectrumId_(spectrumId)
    , consumer_(this, [this] {
        // Follows the session, so what the nodes open reads its latest state.
        consumer_.watch(authoring::editMindmapProvider);
        // map_ gets its value only in the constructor's body, so this callback must not run before
        // that.
        map_->rebuildNodes();
    }) {
    ui::Scaffold *scaffold = branchPage(this, *node_);
    // The root is looked up by id in the given index, so the branch hangs from that index's own
    // node and not from node_. An id it does not hold yields null, and the page then shows an
    // empty map.
    const mindmap::NodePtr root = index_->nodeMap().value(node_->id);
    mindmap::MindmapIndex branch =
        root ? mindmap::MindmapIndex::buildPartialIndex(*index_, root) : mindmap::MindmapIndex();
    map_ = new mindmap::MindmapView(
        std::move(branch), mindmap::MindmapType::preview,
        [this](QWidget *, const mindmap::NodePtr &shown, const mindmap::NodePtr &) {
            mindmap::NodeButton button(shown);
            button.onTap = [this](const mindmap::NodeButton::NodePtr &tapped) {
                // The arguments are built at the tap, from the container's current state but with
                // the index the page was opened with. The catch matters because the tap comes from
                // Qt's event handling, through which exceptions must not pass.
                try {
                    const auto args = authoring::buildMindmapContentInitArgs(
                        consumer_.container(), index_, spectrumId_, {.nodeIn = tapped});
                    // The header builder keeps its own copy of the arguments, so the edit button
                    // opens on the same node as the preview.
                    node_content::previewNode(args, this, [args] {
                        return QList<QWidget *>{new PreviewEditButton(args)};
                    });
                } catch (...) {
                    app::logFailure(QStringLiteral("[paste_board] preview failed: "),
                                    std::current_exception());
                }
            };
            return button;
        });
    scaffold->setBody(map_);
}

// ---- the delete-ensure page

PasteBoardDeleteEnsurencePage::PasteBoardDeleteEnsurencePage(ConstNodePtr node, QWidget *parent)
    : BranchDeleteEnsurePage(std::move(node), pasteBoardSheetOptions, nullptr, parent) {}

// Forwards to the four-argument overload with the paste board's options, which leave the recycle
// bin untouched.
QCoro::Task<void> showDeleteEnsureOptionsSheet(QWidget *context, ConstNodePtr node,
                                               ConstNodePtr parent) {
    auto shown = showDeleteEnsureOptionsSheet(context, std::move(node), std::move(parent),
                                              pasteBoardSheetOptions);
    co_await std::move(shown);
}

}  // namespace mindmap_editor
