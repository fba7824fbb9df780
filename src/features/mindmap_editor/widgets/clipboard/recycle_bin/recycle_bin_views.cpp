/*
 * Shows the session's removed branches and starts their restore or permanent delete. The dialog
 * watches the session state and, on each change, rebuilds the sync slot in its header and then the
 * list, so rows are short-lived and their handlers hold copies of what they need. Restore and
 * delete first check that the session is synchronised and show a warning instead when it isn't.
 * The delete then goes through the shared branch-delete dialog, which the guard built here
 * supplies with texts, the ensure page and the server deletion.
 */
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/recycle_bin_views.h"

#include "features/mindmap_editor/widgets/clipboard/paste_board_views.h"
#include "features/mindmap_editor/widgets/clipboard/recycle_bin/unsync_node_delete_dialog.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_ring.h"
#include "lib/ui/layout.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/editing/removed_branch.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/authoring/sync/remote_node_deletion.h"
#include "shared/mindmap/views/node_label.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

const QString recycleBinHelp =
    QStringLiteral("删除的节点会进入回收站，不会立即丢失。\n\n"
                   "恢复：节点会先恢复到\"暂存库\"，而非直接回到图谱。"
                   "你需要从暂存库手动贴回图谱中的目标位置。\n\n"
                   "永久删除：需要先完成同步，才能执行永久删除操作。永久删除后内容不可找回。");

const QString ensurePageHelp = QStringLiteral("被移至垃圾箱的节点已失去其在图谱中的层级关系。\n\n"
                                              "您可以：\n"
                                              "• 预览节点内容，确认是否仍需保留\n"
                                              "• 将节点引用至暂存库，以备后续重新使用\n"
                                              "• 将节点及其分支彻底移至垃圾箱");

// Both messages tell the user that the node has left the bin, which is what the flag asks for, so
// the three have to change together.
const DeleteEnsureSheetOptions recycleBinSheetOptions{
    .removeFromRecycleBin = true,
    .alreadyOnBoard = QStringLiteral("暂存库里已存在该节点，已从垃圾箱解除引用"),
    .copied = QStringLiteral("已将节点添加到暂存库并从垃圾箱移除")};

// A session without a value, still loading or failed, counts as not synchronised. The test for a
// value has to come first because value() is dereferenced after it.
bool remoteSyncedIn(state::Container &container) {
    const auto &editing = container.read(authoring::editMindmapProvider);
    return editing.hasValue() && editing.value()->remoteSynced();
}

// What sets the bin's delete apart from the shared dialog, as texts and callbacks. The lambdas
// capture nothing, so the guard can be handed to the base constructor without tying it to the
// lifetime of a widget. For a count of 2 the title speaks of 2 unreferenced branches and sends the
// user to the detail page.
BranchDeleteGuard recycleBinDeleteGuard() {
    return BranchDeleteGuard{
        .strandedTitle =
            [](int count) {
                return QStringLiteral(
                           "该分支下有 %1 "
                           "个未被引用的节点分支，为防止遗失，请前往详情页进行进一步处理")
                    .arg(count);
            },
        .plainContent =
            [](QVBoxLayout *column, const protocol::ServerNode &) {
                auto *text = ui::plainLabel(
                    QStringLiteral("该节点未被任何分支引用，删除后将无法找回，确认删除吗？"));
                text->setWordWrap(true);
                column->addWidget(text);
            },
        .confirmText = QStringLiteral("确定"),
        .ensurePageName = QStringLiteral("NodeDeleteEnsurePage"),
        .ensurePage = [](ConstNodePtr root) -> QWidget * {
            // Made without a parent, so the caller has to place the page in a widget tree.
            return new NodeDeleteEnsurePage(std::move(root));
        },
        .confirm = [](std::shared_ptr<state::Container> container, ConstNodePtr root,
                      QPointer<QWidget> context) -> QCoro::Task<void> {
            // A failed forced sync stops the delete.
            authoring::RemoteNodeDeletion deletion(std::move(container));
            // The deletion object is a local of the coroutine and so stays alive across the await.
            // An exception from it passes on to whoever awaits confirm.
            auto deleting = deletion.deleteNode(std::move(root), context);
            co_await std::move(deleting);
        }};
}

}  // namespace

// ---- the button

RecycleBinButton::RecycleBinButton(QWidget *parent)
    : QWidget(parent)
    , button_(fillWithToolButton(this, ui::IconKind::trashPlain, QStringLiteral("打开回收站"))) {
    connect(button_, &QAbstractButton::clicked, this, [this] { openRecycleBinDialog(this); });
}

ui::Overlay *openRecycleBinDialog(QWidget *context) {
    return openListDialog<RecycleBinDialog>(context);
}

// ---- the dialog

RecycleBinDialog::RecycleBinDialog(QWidget *context, std::shared_ptr<state::Container> container)
    : ListDialog(context, std::move(container), QStringLiteral("回收站"),
                 new app::QuestionHelpButton(QStringLiteral("回收站使用说明"), recycleBinHelp), 440)
    , consumer_(this, [this] { rebuild(); })
    , syncSlot_(new QWidget()) {
    setObjectName(routeName);
    auto *slotLayout = new QHBoxLayout(syncSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    header()->addTrailing(syncSlot_);
    // Makes the first watch, through which later session changes call rebuild() again. It comes
    // last because rebuildSyncSlot() clears the slot's layout, which must exist by then.
    rebuild();
}

// The slot holds a spinner while there is neither data nor an error, and the sync button
// otherwise. The button can be pressed only when a loaded session has something left to
// synchronise.
void RecycleBinDialog::rebuildSyncSlot(
    const state::AsyncValue<authoring::EditMindmapState> &editing) {
    clearLayout(syncSlot_->layout());
    // Reset by hand so that syncButton() is null while the spinner is shown, whenever the old
    // button is really destroyed.
    sync_ = nullptr;
    if (!editing.hasData() && !editing.hasError()) {
        syncSlot_->layout()->addWidget(new ui::CircularProgress(20));
        return;
    }
    sync_ = new ui::Button(QStringLiteral("同步"), ui::ButtonVariant::outline);
    // A session that failed to load has nothing to synchronise: the body offers "重试".
    sync_->setEnabled(editing.hasData() && !editing.value()->remoteSynced());
    connect(sync_, &QAbstractButton::clicked, this, [this] {
        const auto service = consumer_.container().read(authoring::mindmapSaveServiceProvider);
        // Service and context are parameters, not captures: the closure is a temporary that is
        // gone after this statement, while parameters live in the coroutine frame. The service is
        // thus kept alive until the sync ends, and the context turns null if the dialog is
        // destroyed first.
        auto run = [](std::shared_ptr<authoring::MindmapSaveService> kept,
                      QPointer<QWidget> context) -> QCoro::Task<void> {
            // The sync reports every outcome itself.
            try {
                auto syncing = kept->sync(context);
                co_await std::move(syncing);
            } catch (...) {
            }
        }(service, this);
        // Bound to the application and not to the dialog, which may close while the sync is still
        // running.
        QCoro::connect(std::move(run), qApp, [] {});
    });
    syncSlot_->layout()->addWidget(sync_);
}

void RecycleBinDialog::rebuild() {
    QVBoxLayout *column = rows();
    const auto &editing = consumer_.watch(authoring::editMindmapProvider);
    // Comes before the early return below, so the header also follows the loading and error
    // states.
    rebuildSyncSlot(editing);
    // Handles the states that have no list to show: the callback swaps the pending view in and
    // notes its kind in body_. A true result ends the rebuild, because the lines below dereference
    // the session's value. Retrying invalidates the init provider, not the provider watched here.
    if (app::showPendingValue(
            editing, editing.hasData(), body_, Body::error, Body::loading,
            [this] { consumer_.container().invalidate(authoring::editMindmapInitProvider); },
            [&](Body kind, QWidget *view) {
                clearLayout(column);
                column->addWidget(view, 1);
                body_ = kind;
            }))
        return;
    // Noted so that the next rebuild tells showPendingValue that rows, not a pending view, are in
    // the column.
    body_ = Body::branches;
    clearLayout(column);
    const authoring::EditMindmapState &state = *editing.value();
    const QList<authoring::RemovedBranch> branches = authoring::recycleBranches(state);
    if (branches.isEmpty()) {
        // Together with the stretch after it, this centres the empty state vertically.
        column->addStretch(1);
        column->addWidget(emptyListState(
            ui::IconKind::trashPlain, 64, QStringLiteral("回收站为空"),
            QStringLiteral("删除的节点和分支会出现在这里，\n可以从此处恢复或彻底删除。")));
        column->addStretch(1);
        return;
    }
    // One index serves all rows; each row's handler holds a share of it, so a preview can use it
    // after the list has been rebuilt.
    const node_editing::ConstIndexPtr index = authoring::sharedIndexOf(state);
    const auto spectrum = state.spectrum();
    // Falls back to 0 when there is no spectrum or it has no id yet.
    const std::int64_t spectrumId = spectrum ? spectrum->id.value_or(0) : 0;
    for (const authoring::RemovedBranch &branch : branches)
        column->addWidget(buildRow(branch, index, spectrumId));
    column->addStretch(1);
}

QWidget *RecycleBinDialog::buildRow(const authoring::RemovedBranch &branch,
                                    node_editing::ConstIndexPtr index, std::int64_t spectrumId) {
    auto *row = new RecycleBinRow();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 4, 4, 4);
    // A copy of the pointer for the handlers to capture. The branch itself belongs to a list local
    // to rebuild() and is gone by the time a button is pressed.
    const ConstNodePtr root = branch.root;
    layout->addWidget(new mindmap::NodeLabel(root, {}, mindmap::NodeInteractionMode::display), 0,
                      Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(mutedIcon(ui::IconKind::chevronRight, 16));
    layout->addStretch(1);
    // A branch of a single node shows no count; one of three nodes shows "分支节点 3".
    if (branch.nodes.size() > 1)
        layout->addWidget(mutedLabel(QStringLiteral("分支节点 %1").arg(branch.nodes.size())));
    auto *restore = tippedIconButton(ui::IconKind::paste, ui::ButtonVariant::ghost,
                                     QStringLiteral("恢复到暂存库，随后可自行贴回图谱"));
    auto *remove = tippedIconButton(ui::IconKind::trash, ui::ButtonVariant::ghost,
                                    QStringLiteral("永久删除此节点，不可恢复"));
    layout->addWidget(restore);
    layout->addWidget(remove);
    // The page factory captures by value as well, so it doesn't depend on the row, which the next
    // rebuild replaces.
    connect(row, &QAbstractButton::clicked, this, [this, root, index, spectrumId] {
        pushBranchPage(this, QStringLiteral("NodeExpandedPreviewMindmapPage"),
                       [root, index, spectrumId] {
                           return new NodeExpandedPreviewMindmapPage(root, index, spectrumId);
                       });
    });
    // The explicit this-> is needed because the local button hides the method of the same name.
    connect(restore, &QAbstractButton::clicked, this,
            [this, root] { QCoro::connect(this->restore(root), this, [] {}); });
    connect(remove, &QAbstractButton::clicked, this,
            [this, root] { QCoro::connect(deleteForever(root), this, [] {}); });
    return row;
}

// Doesn't touch the list itself: the rows change only when the watched session state does and
// rebuild() runs.
QCoro::Task<void> RecycleBinDialog::restore(ConstNodePtr root) {
    if (!remoteSyncedIn(consumer_.container())) {
        auto warning = UnsyncNodeDeleteDialog::show(this);
        co_await std::move(warning);
        co_return;
    }
    authoring::RecycleBinOperations::of(consumer_.container()).restoreToPasteBoard(root);
}

// Goes through the same check as restore(), then only opens the confirmation. The task ends once
// that dialog is open and doesn't wait for its outcome; the deletion is run by the guard's confirm
// callback.
QCoro::Task<void> RecycleBinDialog::deleteForever(ConstNodePtr root) {
    if (!remoteSyncedIn(consumer_.container())) {
        auto warning = UnsyncNodeDeleteDialog::show(this);
        co_await std::move(warning);
        co_return;
    }
    (new RecycleBinDeleteDialog(this, std::move(root)))->open();
}

// ---- a row

RecycleBinRow::RecycleBinRow(QWidget *parent)
    : ui::Pressable(parent) {
    // The fixed height leaves spare room to the stretch below the rows instead of making the rows
    // taller.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The ground is painted before the focus ring so that the ring stays visible on a highlighted row.
// Labels and buttons are child widgets and are drawn on top of both.
void RecycleBinRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Theme &theme = ui::themeOf(this);
    if (isHighlighted())
        ui::paintHighlightGround(painter, QRectF(rect()), ui::metrics::radius, theme);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()), ui::metrics::radius, theme);
}

// ---- the permanent delete and its page

RecycleBinDeleteDialog::RecycleBinDeleteDialog(QWidget *context, ConstNodePtr root)
    : BranchDeleteDialog(context, std::move(root), recycleBinDeleteGuard()) {}

// Adds no behaviour of its own. The options make the shared page take a node out of the bin when
// it is put on the paste board.
NodeDeleteEnsurePage::NodeDeleteEnsurePage(ConstNodePtr root, QWidget *parent)
    : BranchDeleteEnsurePage(
          std::move(root), recycleBinSheetOptions,
          new app::QuestionHelpButton(QStringLiteral("如何处理废弃节点？"), ensurePageHelp),
          parent) {}

}  // namespace mindmap_editor
