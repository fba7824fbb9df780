/*
 * Supplies the shared widgets of the clipboard lists and carries out the confirmed deletion of a
 * branch. The confirmation dialog watches the branch's usage: while nodes would be left
 * unreferenced, it leads to a page that maps the branch, and otherwise it offers the deletion. On
 * that page, a tap on such a node opens a sheet to preview it, put it on the paste board or move
 * it to the bin. Dialog and page both watch the editing session and rebuild when it changes. Each
 * pushed page is given its opener's container after construction, so provider reads have to wait
 * until then.
 */
#include "features/mindmap_editor/widgets/clipboard/clipboard_parts.h"

#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/editing/branch_usage.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace mindmap_editor {

namespace {

// Looks the colour up while painting, so a repaint after a theme change picks up the new one.
class MutedIcon : public QWidget {
public:
    MutedIcon(ui::IconKind kind, int size)
        : kind_(kind) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        ui::paintIcon(painter, kind_, QRectF(rect()), ui::themeOf(this).mutedForeground);
    }

private:
    ui::IconKind kind_;
};

// "节点 " + the title on one line + " 分支".
QWidget *branchTitle(const protocol::ServerNode &node) {
    auto *row = new QWidget();
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QFont font = row->font();
    font.setPixelSize(18);
    font.setBold(true);
    auto *before = ui::plainLabel(QStringLiteral("节点 "));
    before->setFont(font);
    auto *title = new mindmap::TitleDeltaRenderer(
        node.title, mindmap::TitleRendererOptions{.style = mindmap::TitleTextStyle{.font = font},
                                                  .maxLines = 1});
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *after = ui::plainLabel(QStringLiteral(" 分支"));
    after->setFont(font);
    layout->addWidget(before);
    // The title takes all the spare width, which keeps the two fixed words at their natural size
    // on either side.
    layout->addWidget(title, 1);
    layout->addWidget(after);
    return row;
}

}  // namespace

// takeAt() hands each item over to the caller, hence the delete. A nested layout is its own item,
// so it is emptied first and then deleted by that same line; a spacer needs nothing more. Widgets
// go through deleteLater() because a rebuild can be set off by a signal of a button that sits in
// this very layout.
void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

ui::IconButton *tippedIconButton(ui::IconKind icon, ui::ButtonVariant variant,
                                 const QString &tooltip) {
    auto *button = new ui::IconButton(icon, variant);
    new ui::Tooltip(button, tooltip);
    // An icon button has no text to read out, so the tooltip also serves as its accessible name.
    button->setAccessibleName(tooltip);
    return button;
}

// The owner must not have a layout yet, since Qt refuses to install a second one. With zero
// margins the button fills the owner.
ui::IconButton *fillWithToolButton(QWidget *owner, ui::IconKind icon, const QString &tooltip) {
    ui::IconButton *button = tippedIconButton(icon, ui::ButtonVariant::outline, tooltip);
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    return button;
}

// The base dialog gets an empty title and its label is hidden, because the header with the back
// button takes that place. Rows are added to rows_ later, inside the scroll area.
ListDialog::ListDialog(QWidget *context, std::shared_ptr<state::Container> container,
                       const QString &title, QWidget *help, int minimumWidth)
    : ui::Dialog(context, QString(), new QWidget())
    , header_(new ui::Header(title))
    , list_(new QWidget()) {
    state::Container::attach(this, std::move(container));
    titleLabel()->hide();
    // The back button is given its own action here: it closes this dialog.
    header_->addLeading(
        new app::FBackButton(app::FBackButton::Options{.onPress = [this] { done(); }}));
    header_->addTrailing(help);
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of list_. Its layout is already installed at this point, as
    // Qt requires for the content to become visible.
    scroll->setWidget(list_);
    scroll->setMinimumSize(minimumWidth, 360);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header_);
    column->addWidget(scroll, 1);
}

QWidget *mutedIcon(ui::IconKind icon, int size) {
    return new MutedIcon(icon, size);
}

QLabel *mutedLabel(const QString &text) {
    auto *label = ui::plainLabel(text);
    // Works on a copy of the label's palette and changes one role, so the other colours stay as
    // they were. The theme is read once, when the label is made.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::themeOf(label).mutedForeground);
    label->setPalette(palette);
    return label;
}

QWidget *emptyListState(ui::IconKind icon, int iconSize, const QString &text, const QString &hint) {
    auto *empty = new QWidget();
    auto *column = new QVBoxLayout(empty);
    column->setAlignment(Qt::AlignCenter);
    auto *label = ui::plainLabel(text);
    auto *below = mutedLabel(hint);
    for (QLabel *line : {label, below})
        line->setAlignment(Qt::AlignCenter);
    column->addWidget(mutedIcon(icon, iconSize), 0, Qt::AlignHCenter);
    column->addWidget(label);
    column->addWidget(below);
    return empty;
}

// Throws a StateError when the context is not inside a page stack. Otherwise the page is built by
// the router through the closure below.
void pushBranchPage(QWidget *context, const QString &name, std::function<QWidget *()> build) {
    router::Router *router = router::PageStack::routerOf(context);
    if (!router)
        throw state::StateError("A branch page needs a view inside a page stack");
    // Looked up now and captured by shared pointer, so building the page does not depend on the
    // context still being there.
    const std::shared_ptr<state::Container> container = state::Container::of(context);
    router->pushPage(name, [build = std::move(build), container] {
        QWidget *page = build();
        // The page reads the providers of the view that opened it.
        state::Container::attach(page, container);
        return page;
    });
}

// Installs the scaffold as the sole content of a page that has no layout yet and returns it
// without a body, which the caller sets. A null trailing widget leaves that side of the header
// empty.
ui::Scaffold *branchPage(QWidget *page, const protocol::ServerNode &node, QWidget *trailing) {
    auto *header = new ui::Header();
    header->addLeading(new app::FBackButton());
    header->addLeading(branchTitle(node));
    if (trailing)
        header->addTrailing(trailing);
    auto *scaffold = new ui::Scaffold(page);
    scaffold->setHeader(header);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    return scaffold;
}

// ---- the confirmation

BranchDeleteDialog::BranchDeleteDialog(QWidget *context, ConstNodePtr root, BranchDeleteGuard guard)
    : ui::Dialog(context, QString(), new QWidget())
    , root_(std::move(root))
    , guard_(std::move(guard))
    , context_(context)
    , consumer_(this, [this] { rebuild(); }) {
    // Attached before the first rebuild(), which watches providers on behalf of this dialog; the
    // confirm handler later looks the container up from the dialog too.
    state::Container::attach(this, state::Container::of(context));
    titleLabel()->hide();
    column_ = new QVBoxLayout(body());
    column_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Throws away the whole content and builds one of two forms from the current usage. The button
// members are reassigned each time, so a pointer to an earlier button must not be kept across a
// rebuild.
void BranchDeleteDialog::rebuild() {
    clearLayout(column_);
    // The usage needs a loaded session; a reload in between shows the plain form meanwhile.
    const bool loaded = consumer_.watch(authoring::editMindmapProvider).hasValue();
    // Usage is watched just for a loaded session. The empty result stands in otherwise and leads
    // to the plain form.
    const authoring::BranchUsageResult &usage =
        loaded ? consumer_.watch(authoring::branchUsageProvider(root_->id))
               : authoring::BranchUsageResult::empty;
    QFont titleFont = font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    cancel_ = new ui::Button(QStringLiteral("取消"), ui::ButtonVariant::outline);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { done(); });
    actions->addWidget(cancel_);
    // With two nodes left unreferenced, the title is made for the number 2, two labels follow, and
    // the main button leads to the page for dealing with them instead of deleting.
    if (usage.hasUnreferencedNodes) {
        auto *title = ui::plainLabel(guard_.strandedTitle(int(usage.unreferencedNodes.size())));
        title->setFont(titleFont);
        title->setWordWrap(true);
        column_->addWidget(title);
        for (const auto &node : usage.unreferencedNodes)
            column_->addWidget(
                new mindmap::NodeLabel(node, {}, mindmap::NodeInteractionMode::display));
        main_ = new ui::Button(QStringLiteral("前往处理"), ui::ButtonVariant::primary);
        // The dialog is not closed here. It keeps watching the usage, so once no node is left
        // unreferenced it rebuilds itself into the form that can delete.
        connect(main_, &QAbstractButton::clicked, this, [this] {
            pushBranchPage(this, guard_.ensurePageName,
                           [build = guard_.ensurePage, root = root_] { return build(root); });
        });
    } else {
        guard_.plainContent(column_, *root_);
        main_ = new ui::Button(guard_.confirmText, ui::ButtonVariant::primary);
        connect(main_, &QAbstractButton::clicked, this, [this] {
            // All that the deletion needs is copied into locals before done(), because closing may
            // end the dialog's life. Nothing after that call reads a member.
            const std::shared_ptr<state::Container> container = state::Container::of(this);
            const auto confirm = guard_.confirm;
            const ConstNodePtr root = root_;
            const QPointer<QWidget> context = context_;
            done();
            // The wrapper captures nothing and receives the task as a parameter, which moves it
            // into the coroutine frame, so the lambda itself may vanish at the end of the
            // statement.
            auto run = [](QCoro::Task<void> work) -> QCoro::Task<void> {
                // The delete has reported its failure itself.
                try {
                    co_await std::move(work);
                } catch (...) {
                }
            }(confirm(container, root, context));
            // Bound to the application object and not to the dialog, which is already closing
            // while the deletion is still running.
            QCoro::connect(std::move(run), qApp, [] {});
        });
    }
    actions->addWidget(main_);
    column_->addSpacing(8);
    column_->addLayout(actions);
    // The first build runs in the constructor, before the dialog is shown. Later ones change the
    // size of a visible dialog, which then has to be laid out again.
    if (isVisible())
        layoutContent();
}

// ---- the options sheet

QCoro::Task<void> showDeleteEnsureOptionsSheet(QWidget *context, ConstNodePtr node,
                                               ConstNodePtr parent,
                                               DeleteEnsureSheetOptions options) {
    // Fetched before the first suspension, while the context is known to exist. The builder below
    // copies the container, nodes and options, so it does not refer back to this function's
    // parameters.
    const std::shared_ptr<state::Container> container = state::Container::of(context);
    auto build = [container, node, parent, options]() -> QWidget * {
        auto *sheet = new QWidget();
        auto *column = new QVBoxLayout(sheet);
        column->setContentsMargins(0, 8, 0, 8);
        auto *header = new QHBoxLayout();
        header->setContentsMargins(16, 0, 16, 8);
        header->addWidget(ui::plainLabel(QStringLiteral("节点 ")));
        header->addWidget(new mindmap::NodeLabel(node, {}, mindmap::NodeInteractionMode::display));
        header->addStretch(1);
        column->addLayout(header);
        // Captures by reference, which holds because it is called solely while the builder is
        // running. The click handlers outlive the builder and therefore capture by value.
        const auto addTile = [&](const QString &title, const QString &subtitle, ui::IconKind icon) {
            auto *tile = new ui::Tile(title, subtitle);
            tile->setLeadingIcon(icon);
            column->addWidget(tile);
            return tile;
        };
        // Finds the overlay at the moment of the click, since the sheet has not been placed in one
        // while it is being built. Without an enclosing overlay nothing happens.
        const auto close = [sheet] {
            if (ui::Overlay *overlay = ui::Overlay::enclosing(sheet))
                overlay->done();
        };
        auto *preview =
            addTile(QStringLiteral("预览节点"),
                    QStringLiteral("预览节点以查看今后是否还需要该节点"), ui::IconKind::eye);
        // The state is read on each click, as the session may have been reloaded since the sheet
        // opened. The sheet stays open after the preview, so the choice between board and bin can
        // still be made.
        QObject::connect(preview, &QAbstractButton::clicked, sheet, [sheet, container, node] {
            const authoring::EditMindmapState *state = loadedMindmapState(*container);
            if (!state)
                return;
            const auto spectrum = state->spectrum();
            node_content::previewNode(
                authoring::buildMindmapContentInitArgs(*container, authoring::sharedIndexOf(*state),
                                                       spectrum ? spectrum->id.value_or(0) : 0,
                                                       {.nodeIn = node}),
                sheet);
        });
        auto *toBoard =
            addTile(QStringLiteral("将该节点引用至暂存库"),
                    QStringLiteral("之后需要使用此节点，移至暂存库"), ui::IconKind::paste);
        QObject::connect(
            toBoard, &QAbstractButton::clicked, sheet,
            [sheet, container, node, parent, options, close] {
                // The result says whether the board already held the node; it selects the toast,
                // and the sheet closes in both cases. The toast comes before close() because the
                // sheet serves as its context.
                const bool alreadyThere =
                    authoring::RecycleBinOperations::of(*container)
                        .copyNodeToPasteBoardFromEnsure(node, parent, options.removeFromRecycleBin);
                if (alreadyThere)
                    showTileToast(*container, sheet, QStringLiteral("引用已存在"),
                                  options.alreadyOnBoard);
                else
                    showTileToast(*container, sheet, QStringLiteral("复制成功"), options.copied);
                close();
            });
        auto *toBin =
            addTile(QStringLiteral("将此题型以及所在分支移至垃圾箱"),
                    QStringLiteral("之后不需要使用此节点，移至垃圾箱"), ui::IconKind::trash);
        QObject::connect(toBin, &QAbstractButton::clicked, sheet,
                         [sheet, container, node, parent, close] {
                             // Passes the sheet as the context, so it has to run before the sheet
                             // is closed.
                             authoring::RecycleBinOperations::of(*container)
                                 .handleRemovingChild(node, parent, sheet);
                             close();
                         });
        return sheet;
    };
    auto shown = app::showAppSheet(std::move(build), context, ui::SheetSide::bottom);
    co_await std::move(shown);
}

// ---- the delete-ensure page

BranchDeleteEnsurePage::BranchDeleteEnsurePage(ConstNodePtr root, DeleteEnsureSheetOptions options,
                                               QWidget *help, QWidget *parent)
    : QWidget(parent)
    , root_(std::move(root))
    , options_(std::move(options))
    , consumer_(this, [this] { rebuild(); }) {
    // No rebuild() here: pushBranchPage() attaches the container after the constructor has
    // returned, so providers cannot be reached through this page yet.
    ui::Scaffold *scaffold = branchPage(this, *root_, help);
    auto *body = new QWidget();
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 0, 0, 0);
    scaffold->setBody(body);
}

// Runs the first build, when the container is in place. If the session was not loaded then, map_
// is still null and the next show tries again; once the map exists, updates come through the
// consumer.
void BranchDeleteEnsurePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!map_)
        rebuild();
}

void BranchDeleteEnsurePage::rebuild() {
    const auto &editing = consumer_.watch(authoring::editMindmapProvider);
    // During a reload the page returns here and keeps the map it last drew.
    if (!editing.hasValue())
        return;
    const authoring::BranchUsageResult &usage =
        consumer_.watch(authoring::branchUsageProvider(root_->id));
    // Ids are gathered in a set so that the node builder can test each drawn node quickly.
    QSet<QUuid> actionable;
    for (const auto &node : usage.unreferencedNodes)
        actionable.insert(node->id);
    const mindmap::MindmapIndex &index = editing.value()->index();
    // The root is looked up by id in the current index, because root_ is the node as it was when
    // the page opened. If it has been deleted since, the map gets an empty index.
    const mindmap::NodePtr root = index.nodeMap().value(root_->id);
    mindmap::MindmapIndex branch =
        root ? mindmap::MindmapIndex::buildPartialIndex(index, root) : mindmap::MindmapIndex();
    // The map keeps this builder after rebuild() returns, so the set is captured by value. In a
    // branch A, B, C where B alone is unreferenced, B gets a tap while A and C are drawn disabled.
    const auto builder = [this, actionable](QWidget *, const mindmap::NodePtr &shown,
                                            const mindmap::NodePtr &parent) {
        mindmap::NodeButton button(shown);
        // An action chip without a tap is drawn disabled: only the nodes that can go are live.
        button.interactionMode = mindmap::NodeInteractionMode::action;
        // A root is passed as its own parent.
        if (actionable.contains(shown->id) && parent && parent != shown)
            button.onTap = [this, parent](const mindmap::NodeButton::NodePtr &tapped) {
                // The sheet's task is tied to this page through the connection. The parent
                // captured with the tap tells the sheet which use of the node is meant.
                QCoro::connect(showDeleteEnsureOptionsSheet(this, tapped, parent, options_), this,
                               [] {});
            };
        return button;
    };
    if (!map_) {
        map_ = new mindmap::MindmapView(std::move(branch), mindmap::MindmapType::preview, builder);
        column_->addWidget(map_);
    } else {
        // The existing view is kept and updated. The builder goes in before the index, so nodes
        // drawn from the new index are judged by the new set of actionable ids.
        map_->setNodeBuilder(builder);
        map_->setIndex(std::move(branch));
    }
}

}  // namespace mindmap_editor
