/*
 * Lists the children of a parent node, the saved ones from the inputs and the pending ones from an
 * edit transaction, and lets the user preview, edit, remove, add and insert them into the parent's
 * text. rebuild() discards the rows and makes them anew from those two sources; new inputs, a
 * change of the parent's session and finished edits lead back to it. Adding or editing a child
 * opens an editor on a transaction of its own, and a save callback carries the result into the
 * parent's transaction or, for a saved child, into the mind map. The handlers are coroutines that
 * may outlive the list, so they check a guarded pointer after waiting before they touch it again.
 */
#include "features/node_editor/editor/problem/child_nodes_list_view.h"

#include "features/node_editor/node_editor_navigation.h"
#include "lib/rich_text/block_embed.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/node_edit_session.h"
#include "services/workspace/platform_utils.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/mindmap/views/node_label.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/preview/preview_content.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/node_content/toolbar/toolbar_controls.h"
#include "widgets/commands/command_registry.h"
#include "widgets/commands/context_menu/node_context_menu.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace node_editor {

const state::Provider<NodeContextMenuOpener>
    nodeContextMenuOpenerProvider("nodeContextMenuOpenerProvider", [](state::Ref &) {
        return NodeContextMenuOpener([](const NodeContextMenuRequest &request) {
            if (!request.context)
                return;
            // The request is a by-value parameter, so the coroutine keeps its own copy while the
            // menu is open. The lambda captures nothing because its closure object is gone long
            // before the coroutine ends.
            auto run = [](NodeContextMenuRequest shown) -> QCoro::Task<> {
                try {
                    auto menu = commands::showNodeContextMenu(
                        shown.context, shown.globalPosition, shown.node, shown.parentNode,
                        state::Container::of(shown.context),
                        QSet<QString>(shown.excludedCommandIds.begin(),
                                      shown.excludedCommandIds.end()));
                    co_await std::move(menu);
                } catch (...) {
                    app::logFailure(QStringLiteral("[child_nodes] node menu failed: "),
                                    std::current_exception());
                }
            }(request);
            // The requesting widget is the context of the completion handler; there is nothing
            // left to do when the menu closes, so the handler is empty.
            QCoro::connect(std::move(run), request.context, [] {});
        });
    });

namespace {

using TransactionPtr = std::shared_ptr<node_editing::NodeEditTransaction>;

const QString kNodeEditCommand = QStringLiteral("node.edit");

// Sheet choices.
enum AddChoice { addProblem = 1, addSection = 2, pickFromBoard = 3 };

// Compares ids, not pointers, so another copy of the same node still matches. The link's parent
// isn't looked at, and a link without a child is passed over.
bool linksChild(const node_editing::NodeEditTransaction &transaction, const QUuid &childId) {
    const auto links = transaction.childLinks();
    return std::any_of(links.begin(), links.end(), [&](const node_editing::ChildLinkInfo &link) {
        return link.child && link.child->id == childId;
    });
}

QString plainTitle(const protocol::ServerNode &node) {
    return rich_text::titleDeltaToPlainText(node.title);
}

// A scroll area as tall as its content (up to what its parent allows).
class ShrinkScrollArea : public QScrollArea {
public:
    explicit ShrinkScrollArea(QWidget *parent = nullptr)
        : QScrollArea(parent) {
        // The content takes the width of the viewport, so it can do without a sideways scroll bar.
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    }
    QSize sizeHint() const override {
        // QScrollArea's own hint is capped relative to the font size; this one passes the full
        // content height on. With no widget set, the hint is the invalid size -1 by -1.
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width(), content.height()};
    }
    // A minimum of zero lets the surrounding layout squeeze the area below its content, and that
    // is when it starts to scroll.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

// A node as the paste-board dialog lists it: its label scrolling sideways, pressed as a whole.
class BoardNodeRow : public ui::Pressable {
public:
    BoardNodeRow(const ConstNodePtr &node, QWidget *parent)
        : ui::Pressable(parent) {
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->viewport()->setAutoFillBackground(false);
        label_ = new mindmap::NodeLabel(node, {}, mindmap::NodeInteractionMode::display);
        // The label takes no mouse events, so it can't swallow a press meant for the row.
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The label was made without a parent; setWidget() hands it to the scroll area, which
        // deletes it.
        scroll->setWidget(label_);
        // Follows the label's height: a label 30 pixels high gives a scroll area of 32.
        scroll->setFixedHeight(label_->sizeHint().height() + 2);
        row->addWidget(scroll);
    }
    mindmap::NodeLabel *label() const { return label_; }

protected:
    void paintEvent(QPaintEvent *) override {
        if (!isHighlighted())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintHighlightGround(painter, QRectF(rect()), ui::metrics::radius, ui::themeOf(this));
    }

private:
    mindmap::NodeLabel *label_;
};

// An icon in one of the theme's colours.
class ToneIcon : public QWidget {
public:
    ToneIcon(ui::IconKind icon, ui::LabelTone tone, int side, QWidget *parent)
        : QWidget(parent)
        , icon_(icon)
        , tone_(tone) {
        setFixedSize(side, side);
        // The icon lies on top of pressable rows and must not take their clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Looked up at each paint rather than stored, so a changed theme shows with the next
        // repaint.
        const ui::Theme &theme = ui::themeOf(this);
        // A tone other than muted, primary or destructive falls through to the normal foreground
        // colour.
        const QColor color = tone_ == ui::LabelTone::muted         ? theme.mutedForeground
                             : tone_ == ui::LabelTone::primary     ? theme.primary
                             : tone_ == ui::LabelTone::destructive ? theme.destructive
                                                                   : theme.foreground;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintIcon(painter, icon_, QRectF(rect()), color);
    }

private:
    ui::IconKind icon_;
    ui::LabelTone tone_;
};

// The starting point for an editor opened from here: both its transaction and its request begin
// without gathered children.
QList<node_editing::ConstNodePtr> noChildren() {
    return {};
}

// What saving a new child from its editor writes: its link at the position counted before the
// editor opened, and its own transaction when that holds anything.
QCoro::Task<> linkNewChild(std::shared_ptr<ConstNodePtr> remembered, TransactionPtr given,
                           ConstNodePtr parent, int position, ConstNodePtr saved,
                           TransactionPtr childTransaction) {
    *remembered = saved;
    // The position was fixed when the editor was opened, so links added in the meantime don't
    // shift it.
    given->addChildLink(parent, saved, position);
    // The comparison keeps a transaction from being merged into itself, should the editor hand
    // back the parent's own.
    if (childTransaction && childTransaction != given && childTransaction->hasOperations())
        given->mergeChildTransaction(*childTransaction);
    co_return;
}

// What saving an existing child from its editor writes: into the parent's transaction for a
// pending child, else straight into the mind map.
QCoro::Task<> saveEditedChild(std::weak_ptr<state::Container> weak, TransactionPtr given,
                              node_editing::ContentInitArgsPtr previewArgs, ConstNodePtr edited,
                              bool pending, ConstNodePtr saved, TransactionPtr childTransaction) {
    // The container is held weakly so that a waiting save callback doesn't keep it alive. If it
    // has gone, throwing makes the awaiting caller see a failure instead of taking the save as
    // done.
    const auto container = weak.lock();
    if (!container || container->disposed())
        throw state::StateError("The child list's container is gone");
    // Only a preview that is open has anything to refresh; asking for another would load one.
    if (container->holds(node_content::previewContentProvider(previewArgs))) {
        // Waits for the open preview to take the saved node before anything is written to the
        // transaction or the mind map.
        auto updating = container->notifier(node_content::previewContentProvider(previewArgs))
                            .updateNode(saved);
        co_await std::move(updating);
    }
    if (pending) {
        // A pending child exists just as a link in the parent's transaction, so the saved node
        // replaces the earlier one there, and whatever the child's editor gathered is merged in as
        // well.
        given->updateChild(*edited, saved);
        if (childTransaction && childTransaction->hasOperations())
            given->mergeChildTransaction(*childTransaction);
        // Makes the session stack publish again, so that listeners such as this list see the
        // replaced child.
        container->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
        co_return;
    }
    // The child is already in the mind map, so its node is sent there together with the links and
    // flow drafts its editor gathered. Without a child transaction both lists stay empty and the
    // node goes alone.
    QList<node_editing::ChildLinkInfo> links;
    QList<authoring::FlowPtr> drafts;
    if (childTransaction) {
        links = childTransaction->childLinks();
        for (const auto &flow : childTransaction->solutionFlowDrafts())
            drafts.push_back(flow);
    }
    const auto service = container->read(authoring::mindmapSaveServiceProvider);
    auto saving = service->saveNodeImmediately(saved, links, drafts);
    co_await std::move(saving);
}

}  // namespace

// ---- add button

AddChildNodeButton::AddChildNodeButton(std::function<void()> onTap, QWidget *parent)
    : ui::Pressable(parent) {
    setText(QStringLiteral("新增子节点"));
    setCursor(Qt::PointingHandCursor);
    // Takes whatever width the layout offers but keeps the height of its size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

QSize AddChildNodeButton::sizeHint() const {
    return {160, 36};
}

void AddChildNodeButton::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ground = theme.primary;
    // At rest the ground is fully transparent; highlighted it is the primary colour at 8 percent.
    ground.setAlphaF(isHighlighted() ? 0.08f : 0.0f);
    painter.setBrush(ground);
    painter.setPen(QPen(theme.primary, 1));
    // A one pixel pen is centred on its path, so the half pixel inset puts the border exactly on
    // the outermost pixels instead of blurring it over two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::metrics::radius,
                            ui::metrics::radius);
    const QFont font = ui::withPixelSize(this->font(), 14, true);
    painter.setFont(font);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text());
    const int iconSize = 16;
    // Centres icon, gap and text as one block. With a width of 160 and text 70 wide, left is (160
    // - 16 - 6 - 70) / 2 = 34; the text then runs from 56 to 126, leaving 34 on the right too.
    const int left = (width() - iconSize - 6 - textWidth) / 2;
    ui::paintIcon(painter, ui::IconKind::plus,
                  QRectF(left, (height() - iconSize) / 2.0, iconSize, iconSize), theme.primary);
    painter.setPen(theme.primary);
    // The text rectangle is one pixel wider than measured, as slack against the last glyph being
    // clipped.
    painter.drawText(QRect(left + iconSize + 6, 0, textWidth + 1, height()), Qt::AlignVCenter,
                     text());
}

namespace detail {

// Positions count from 1. With 3 saved children and 2 pending links to this parent the result is 3
// + 2 + 1 = 6; with neither it is 1. childCount has to be the saved children alone, or pending
// ones would count twice. Links to other parents in the same transaction are left out.
int _nextChildIndex(int childCount, const node_editing::NodeEditTransaction &transaction,
                    const QUuid &parentId) {
    int pending = 0;
    for (const auto &link : transaction.childLinks())
        if (link.parent && link.parent->id == parentId)
            ++pending;
    return childCount + pending + 1;
}

// ---- entry

ChildNodeEntryItem::ChildNodeEntryItem(ConstNodePtr node, bool pending, bool withInsert,
                                       QWidget *parent)
    : ui::Pressable(parent)
    , node_(std::move(node))
    , pending_(pending) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(8);
    // The button exists just for lists that have a text to insert into, so users of insertButton()
    // have to test it first.
    if (withInsert) {
        insert_ = new ui::Button(QStringLiteral("引入"), ui::ButtonVariant::ghost, this);
        insert_->setIconKind(ui::IconKind::link);
        insert_->setButtonSize(ui::ButtonSize::small);
        row->addWidget(insert_, 0, Qt::AlignVCenter);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    auto *label = new mindmap::NodeLabel(node_, {}, mindmap::NodeInteractionMode::display);
    // Lets presses on the label through to the entry, which reports them as its own click. The
    // edit and delete buttons are widgets of their own and keep theirs.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(label, 0, Qt::AlignLeft);
    auto *status = new QHBoxLayout;
    status->setSpacing(4);
    status->addWidget(new ToneIcon(pending_ ? ui::IconKind::clock : ui::IconKind::note,
                                   pending_ ? ui::LabelTone::muted : ui::LabelTone::primary, 16,
                                   this));
    auto *text = new ui::ToneLabel(pending_ ? QStringLiteral("待添加") : QStringLiteral("已添加"),
                                   pending_ ? ui::LabelTone::muted : ui::LabelTone::primary, this);
    text->setFont(ui::withPixelSize(font(), 12));
    status_ = text;
    status->addWidget(text);
    status->addStretch(1);
    column->addLayout(status);
    row->addLayout(column, 1);
    edit_ = new node_content::detail::TintedIconButton(ui::IconKind::edit, ui::LabelTone::primary,
                                                       QStringLiteral("编辑"), this);
    delete_ = new node_content::detail::TintedIconButton(
        ui::IconKind::trash, ui::LabelTone::destructive, QStringLiteral("删除"), this);
    row->addWidget(edit_, 0, Qt::AlignVCenter);
    row->addWidget(delete_, 0, Qt::AlignVCenter);
}

QString ChildNodeEntryItem::statusText() const {
    return status_->text();
}

// A right press is reported in global coordinates, ready for placing a menu, and bypasses the
// button's press handling, so it doesn't lead to a click. Accepting the event stops it from
// travelling on to the parent widgets.
void ChildNodeEntryItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::RightButton) {
        emit secondaryPressed(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    ui::Pressable::mousePressEvent(event);
}

void ChildNodeEntryItem::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(isHighlighted() ? theme.accent : theme.card);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::metrics::radius,
                            ui::metrics::radius);
}

}  // namespace detail

// ---- list

ChildNodesListView::ChildNodesListView(ChildNodesListInputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs)) {
    // The cap covers the whole view, header and hint included; what doesn't fit has to scroll
    // inside the body.
    setMaximumHeight(maxHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The layout writes its own minimum to the widget. The scroll area adds nothing to that,
    // because its minimum hint is 0 by 0, so a long list doesn't force the view past its maximum
    // height.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    auto *header = new QHBoxLayout;
    auto *title =
        new ui::ToneLabel(QStringLiteral("子节点引用区"), ui::LabelTone::foreground, this);
    title->setFont(ui::withPixelSize(font(), 14, true));
    header->addWidget(title);
    header->addStretch(1);
    count_ = new ui::ToneLabel(QString(), ui::LabelTone::muted, this);
    count_->setObjectName(QStringLiteral("childCount"));
    header->addWidget(count_);
    column->addLayout(header);
    auto *hint =
        new ui::ToneLabel(QStringLiteral("子节点会供下方逻辑脉络选择与命中使用，点击条目可预览"),
                          ui::LabelTone::muted, this);
    hint->setFont(ui::withPixelSize(font(), 12));
    hint->setWordWrap(true);
    column->addWidget(hint);
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(body_, 1);
    // A list made without a parent subscribes later, from setInputs() or when it is first shown.
    if (parent)
        subscribe();
    // Needed even after subscribe(), which returns without building when there is no parent node
    // or no container.
    rebuild();
}

ChildNodesListView::~ChildNodesListView() = default;

void ChildNodesListView::setInputs(ChildNodesListInputs inputs) {
    // Compares ids, so a newer copy of the same parent keeps the subscription. A parent missing on
    // either side counts as a different one.
    const bool otherParent = !inputs_.parentNode || !inputs.parentNode ||
                             inputs_.parentNode->id != inputs.parentNode->id;
    inputs_ = std::move(inputs);
    if (otherParent) {
        // The subscription belongs to the old parent's id. The flag has to fall with it, because
        // subscribe() returns at once while it is set.
        subscription_ = {};
        subscribed_ = false;
    }
    subscribe();
    rebuild();
}

// Prefers the container remembered by subscribe() as long as it lives and is not disposed, and
// otherwise looks one up from this widget. Finding none gives null instead of an exception, so
// each caller has to test the result.
std::shared_ptr<state::Container> ChildNodesListView::container() const {
    if (auto alive = container_.lock(); alive && !alive->disposed())
        return alive;
    try {
        return state::Container::of(this);
    } catch (const state::StateError &) {
        return nullptr;
    }
}

// A second chance for a list that found no container when it was built. Later shows cost nothing,
// since subscribe() stops at its flag.
void ChildNodesListView::showEvent(QShowEvent *event) {
    subscribe();
    QWidget::showEvent(event);
}

void ChildNodesListView::subscribe() {
    // Leaving early doesn't set the flag, so the next show or the next inputs try again.
    if (subscribed_ || !inputs_.parentNode)
        return;
    const auto found = container();
    if (!found)
        return;
    // Also what the save callback of an edited child captures, so that it can reach the container
    // without the list.
    container_ = found;
    subscribed_ = true;
    // The stack is still telling its listeners when this runs: rebuild once it is done.
    subscription_ = found->listen(node_editing::sessionForNodeProvider(inputs_.parentNode->id),
                                  [this](const auto *, const auto &) {
                                      // Several notifications in a row collapse into one: three
                                      // before the timer fires still give a single rebuild.
                                      if (rebuildQueued_)
                                          return;
                                      rebuildQueued_ = true;
                                      // The list is the timer's context, so a rebuild still
                                      // waiting is dropped when the list is deleted.
                                      QTimer::singleShot(0, this, [this] {
                                          // Lowered before rebuilding, so that a notification
                                          // arriving during the rebuild queues another instead of
                                          // being lost.
                                          rebuildQueued_ = false;
                                          rebuild();
                                      });
                                  });
    // With a container at hand, displayTransaction() can now find the parent's session, which may
    // hold links the first build didn't show.
    rebuild();
}

// Prefers the transaction of the parent's open session and falls back to the one from the inputs
// when there is no parent, container, session or transaction in it. This choice is for showing;
// adding and removing write to the transaction from the inputs.
std::shared_ptr<node_editing::NodeEditTransaction> ChildNodesListView::displayTransaction() const {
    if (inputs_.parentNode)
        if (const auto found = container())
            if (const auto session =
                    found->read(node_editing::sessionForNodeProvider(inputs_.parentNode->id)))
                if (session->transaction)
                    return session->transaction;
    return inputs_.transaction;
}

// Differs from a live guarded pointer: the list may still exist while its page has already left
// the stack.
bool ChildNodesListView::isMounted() const {
    return router::PageStack::isMounted(this);
}

void ChildNodesListView::rebuild() {
    // Later, not now: the press that asked for the rebuild may still be in an entry's button.
    while (QLayoutItem *item = body_->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Hidden at once, because a widget waiting for deleteLater() would otherwise stay
            // visible beneath or beside the new rows until the event loop runs.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from its widget and has to be
        // deleted here.
        delete item;
    }
    // These point to widgets that are about to be deleted, and the branch for an empty list
    // returns without filling them again.
    entries_.clear();
    empty_ = nullptr;
    add_ = nullptr;

    const auto display = displayTransaction();
    // Saved children come first, then the pending links of this parent in the order the
    // transaction gives them; their stored positions play no part here. Two saved and one pending
    // child show a count of 3.
    QList<ConstNodePtr> shown = inputs_.children;
    if (display && inputs_.parentNode)
        for (const auto &link : display->childLinks())
            if (link.parent && link.parent->id == inputs_.parentNode->id && link.child)
                shown.push_back(link.child);
    count_->setText(QString::number(shown.size()) + QStringLiteral(" 个"));

    const auto openOptions = [this] { run(_showAddChildOptions()); };
    // The empty state puts hint and button straight into the body, without a scroll area, and
    // returns with no entries.
    if (shown.isEmpty()) {
        auto *emptyBox = new QWidget(this);
        auto *emptyColumn = new QVBoxLayout(emptyBox);
        emptyColumn->setContentsMargins(0, 16, 0, 0);
        emptyColumn->setSpacing(16);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(new ToneIcon(ui::IconKind::info, ui::LabelTone::muted, 20, emptyBox));
        empty_ = new ui::ToneLabel(
            QStringLiteral("暂无子节点，新增后可在下方逻辑脉络中引用或配置命中关系"),
            ui::LabelTone::muted, emptyBox);
        empty_->setWordWrap(true);
        row->addWidget(empty_, 0);
        row->addStretch(1);
        emptyColumn->addLayout(row);
        add_ = new AddChildNodeButton(openOptions, emptyBox);
        emptyColumn->addWidget(add_);
        body_->addWidget(emptyBox);
        return;
    }

    auto *scroll = new ShrinkScrollArea(this);
    // Made without a parent on purpose: setWidget() below passes it to the scroll area, which then
    // owns it with its rows.
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    auto *list = new QVBoxLayout(content_);
    list->setContentsMargins(0, 4, 0, 4);
    list->setSpacing(2);
    // Inserting a reference needs the controller of the parent's text; without one the rows get no
    // insert button.
    const bool withInsert = inputs_.controller != nullptr;
    for (const ConstNodePtr &node : shown) {
        // Decided by id in the shown transaction, whichever of the two sources the row came from.
        const bool pending = display && linksChild(*display, node->id);
        auto *item = new detail::ChildNodeEntryItem(node, pending, withInsert, content_);
        // Each handler holds its own pointer to the node, so it stays usable when inputs_ is
        // replaced while the row still exists.
        connect(item, &QAbstractButton::clicked, this, [this, node] { tapEntry(node); });
        connect(item, &detail::ChildNodeEntryItem::secondaryPressed, this,
                [this, node](QPoint at) { openContextMenu(node, at); });
        if (item->insertButton())
            connect(item->insertButton(), &QAbstractButton::clicked, this,
                    [this, node] { _insertNodeEmbed(node); });
        connect(item->editButton(), &QAbstractButton::clicked, this,
                [this, node] { editEntry(node); });
        connect(item->deleteButton(), &QAbstractButton::clicked, this,
                [this, node] { run(_handleDelete(node)); });
        entries_.push_back(item);
        list->addWidget(item);
    }
    // Sits inside the scrolled content after the last entry, so it moves along with a long list.
    add_ = new AddChildNodeButton(openOptions, content_);
    list->addWidget(add_);
    scroll->setWidget(content_);
    body_->addWidget(scroll);
}

void ChildNodesListView::refreshSessionStack() {
    if (const auto found = container())
        found->notifier(node_editing::nodeEditSessionStackProvider).refreshTop();
    // Without an open session of the parent nothing republishes; show the change anyway.
    rebuild();
}

void ChildNodesListView::run(QCoro::Task<> task) {
    // The list is the context for the empty completion handler. Deleting the list doesn't cancel a
    // running task, which is why the coroutines guard their own access to it.
    QCoro::connect(std::move(task), this, [] {});
}

// ---- taps

void ChildNodesListView::tapEntry(const ConstNodePtr &node) {
    // Measures the whole window rather than this list. With the split layout the node goes to the
    // workspace's right pane; otherwise the preview opens from here.
    if (tools::shouldUseSplitLayoutByInput(window()->width()))
        _selectNodeInWorkspace(node, RightPaneMode::preview);
    else
        _navigateToPreview(node);
}

void ChildNodesListView::editEntry(const ConstNodePtr &node) {
    // Same choice as for a tap. Without the split layout an editor opens from this list, starting
    // at the problem index of the page's arguments, or at 0 when there are none.
    if (tools::shouldUseSplitLayoutByInput(window()->width()))
        _selectNodeInWorkspace(node, RightPaneMode::edit);
    else
        run(_handleEdit(node, inputs_.args ? inputs_.args->initialProblemIndex : 0));
}

void ChildNodesListView::openContextMenu(const ConstNodePtr &node, QPoint globalPosition) {
    const auto found = container();
    if (!found)
        return;
    const NodeContextMenuOpener open = found->read(nodeContextMenuOpenerProvider);
    // The menu leaves out the edit command, as the entry carries its own edit button. An empty
    // opener means that no menu appears.
    if (open)
        open({this, globalPosition, node, inputs_.parentNode, {kNodeEditCommand}});
}

void ChildNodesListView::_selectNodeInWorkspace(const ConstNodePtr &node, RightPaneMode mode) {
    const auto found = container();
    if (!found)
        return;
    try {
        // The right pane needs the dual layout, so a single one is switched first; other layouts
        // stay as they are.
        if (found->read(tools::workspaceLayoutProvider).layout == tools::WorkspaceLayout::single)
            found->notifier(tools::workspaceLayoutProvider).setLayout(tools::WorkspaceLayout::dual);
    } catch (...) {
        // The layout is shown already; only remembering it failed.
        app::logFailure(QStringLiteral("[child_nodes] workspace layout not saved: "),
                        std::current_exception());
    }
    // The node is set before the pane's mode, so whatever reacts to the mode already reads the new
    // selection. The context menu target gets the same pair, so that commands and selection agree.
    found->notifier(tools::workspaceSelectedNodeProvider).set(node, inputs_.parentNode);
    found->notifier(commands::contextMenuTargetNodeProvider).set(node, inputs_.parentNode);
    auto &pane = found->notifier(tools::workspaceRightPaneModeProvider);
    if (mode == RightPaneMode::edit)
        pane.setEdit();
    else
        pane.setPreview();
}

void ChildNodesListView::_navigateToPreview(const ConstNodePtr &node) {
    // The preview's arguments are derived from the page's own, so without those there is nothing
    // to open.
    if (!inputs_.args)
        return;
    const node_editing::ContentInitArgsPtr previewArgs =
        inputs_.args->copyWith(node, inputs_.args->effectiveIndex());
    // The preview creates its button and reports clicks later, when the list may be gone.
    QPointer<ChildNodesListView> self(this);
    node_content::previewNode(previewArgs, this, [self, previewArgs, node] {
        // Made without a parent and returned to the preview, which places it. The button is also
        // the context of its click handler, so the connection ends with it.
        auto *button = new ui::IconButton(ui::IconKind::edit, ui::ButtonVariant::ghost);
        button->setObjectName(QStringLiteral("previewEditButton"));
        new ui::Tooltip(button, QStringLiteral("编辑"));
        QObject::connect(button, &QAbstractButton::clicked, button, [self, previewArgs, node] {
            if (!self)
                return;
            // Starts from the index the preview was opened with and, once its content has loaded,
            // takes the one it shows now. Opened at problem 0 and turned to problem 2, the editor
            // starts at 2.
            int problemIndex = previewArgs->initialProblemIndex;
            if (const auto found = self->container()) {
                const auto &preview =
                    found->read(node_content::previewContentProvider(previewArgs));
                if (preview.hasValue())
                    problemIndex = preview.value()->problemIndex;
            }
            // The last argument asks for the preview to be closed before the editor opens.
            self->run(self->_handleEdit(node, problemIndex, true));
        });
        return QList<QWidget *>{button};
    });
}

// ---- edit and delete

QCoro::Task<> ChildNodesListView::_handleEdit(ConstNodePtr node, int problemIndex,
                                              bool closeCurrentRoute) {
    QPointer<ChildNodesListView> self(this);
    try {
        const node_editing::ContentInitArgsPtr args = childArgs(node, problemIndex);
        // Kept apart from inputs_, which setInputs() may replace while the editor is open; the
        // save has to reach the transaction the edit began with.
        const TransactionPtr given = inputs_.transaction;
        // Fixed before the editor opens, because it decides where a save goes: into the given
        // transaction for a pending child, or into the mind map for a saved one.
        const bool pending = given && linksChild(*given, node->id);
        // The editor gathers its changes in a separate transaction on top of the given one, and
        // the save callback merges them when the child is pending.
        const auto child = std::make_shared<node_editing::NodeEditTransaction>(noChildren(), given);
        if (closeCurrentRoute) {
            // The preview this was asked from goes first.
            const auto open = ui::Overlay::openOverlays(window());
            // Searched from the end of the list, and the loop stops at the first match, so a
            // single preview closes even when several are open.
            for (auto it = open.rbegin(); it != open.rend(); ++it)
                if (auto *preview = qobject_cast<node_content::PreviewNodePage *>(*it)) {
                    preview->done();
                    break;
                }
        }
        // Captures no pointer to the list, so a save still works after the list has been deleted.
        const NodeSaveCallback onSave = [weak = container_, given, previewArgs = args, node,
                                         pending](std::shared_ptr<protocol::ServerNode> saved,
                                                  TransactionPtr childTransaction) {
            return saveEditedChild(weak, given, previewArgs, node, pending, std::move(saved),
                                   std::move(childTransaction));
        };
        auto opening = openNodeEditor(args, this, onSave,
                                      NodeEditRequest{child, inputs_.parentNode, noChildren()});
        co_await std::move(opening);
        // Shows the edited child even if the save published nothing this list listens to.
        if (self)
            self->rebuild();
    } catch (...) {
        app::logFailure(QStringLiteral("[child_nodes] edit failed: "), std::current_exception());
    }
}

QCoro::Task<> ChildNodesListView::_handleDelete(ConstNodePtr node) {
    const TransactionPtr given = inputs_.transaction;
    // A pending child is merely a link in the transaction and can be taken out again without
    // asking. A saved child isn't touched: the user is told where to delete it.
    if (given && linksChild(*given, node->id)) {
        const bool removed = given->removeChildLink(node->id);
        // Runs whether or not a link was removed, so the rows match the transaction again; the
        // toast appears just for a real removal.
        refreshSessionStack();
        if (removed)
            app::showThemedToast(this, QStringLiteral("已移除"),
                                 QStringLiteral("子节点「") +
                                     ui::nameInSentence(plainTitle(*node)) +
                                     QStringLiteral("」已从待保存列表中移除"));
        co_return;
    }
    auto showing = app::showAppDialog(this, [](QWidget *window) {
        auto *dialog =
            new ui::Dialog(window, QStringLiteral("无法删除"),
                           ui::plainLabel(QStringLiteral("已保存的子节点需要在思维导图中删除")));
        dialog->addAction(QStringLiteral("确定"), ui::ButtonVariant::primary);
        return dialog;
    });
    co_await std::move(showing);
}

void ChildNodesListView::_insertNodeEmbed(const ConstNodePtr &node,
                                          rich_text::CaretPlacement caret) {
    if (!inputs_.controller || !node)
        return;
    rich_text::Controller &controller = *inputs_.controller;
    // Index of the final line break, the last place where an insertion is allowed. A text "abc"
    // with its break has length 4, so last is 3; an empty document has just the break and gives 0.
    const qsizetype last = std::max<qsizetype>(0, controller.length() - 1);
    const rich_text::TextSelection selection = controller.selection();
    // Without a selection (an editor not yet focused) the reference goes before the final line
    // break.
    qsizetype start = last;
    qsizetype length = 0;
    if (selection.isValid()) {
        // Keeps the replaced range in front of the final line break. With length 6, last is 5; a
        // selection from 2 to 10 becomes start 2 and length min(8, 3) = 3, so the break survives.
        start = std::clamp<qsizetype>(selection.start(), 0, last);
        length = std::clamp<qsizetype>(selection.end() - selection.start(), 0, last - start);
    }
    // A valid selection is replaced by the reference. It is marked as the user's change, so it
    // counts as an edit by the author and not as a silent one.
    rich_text::insertBlockEmbed(controller, start, length,
                                node_content::NodesBlockEmbed::fromNode(*node), caret,
                                rich_text::ChangeOrigin::user);
    // Moves the keyboard into the text when the caret was asked to follow the reference, as it is
    // for newly added children.
    if (caret == rich_text::CaretPlacement::afterEmbed)
        rich_text::focusEditorOf(&controller);
}

// ---- adding

node_editing::ContentInitArgsPtr ChildNodesListView::childArgs(ConstNodePtr node,
                                                               int problemIndex) const {
    // Spectrum and content source carry over from the page, while the index comes from the list's
    // own inputs. Without page arguments those two keep their defaults.
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    if (inputs_.args) {
        args->spectrumId = inputs_.args->spectrumId;
        args->contentSource = inputs_.args->contentSource;
    }
    args->node = std::move(node);
    args->index = inputs_.index;
    args->initialProblemIndex = problemIndex;
    return args;
}

int ChildNodesListView::_nextChildIndex() const {
    // With no transaction or parent there are no pending links to count, so 3 saved children
    // simply give 4.
    if (!inputs_.transaction || !inputs_.parentNode)
        return int(inputs_.children.size()) + 1;
    return detail::_nextChildIndex(int(inputs_.children.size()), *inputs_.transaction,
                                   inputs_.parentNode->id);
}

QCoro::Task<> ChildNodesListView::_showAddChildOptions() {
    QPointer<ChildNodesListView> self(this);
    // Read once before the sheet opens. It decides whether the paste-board choice is enabled and
    // which hint it shows; a missing container counts as an empty board.
    bool boardHasNodes = false;
    if (const auto found = container()) {
        try {
            boardHasNodes = !found->read(authoring::pasteBoardNodesProvider).isEmpty();
        } catch (...) {
            // No loaded editing session: nothing to pick from.
            boardHasNodes = false;
        }
    }
    auto showing = app::showAppSheet(
        [boardHasNodes] {
            auto *panel = new QWidget;
            panel->setObjectName(QStringLiteral("addChildOptions"));
            auto *column = new QVBoxLayout(panel);
            column->setContentsMargins(12, 12, 12, 12);
            column->setSpacing(4);
            struct Option {
                QString title;
                ui::IconKind icon;
                AddChoice choice;
            };
            const Option options[] = {
                {QStringLiteral("新增题型节点"), ui::IconKind::edit, addProblem},
                {QStringLiteral("新增精讲节点"), ui::IconKind::note, addSection},
                {QStringLiteral("从暂存库获取"), ui::IconKind::paste, pickFromBoard},
            };
            for (const Option &option : options) {
                const bool board = option.choice == pickFromBoard;
                auto *tile = new ui::Tile(
                    option.title,
                    board && !boardHasNodes ? QStringLiteral("暂存库暂无节点") : QString(), panel);
                tile->setLeadingIcon(option.icon);
                tile->setTrailingIcon(ui::IconKind::chevronRight);
                // Just the paste-board choice can be disabled; the two choices for new nodes don't
                // depend on the board.
                tile->setEnabled(!board || boardHasNodes);
                QObject::connect(tile, &QAbstractButton::clicked, tile,
                                 [tile, choice = option.choice] {
                                     // The panel is built before it knows its sheet, so the sheet
                                     // is looked up from the tile when it is clicked. The value
                                     // given to done() is what the waiting coroutine receives.
                                     if (auto *sheet = ui::Overlay::enclosing(tile))
                                         sheet->done(int(choice));
                                 });
                column->addWidget(tile);
            }
            return panel;
        },
        this, ui::SheetSide::bottom);
    const QVariant choice = co_await std::move(showing);
    // A dismissed sheet gives an invalid value. The guarded pointer is tested first because the
    // last test already calls into the list.
    if (!self || !choice.isValid() || !self->isMounted())
        co_return;
    switch (choice.toInt()) {
    case addProblem:
        co_await self->_handleAddProblemChild();
        break;
    case addSection:
        co_await self->_handleAddSectionChild();
        break;
    case pickFromBoard:
        co_await self->_handlePickFromPasteBoard();
        break;
    default:
        break;
    }
}

QCoro::Task<> ChildNodesListView::_handleAddProblemChild() {
    // No node: a new, empty problem node.
    auto opening = _openChildEditor(childArgs(nullptr, 0));
    co_await std::move(opening);
}

QCoro::Task<> ChildNodesListView::_handleAddSectionChild() {
    auto node = std::make_shared<protocol::ServerNode>();
    // A section gets its id here, before its editor opens, whereas the problem case passes no node
    // at all.
    node->id = QUuid::createUuid();
    node->kind = protocol::ServerNodeKind::section;
    node->title = QString();
    // A list with a single insert of a line break, which is how an empty document is stored: the
    // text has to end with a break.
    node->introBody = QStringLiteral("[{\"insert\":\"\\n\"}]");
    auto opening = _openChildEditor(childArgs(node, 0));
    co_await std::move(opening);
}

QCoro::Task<> ChildNodesListView::_openChildEditor(node_editing::ContentInitArgsPtr args) {
    QPointer<ChildNodesListView> self(this);
    try {
        // Counted now: other children may be linked while the editor is open.
        const int position = _nextChildIndex();
        // Stays with the transaction that was current at the start, even if the inputs change
        // while the editor is open.
        const TransactionPtr given = inputs_.transaction;
        if (!given)
            throw state::StateError("The child list has no transaction");
        const auto child = std::make_shared<node_editing::NodeEditTransaction>(noChildren(), given);
        // A shared slot between the save callback, which fills it, and this coroutine, which reads
        // it after the editor has closed. It is shared because either side may outlast the other.
        auto remembered = std::make_shared<ConstNodePtr>();
        // Works without the list: the link is written even when the list has been deleted while
        // the editor was open.
        const NodeSaveCallback onSave = [remembered, given, parent = inputs_.parentNode,
                                         position](std::shared_ptr<protocol::ServerNode> saved,
                                                   TransactionPtr childTransaction) {
            return linkNewChild(remembered, given, parent, position, std::move(saved),
                                std::move(childTransaction));
        };
        auto opening = openNodeEditor(std::move(args), this, onSave,
                                      NodeEditRequest{child, inputs_.parentNode, noChildren()});
        co_await std::move(opening);
        // An empty slot means that the editor closed without saving, so nothing is inserted. If
        // the list has gone after a save, the link stays in the transaction but no reference
        // enters the text.
        if (!self || !self->isMounted() || !*remembered)
            co_return;
        self->_insertNodeEmbed(*remembered, rich_text::CaretPlacement::afterEmbed);
        self->refreshSessionStack();
    } catch (...) {
        app::logFailure(QStringLiteral("[child_nodes] new child failed: "),
                        std::current_exception());
    }
}

QCoro::Task<> ChildNodesListView::_handlePickFromPasteBoard() {
    QPointer<ChildNodesListView> self(this);
    QList<ConstNodePtr> nodes;
    // Read again rather than taken from the sheet, since this list of nodes is what the chosen
    // index refers to.
    if (const auto found = container()) {
        try {
            nodes = found->read(authoring::pasteBoardNodesProvider);
        } catch (...) {
            nodes.clear();
        }
    }
    if (nodes.isEmpty()) {
        app::showThemedToast(this, QStringLiteral("暂存库为空"),
                             QStringLiteral("请先在思维导图页添加节点到暂存库"));
        co_return;
    }
    // The dialog gets its own copy of the nodes. Rows and result use the same list, so an index
    // stays right even if the board changes while the dialog is open.
    auto showing = app::showAppDialog(this, [nodes](QWidget *window) {
        auto *body = new QWidget;
        body->setObjectName(QStringLiteral("pasteBoardPicker"));
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto *dialog = new ui::Dialog(window, QStringLiteral("暂存库"), body);
        for (int index = 0; index < nodes.size(); ++index) {
            auto *row = new BoardNodeRow(nodes[index], body);
            // The row's number is the dialog's result: a press on the third row returns 2.
            QObject::connect(row, &QAbstractButton::clicked, dialog,
                             [dialog, index] { dialog->done(index); });
            column->addWidget(row);
        }
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline);
        return dialog;
    });
    const QVariant chosen = co_await std::move(showing);
    if (!self || !chosen.isValid())
        co_return;
    const int index = chosen.toInt();
    // The index has to lie within the copied list, and the transaction is looked up now, after the
    // wait, because the inputs may have changed.
    if (index < 0 || index >= nodes.size() || !self->inputs_.transaction)
        co_return;
    // The node exists already, so no editor opens and the link is written directly. Its position
    // is worked out before the link is added: 2 saved children and 1 pending give 4.
    self->inputs_.transaction->addChildLink(self->inputs_.parentNode, nodes[index],
                                            self->_nextChildIndex());
    self->_insertNodeEmbed(nodes[index], rich_text::CaretPlacement::afterEmbed);
    // Comes last, so that the rebuilt rows include the new link.
    self->refreshSessionStack();
}

}  // namespace node_editor
