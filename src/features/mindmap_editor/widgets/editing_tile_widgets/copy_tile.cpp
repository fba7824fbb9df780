/*
 * Offers a node to the paste board through a tile that folds out two choices: put the node itself
 * on the board, or save a copy of it. CopyTile drives a shared expanded flag and an animation, and
 * rebuild() creates or deletes ExpandablePasteTile to match the flag. Unfolding sets the flag at
 * once, while folding clears it after the animation ends, so the panel lives through both
 * movements. Choosing a copy opens SaveAsView in a sheet, which saves directly or lets the node
 * editor change the copy first.
 */
#include "features/mindmap_editor/widgets/editing_tile_widgets/copy_tile.h"

#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "widgets/shared/app_dialogs.h"

#include <QEasingCurve>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace mindmap_editor {
namespace {

// Has no await, so it runs straight through. Both outcomes show a toast and return to the edit
// page; copyNode's false result is reported as a node already on the board.
QCoro::Task<> copyByReference(QPointer<QWidget> tile, ConstNodePtr node) {
    if (!tile)
        co_return;
    const std::shared_ptr<state::Container> container = state::Container::of(tile);
    const bool added = container->notifier(authoring::pasteBoardProvider).copyNode(*node);
    // Checked again because copyNode changes shared state, and what reacts to that could destroy
    // the tile before the toast uses it.
    if (!tile)
        co_return;
    if (added)
        showTileToast(*container, tile, QStringLiteral("复制成功"),
                      QStringLiteral("已将节点添加到暂存库"));
    else
        showTileToast(*container, tile, QStringLiteral("复制失败"),
                      QStringLiteral("暂存库里已存在该节点"));
    app::popUntilEditPage(tile);
    co_return;
}

// Does not pop to the edit page itself; the choices inside the sheet do that once they have saved.
QCoro::Task<> openSaveAsSheet(QPointer<QWidget> tile, ConstNodePtr node) {
    if (!tile)
        co_return;
    auto task = app::showAppSheet([node]() -> QWidget * { return new SaveAsView(node); }, tile,
                                  ui::SheetSide::bottom);
    co_await std::move(task);
}

// The sheet stays open until the copy is made, then it pops to the edit page if it still exists.
QCoro::Task<> saveDirectly(QPointer<QWidget> sheet, ConstNodePtr node) {
    if (!sheet)
        co_return;
    const std::shared_ptr<state::Container> container = state::Container::of(sheet);
    auto task = container->notifier(authoring::pasteBoardProvider)
                    .nodeSaveAs(node, sheet, authoring::NodeSaveAsOptions{.direct = true});
    co_await std::move(task);
    if (sheet)
        app::popUntilEditPage(sheet);
}

// The flag in `saved` is set last, after both the copy and the local save. If either throws, it
// stays false and editThenSave leaves the sheet open.
QCoro::Task<> saveEditedCopy(std::shared_ptr<state::Container> container, QPointer<QWidget> sheet,
                             std::shared_ptr<bool> saved,
                             std::shared_ptr<protocol::ServerNode> node,
                             std::shared_ptr<node_editing::NodeEditTransaction> transaction) {
    authoring::NodeSaveAsOptions options;
    // With no flow drafts in the transaction the option keeps its default instead of being set to
    // an empty collection.
    if (const auto drafts = flowDraftsOf(*transaction); !drafts.isEmpty())
        options.solutionFlowDrafts = drafts;
    auto copying =
        container->notifier(authoring::pasteBoardProvider).nodeSaveAs(node, sheet, options);
    co_await std::move(copying);
    // The local save follows the copy, so that it runs with the copy already made.
    const auto service = container->read(authoring::mindmapSaveServiceProvider);
    auto saving = service->saveLocal(true);
    co_await std::move(saving);
    *saved = true;
}

// The node in the editor; its save makes a copy on the board and leaves the map alone.
QCoro::Task<> editThenSave(QPointer<QWidget> sheet, ConstNodePtr node) {
    // The conditional avoids asking for a session through a null sheet.
    const auto session = sheet ? loadedSessionOf(sheet) : std::nullopt;
    if (!session)
        co_return;
    const std::shared_ptr<state::Container> container = session->container;
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = session->spectrumId;
    args->node = node;
    args->index = session->index();
    args->initialProblemIndex = 0;
    args->contentSource =
        authoring::resolveMindmapProblemContentSource(*container, session->spectrumId);
    // Shared between this coroutine and the save callback's own one, which sets it; a local bool
    // would tie the callback to this frame's lifetime.
    auto saved = std::make_shared<bool>(false);
    const node_content::NodeSaveCallback save =
        [container, sheet, saved](std::shared_ptr<protocol::ServerNode> edited,
                                  std::shared_ptr<node_editing::NodeEditTransaction> tx) {
            return saveEditedCopy(container, sheet, saved, std::move(edited), std::move(tx));
        };
    auto task = openNodeEditorFrom(sheet, container, std::move(args), save);
    co_await std::move(task);
    // Leaving the editor without a completed save keeps the sheet, so the user can still choose
    // the direct copy.
    if (*saved && sheet)
        app::popUntilEditPage(sheet);
}

}  // namespace

// ---- ExpandablePasteTile -------------------------------------------------------------------

ExpandablePasteTile::ExpandablePasteTile(QVariantAnimation *animation, ConstNodePtr node,
                                         QWidget *parent)
    : QWidget(parent)
    , inner_(new QWidget(this))
    , referenceTile_(new NodeActionTile(QStringLiteral("引用原节点"), ui::IconKind::clipboard))
    , saveAsTile_(new NodeActionTile(QStringLiteral("另存该节点"), ui::IconKind::copy)) {
    referenceTile_->setSubtitle(QStringLiteral("将原对象加入粘贴板"));
    saveAsTile_->setSubtitle(QStringLiteral("复制并加入粘贴板"));
    // The layout belongs to inner_, not to the panel. The panel places inner_ by hand, so a small
    // panel height cuts the tiles instead of squeezing them.
    auto *column = new QVBoxLayout(inner_);
    column->setContentsMargins(24, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(referenceTile_);
    column->addWidget(saveAsTile_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The tile is passed as a QPointer and the node as a captured pointer, so the action does not
    // depend on the panel surviving a fold.
    connect(referenceTile_, &QAbstractButton::clicked, this, [this, node] {
        runTileAction(referenceTile_, "ExpandablePasteTile.copyNode",
                      copyByReference(referenceTile_, node));
    });
    connect(saveAsTile_, &QAbstractButton::clicked, this, [this, node] {
        runTileAction(saveAsTile_, "ExpandablePasteTile.saveAs",
                      openSaveAsSheet(saveAsTile_, node));
    });
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { follow(value.toDouble()); });
    // The panel may be created after the animation has started, so it takes the present value now
    // instead of showing a wrong height until the next tick.
    follow(animation->currentValue().toDouble());
}

QSize ExpandablePasteTile::sizeHint() const {
    const QSize full = inner_->sizeHint();
    // Adding 0.5 before the cast rounds to the nearest pixel, in the same way as follow(), so the
    // hint and the fixed height agree.
    return {full.width(), static_cast<int>(full.height() * fraction_ + 0.5)};
}

// Turns linear progress into an eased height. At progress 0.25 the curve gives 0.0625, so a full
// height of 100 becomes 6.25 and is rounded to 6; at 0.5 it gives 50.
void ExpandablePasteTile::follow(double progress) {
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    fraction_ = curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
    const int full = inner_->sizeHint().height();
    setFixedHeight(static_cast<int>(full * fraction_ + 0.5));
    // Set here as well as in resizeEvent, because a tick may leave the panel's size unchanged, and
    // no resize event follows then.
    inner_->setGeometry(0, 0, width(), full);
}

void ExpandablePasteTile::resizeEvent(QResizeEvent *event) {
    // Handles width changes from the parent layout, which arrive without an animation tick.
    QWidget::resizeEvent(event);
    // The tiles keep their full height and are cut at the panel's edge.
    inner_->setGeometry(0, 0, width(), inner_->sizeHint().height());
}

// ---- CopyTile ------------------------------------------------------------------------------

CopyTile::CopyTile(ConstNodePtr node, QWidget *parent)
    : QWidget(parent)
    , node_(std::move(node))
    , consumer_(this, [this] { rebuild(); })
    , header_(new NodeActionTile(QStringLiteral("加入粘贴板"), ui::IconKind::copy))
    , animation_(new QVariantAnimation(this)) {
    animation_->setDuration(foldMs);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, [this] { press(); });
    connect(animation_, &QAbstractAnimation::finished, this, [this] {
        // Only a fold runs backwards; the flag drops once it has run.
        if (animation_->direction() == QAbstractAnimation::Backward)
            consumer_.container().notifier(copyTileExpandedProvider).set(false);
    });
    header_->setTrailing(TileTrailing::chevronDown);
}

void CopyTile::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The provider is first watched when the tile is shown, and only once from here; later runs
    // come from the consumer.
    if (!std::exchange(started_, true))
        rebuild();
}

// Keeps one rule: the panel exists exactly while the flag is true. A repeated run with the same
// value creates and deletes nothing.
void CopyTile::rebuild() {
    expanded_ = consumer_.watch(copyTileExpandedProvider);
    header_->setTrailing(expanded_ ? TileTrailing::chevronUp : TileTrailing::chevronDown);
    if (expanded_ && !panel_) {
        panel_ = new ExpandablePasteTile(animation_, node_);
        // The panel is made without a parent; the layout gives it to this tile and places it under
        // the header.
        layout()->addWidget(panel_);
    } else if (!expanded_ && panel_) {
        delete panel_;
        // Must be cleared, since the next unfolding tests this pointer to decide whether to build
        // a panel.
        panel_ = nullptr;
    }
}

// The flag stays true during a fold, so a press then goes on folding. A press while unfolding
// reverses the running animation from where it is, without a jump.
void CopyTile::press() {
    if (expanded_) {
        animation_->setDirection(QAbstractAnimation::Backward);
        // start() is needed only at rest, where a backward run begins at 1.0; a running animation
        // just follows the new direction.
        if (animation_->state() != QAbstractAnimation::Running)
            animation_->start();
        return;
    }
    // The animation starts before the flag is set, so the panel that the flag brings up reads a
    // value from this run and grows from there.
    animation_->setDirection(QAbstractAnimation::Forward);
    if (animation_->state() != QAbstractAnimation::Running)
        animation_->start();
    consumer_.container().notifier(copyTileExpandedProvider).set(true);
}

// ---- SaveAsView ----------------------------------------------------------------------------

SaveAsView::SaveAsView(ConstNodePtr node, QWidget *parent)
    : QWidget(parent)
    , directTile_(new NodeActionTile(QStringLiteral("直接另存"), ui::IconKind::plus))
    , editTile_(new NodeActionTile(QStringLiteral("编辑后另存"), ui::IconKind::edit)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(4);
    column->addWidget(directTile_);
    column->addWidget(editTile_);
    // The coroutine gets this view as a QPointer, because the sheet can be closed while the copy
    // is being made.
    connect(directTile_, &QAbstractButton::clicked, this, [this, node] {
        runTileAction(this, "SaveAsView.saveDirectly", saveDirectly(this, node));
    });
    // The node is captured by value, so it stays available for every press while the view lives.
    connect(editTile_, &QAbstractButton::clicked, this, [this, node] {
        runTileAction(this, "SaveAsView.editThenSave", editThenSave(this, node));
    });
}

}  // namespace mindmap_editor
