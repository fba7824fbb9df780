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

const authoring::EditMindmapState *editingStateIn(state::Container &container) {
    const auto &value = container.read(authoring::editMindmapProvider);
    return value.hasValue() ? &*value.value() : nullptr;
}

void clearLayout(QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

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
    layout->addWidget(title, 1);
    layout->addWidget(after);
    return row;
}

// A page pushed over the context's page: a header with the back button and the branch title.
ui::Scaffold *branchPage(QWidget *page, const protocol::ServerNode &node) {
    auto *header = new ui::Header();
    header->addLeading(new app::FBackButton());
    header->addLeading(branchTitle(node));
    auto *scaffold = new ui::Scaffold(page);
    scaffold->setHeader(header);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    return scaffold;
}

void pushPage(QWidget *context, const QString &name, std::function<QWidget *()> build) {
    router::Router *router = router::PageStack::routerOf(context);
    if (!router)
        throw state::StateError("A paste board page needs a view inside a page stack");
    const std::shared_ptr<state::Container> container = state::Container::of(context);
    router->pushPage(name, [build = std::move(build), container] {
        QWidget *page = build();
        // The page reads the providers of the view that opened it.
        state::Container::attach(page, container);
        return page;
    });
}

// The empty board's picture: a crossed-out paste icon in the muted colour.
class EmptyBoardIcon : public QWidget {
public:
    EmptyBoardIcon() { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        ui::paintIcon(painter, ui::IconKind::clipboardOff, QRectF(rect()),
                      ui::themeOf(this).mutedForeground);
    }
};

// Secondary text in the theme's muted colour.
QLabel *mutedLabel(const QString &text) {
    auto *label = ui::plainLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ui::themeOf(label).mutedForeground);
    label->setPalette(palette);
    return label;
}

}  // namespace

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
    , button_(new ui::IconButton(ui::IconKind::clipboard, ui::ButtonVariant::outline))
    , consumer_(this, [] {}) {
    new ui::Tooltip(button_, QStringLiteral("打开暂存库"));
    button_->setAccessibleName(QStringLiteral("打开暂存库"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    connect(button_, &QAbstractButton::clicked, this, [this] { openPasteBoardDialog(this); });
}

void PasteBoardButton::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    consumer_.watch(authoring::pasteBoardProvider);
}

ui::Overlay *openPasteBoardDialog(QWidget *context) {
    auto *dialog = new PasteBoardDialog(context, state::Container::of(context));
    dialog->open();
    return dialog;
}

// ---- the dialog

PasteBoardDialog::PasteBoardDialog(QWidget *context, std::shared_ptr<state::Container> container)
    : ui::Dialog(context, QString(), new QWidget())
    , consumer_(this, [this] { rebuild(); })
    , addNode_(new ui::IconButton(ui::IconKind::plus, ui::ButtonVariant::ghost))
    , list_(new QWidget()) {
    state::Container::attach(this, std::move(container));
    titleLabel()->hide();
    auto *header = new ui::Header(QStringLiteral("暂存库"));
    header->addLeading(
        new app::FBackButton(app::FBackButton::Options{.onPress = [this] { done(); }}));
    header->addTrailing(
        new app::QuestionHelpButton(QStringLiteral("什么是暂存库？"), pasteBoardHelp));
    new ui::Tooltip(addNode_, QStringLiteral("新增节点到暂存库"));
    addNode_->setAccessibleName(QStringLiteral("新增节点到暂存库"));
    header->addTrailing(addNode_);
    connect(addNode_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(showPasteBoardAddNodeSheet(this), this, [] {}); });

    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(4);
    auto *scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(list_);
    scroll->setMinimumSize(420, 360);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header);
    column->addWidget(scroll, 1);
    rebuild();
}

void PasteBoardDialog::rebuild() {
    clearLayout(rows_);
    const authoring::PasteBoardState &board = consumer_.watch(authoring::pasteBoardProvider);
    const auto &editing = consumer_.watch(authoring::editMindmapProvider);
    if (!editing.hasValue())
        return;
    const authoring::EditMindmapState &state = *editing.value();
    if (board.nodeIds.isEmpty()) {
        auto *empty = new QWidget();
        auto *column = new QVBoxLayout(empty);
        column->setAlignment(Qt::AlignCenter);
        auto *icon = new EmptyBoardIcon();
        auto *text = ui::plainLabel(QStringLiteral("暂存库为空"));
        auto *hint = mutedLabel(QStringLiteral(
            "从图谱中长按节点选择\"复制到暂存库\"，\n或点击右上角\"+\"新增节点至此。"));
        for (QLabel *label : {text, hint})
            label->setAlignment(Qt::AlignCenter);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        column->addWidget(text);
        column->addWidget(hint);
        rows_->addStretch(1);
        rows_->addWidget(empty);
        rows_->addStretch(1);
        return;
    }
    for (const QUuid &id : board.nodeIds) {
        const ConstNodePtr node = state.nodeById(id);
        rows_->addWidget(buildRow(id, node, node && isOnlyOnPasteBoard(state, *node)));
    }
    rows_->addStretch(1);
}

QWidget *PasteBoardDialog::buildRow(const QUuid &id, const ConstNodePtr &node, bool onlyOnBoard) {
    if (!node) {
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
            const authoring::EditMindmapState *state = editingStateIn(consumer_.container());
            if (!state)
                return;
            const node_editing::ConstIndexPtr index = authoring::sharedIndexOf(*state);
            pushPage(this, QStringLiteral("NodeExpandedPreviewMindmapPage"),
                     [tapped, index, spectrumId] {
                         return new NodeExpandedPreviewMindmapPage(tapped, index, spectrumId);
                     });
        },
        mindmap::NodeInteractionMode::display);
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
    auto *remove = new ui::IconButton(onlyOnBoard ? ui::IconKind::trash : ui::IconKind::trashPlain,
                                      ui::ButtonVariant::ghost);
    const QString tip = onlyOnBoard ? QStringLiteral("该节点仅存在于暂存库，删除后可能无法找回")
                                    : QStringLiteral("从暂存库移除，不影响题谱中的原节点");
    new ui::Tooltip(remove, tip);
    remove->setAccessibleName(tip);
    layout->addWidget(remove);
    // The flag of the state the row was built with.
    const bool remoteSynced = editingStateIn(consumer_.container())->remoteSynced();
    connect(remove, &QAbstractButton::clicked, row, [this, node, onlyOnBoard, remoteSynced, row] {
        QCoro::connect(deleteFromRow(node, onlyOnBoard, remoteSynced, row), this, [] {});
    });
    return row;
}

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
    consumer_.container().notifier(authoring::pasteBoardProvider).removeFromPasteBoard(*node, row);
}

// ---- creating a node onto the board

QCoro::Task<bool> openEditorAndSaveToPasteBoard(QWidget *context, bool section) {
    const std::shared_ptr<state::Container> container = state::Container::of(context);
    const authoring::EditMindmapState *state = editingStateIn(*container);
    if (!state)
        throw state::StateError("The add-node sheet requires the editing state");
    const std::int64_t spectrumId = container->read(authoring::pasteBoardProvider).spectrumId;
    std::shared_ptr<const protocol::ServerNode> node;
    if (section)
        node = newSectionNode();
    const auto args = authoring::buildMindmapContentInitArgs(
        *container, authoring::sharedIndexOf(*state), spectrumId, {.nodeIn = node});
    auto saved = std::make_shared<bool>(false);
    const std::weak_ptr<state::Container> weak = container;
    const node_content::NodeSaveCallback onSave =
        [weak, saved](
            std::shared_ptr<protocol::ServerNode> savedNode,
            std::shared_ptr<node_editing::NodeEditTransaction> transaction) -> QCoro::Task<void> {
        const auto scope = weak.lock();
        if (!scope)
            co_return;
        *saved = true;
        std::optional<QList<authoring::FlowPtr>> drafts;
        if (transaction && !transaction->solutionFlowDrafts().isEmpty()) {
            drafts.emplace();
            for (const auto &flow : transaction->solutionFlowDrafts())
                drafts->append(flow);
        }
        scope->notifier(authoring::pasteBoardProvider).addNewNode(savedNode, drafts);
        if (transaction && !transaction->childLinks().isEmpty())
            scope->notifier(authoring::editMindmapProvider)
                .applyChildLinks(transaction->childLinks());
        auto saving = scope->read(authoring::mindmapSaveServiceProvider)->saveLocal(true);
        co_await std::move(saving);
    };
    const node_content::OpenNodeEditor open = container->read(node_content::openNodeEditorProvider);
    auto opening = open(args, context, onSave, std::nullopt);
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
        connect(tile, &QAbstractButton::clicked, this,
                [this, section = entry.section] { QCoro::connect(add(section), this, [] {}); });
        column->addWidget(tile);
    }
}

QCoro::Task<void> PasteBoardAddNodeSheet::add(bool section) {
    QPointer<PasteBoardAddNodeSheet> self(this);
    bool saved = false;
    try {
        auto editing = openEditorAndSaveToPasteBoard(this, section);
        saved = co_await std::move(editing);
    } catch (...) {
        app::logFailure(QStringLiteral("[paste_board] add node failed: "),
                        std::current_exception());
    }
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

PasteBoardDeleteDialog::PasteBoardDeleteDialog(QWidget *context, ConstNodePtr node)
    : ui::Dialog(context, QString(), new QWidget())
    , node_(std::move(node))
    , consumer_(this, [this] { rebuild(); }) {
    state::Container::attach(this, state::Container::of(context));
    titleLabel()->hide();
    column_ = new QVBoxLayout(body());
    column_->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void PasteBoardDeleteDialog::rebuild() {
    clearLayout(column_);
    const authoring::BranchUsageResult &usage =
        consumer_.watch(authoring::branchUsageProvider(node_->id));
    QFont titleFont = font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    auto *actions = new QHBoxLayout();
    actions->addStretch(1);
    cancel_ = new ui::Button(QStringLiteral("取消"), ui::ButtonVariant::outline);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { done(); });
    actions->addWidget(cancel_);
    if (usage.hasUnreferencedNodes) {
        auto *title = ui::plainLabel(
            QStringLiteral("该分支下有 %1 个未被引用的节点，为防止遗失，请前往详情页进行进一步处理")
                .arg(usage.unreferencedNodes.size()));
        title->setFont(titleFont);
        title->setWordWrap(true);
        column_->addWidget(title);
        for (const auto &node : usage.unreferencedNodes)
            column_->addWidget(
                new mindmap::NodeLabel(node, {}, mindmap::NodeInteractionMode::display));
        main_ = new ui::Button(QStringLiteral("前往处理"), ui::ButtonVariant::primary);
        connect(main_, &QAbstractButton::clicked, this, [this, node = node_] {
            pushPage(this, QStringLiteral("PasteBoardDeleteEnsurencePage"),
                     [node] { return new PasteBoardDeleteEnsurencePage(node); });
        });
    } else {
        auto *row = new QHBoxLayout();
        auto *label = ui::plainLabel(QStringLiteral("删除"));
        label->setFont(titleFont);
        auto *name = new mindmap::TitleDeltaRenderer(
            node_->title,
            mindmap::TitleRendererOptions{.style = mindmap::TitleTextStyle{.font = titleFont},
                                          .maxLines = 1,
                                          .overflow = mindmap::TitleOverflow::fade});
        row->addWidget(label, 0, Qt::AlignTop);
        row->addWidget(name, 1, Qt::AlignTop);
        column_->addLayout(row);
        auto *text = ui::plainLabel(
            QStringLiteral("该节点不存在于当前题谱中，删除后内容将可能无法找回，确认删除吗？"));
        text->setWordWrap(true);
        column_->addWidget(text);
        main_ = new ui::Button(QStringLiteral("确认"), ui::ButtonVariant::primary);
        connect(main_, &QAbstractButton::clicked, this, [this] {
            auto &board = consumer_.container().notifier(authoring::pasteBoardProvider);
            const ConstNodePtr node = node_;
            done();
            // The failure was toasted by the delete; the board stays as it was.
            auto run = [](authoring::PasteBoard *target, ConstNodePtr doomed) -> QCoro::Task<void> {
                try {
                    auto deleting = target->deleteFromPasteBoard(std::move(doomed));
                    co_await std::move(deleting);
                } catch (...) {
                }
            }(&board, node);
            QCoro::connect(std::move(run), qApp, [] {});
        });
    }
    actions->addWidget(main_);
    column_->addSpacing(8);
    column_->addLayout(actions);
    if (isVisible())
        layoutContent();
}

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
        map_->rebuildNodes();
    }) {
    ui::Scaffold *scaffold = branchPage(this, *node_);
    const mindmap::NodePtr root = index_->nodeMap().value(node_->id);
    mindmap::MindmapIndex branch =
        root ? mindmap::MindmapIndex::buildPartialIndex(*index_, root) : mindmap::MindmapIndex();
    map_ = new mindmap::MindmapView(
        std::move(branch), mindmap::MindmapType::preview,
        [this](QWidget *, const mindmap::NodePtr &shown, const mindmap::NodePtr &) {
            mindmap::NodeButton button(shown);
            button.onTap = [this](const mindmap::NodeButton::NodePtr &tapped) {
                try {
                    const auto args = authoring::buildMindmapContentInitArgs(
                        consumer_.container(), index_, spectrumId_, {.nodeIn = tapped});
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
    : QWidget(parent)
    , node_(std::move(node))
    , consumer_(this, [this] { rebuild(); }) {
    ui::Scaffold *scaffold = branchPage(this, *node_);
    auto *body = new QWidget();
    column_ = new QVBoxLayout(body);
    column_->setContentsMargins(0, 0, 0, 0);
    scaffold->setBody(body);
}

void PasteBoardDeleteEnsurencePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!map_)
        rebuild();
}

void PasteBoardDeleteEnsurencePage::rebuild() {
    const authoring::BranchUsageResult &usage =
        consumer_.watch(authoring::branchUsageProvider(node_->id));
    const auto &editing = consumer_.watch(authoring::editMindmapProvider);
    if (!editing.hasValue())
        return;
    QSet<QUuid> actionable;
    for (const auto &node : usage.unreferencedNodes)
        actionable.insert(node->id);
    const mindmap::MindmapIndex &index = editing.value()->index();
    const mindmap::NodePtr root = index.nodeMap().value(node_->id);
    mindmap::MindmapIndex branch =
        root ? mindmap::MindmapIndex::buildPartialIndex(index, root) : mindmap::MindmapIndex();
    const auto builder = [this, actionable](QWidget *, const mindmap::NodePtr &shown,
                                            const mindmap::NodePtr &parent) {
        mindmap::NodeButton button(shown);
        // A root is passed as its own parent.
        if (actionable.contains(shown->id) && parent && parent != shown)
            button.onTap = [this, parent](const mindmap::NodeButton::NodePtr &tapped) {
                QCoro::connect(showDeleteEnsureOptionsSheet(this, tapped, parent), this, [] {});
            };
        return button;
    };
    if (!map_) {
        map_ = new mindmap::MindmapView(std::move(branch), mindmap::MindmapType::preview, builder);
        column_->addWidget(map_);
    } else {
        map_->setNodeBuilder(builder);
        map_->setIndex(std::move(branch));
    }
}

QCoro::Task<void> showDeleteEnsureOptionsSheet(QWidget *context, ConstNodePtr node,
                                               ConstNodePtr parent) {
    const std::shared_ptr<state::Container> container = state::Container::of(context);
    auto build = [container, node, parent]() -> QWidget * {
        auto *sheet = new QWidget();
        auto *column = new QVBoxLayout(sheet);
        column->setContentsMargins(0, 8, 0, 8);
        auto *header = new QHBoxLayout();
        header->setContentsMargins(16, 0, 16, 8);
        header->addWidget(ui::plainLabel(QStringLiteral("节点 ")));
        header->addWidget(new mindmap::NodeLabel(node, {}, mindmap::NodeInteractionMode::display));
        header->addStretch(1);
        column->addLayout(header);
        const auto addTile = [&](const QString &title, const QString &subtitle, ui::IconKind icon) {
            auto *tile = new ui::Tile(title, subtitle);
            tile->setLeadingIcon(icon);
            column->addWidget(tile);
            return tile;
        };
        auto *preview =
            addTile(QStringLiteral("预览节点"),
                    QStringLiteral("预览节点以查看今后是否还需要该节点"), ui::IconKind::eye);
        QObject::connect(preview, &QAbstractButton::clicked, sheet, [sheet, container, node] {
            const authoring::EditMindmapState *state = editingStateIn(*container);
            if (!state)
                return;
            const std::int64_t spectrumId =
                container->read(authoring::pasteBoardProvider).spectrumId;
            node_content::previewNode(
                authoring::buildMindmapContentInitArgs(*container, authoring::sharedIndexOf(*state),
                                                       spectrumId, {.nodeIn = node}),
                sheet);
        });
        auto *toBoard =
            addTile(QStringLiteral("将该节点引用至暂存库"),
                    QStringLiteral("之后需要使用此节点，移至暂存库"), ui::IconKind::clipboard);
        QObject::connect(
            toBoard, &QAbstractButton::clicked, sheet, [sheet, container, node, parent] {
                const bool alreadyThere = authoring::RecycleBinOperations::of(*container)
                                              .copyNodeToPasteBoardFromEnsure(node, parent);
                if (alreadyThere)
                    app::showThemedToast(
                        sheet, QStringLiteral("引用已存在"),
                        QStringLiteral("暂存库里已存在该节点，已解除当前分支引用"));
                else
                    app::showThemedToast(sheet, QStringLiteral("复制成功"),
                                         QStringLiteral("已将节点添加到暂存库并解除当前引用"));
                if (ui::Overlay *overlay = ui::Overlay::enclosing(sheet))
                    overlay->done();
            });
        auto *toBin =
            addTile(QStringLiteral("将此题型以及所在分支移至垃圾箱"),
                    QStringLiteral("之后不需要使用此节点，移至垃圾箱"), ui::IconKind::trash);
        QObject::connect(toBin, &QAbstractButton::clicked, sheet, [sheet, container, node, parent] {
            authoring::RecycleBinOperations::of(*container)
                .handleRemovingChild(node, parent, sheet);
            if (ui::Overlay *overlay = ui::Overlay::enclosing(sheet))
                overlay->done();
        });
        return sheet;
    };
    auto shown = app::showAppSheet(std::move(build), context, ui::SheetSide::bottom);
    co_await std::move(shown);
}

}  // namespace mindmap_editor
