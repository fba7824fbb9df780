/*
 * Shows the open to-do marks as rows and carries a click through to the mark's node. The body
 * watches the session and the type catalogue, and each rebuild collects the marks anew and
 * replaces what the column held. A click first sets or clears the pending focus, then closes the
 * dialog, and only then starts a detached task that selects the node in the right pane or opens
 * the node editor. That task holds the container and its own copy of the item, so it does not
 * depend on the row or the body that started it.
 */
#include "features/mindmap_editor/widgets/todo/todo_list_dialog.h"

#include "features/mindmap_editor/mindmap_commands.h"
#include "features/mindmap_editor/widgets/detached_task.h"
#include "features/mindmap_editor/widgets/todo/todo_list_items.h"
#include "lib/rich_text/title_delta.h"
#include "lib/state_widgets/consumer.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/progress.h"
#include "lib/ui/theme.h"
#include "lib/ui/tile.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/pending_todo_focus.h"
#include "services/workspace/platform_utils.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/rich_content/embeds/todo/author_todo_types.h"
#include "widgets/shared/app_dialogs.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace mindmap_editor {

namespace {

using detail::_TodoListItem;
using detail::_TodoSourceKind;

// Null both while the provider has no data and while its data is empty. The pointer leads into the
// provider's own value, so it is for use at once and not for keeping.
const authoring::EditMindmapState *loadedState(state::Container &container) {
    const auto &value = container.read(authoring::editMindmapProvider);
    return value.hasData() && value.value() ? &*value.value() : nullptr;
}

// Leads to the item's node once the list has closed: through the session's providers, and the
// context only for the window's width and as the node editor's parent.
QCoro::Task<> openTodoItem(std::shared_ptr<state::Container> container, QPointer<QWidget> context,
                           _TodoListItem item) {
    const authoring::EditMindmapState *state = loadedState(*container);
    // The view is held by a guarded pointer that turns null when it is destroyed. Without a
    // session or a view the click ends here.
    if (!state || !context)
        co_return;
    if (tools::shouldUseSplitLayoutByInput(context->window()->width())) {
        // Only the single layout is changed, since it has to become dual for the right pane to
        // show; another layout stays as it is.
        if (container->read(tools::workspaceLayoutProvider).layout ==
            tools::WorkspaceLayout::single)
            container->notifier(tools::workspaceLayoutProvider)
                .setLayout(tools::WorkspaceLayout::dual);
        // The selection takes the parent along with the node; it is null for a root.
        const authoring::ConstNodePtr parent = detail::_resolveParentNode(*state, *item.node);
        container->notifier(tools::workspaceSelectedNodeProvider).set(item.node, parent);
        container->notifier(tools::workspaceRightPaneModeProvider).setEdit();
        co_return;
    }
    NodeEditorOpening opening;
    // 0 stands for a session without a spectrum or a spectrum without an id.
    opening.spectrumId = state->spectrum() ? state->spectrum()->id.value_or(0) : 0;
    opening.node = item.node;
    // Section marks carry no problem index, so they open at 0.
    opening.initialProblemIndex = item.problemIndex.value_or(0);
    opening.loadProblems = true;
    // Runs long after the list has gone: the session's own service applies the node.
    opening.onSaved = [container](authoring::ConstNodePtr node,
                                  const QList<authoring::ChildLinkInfo> &childLinks,
                                  const QList<authoring::FlowPtr> &flowDrafts) {
        const auto service = container->read(authoring::mindmapSaveServiceProvider);
        // Captures nothing and takes all it needs by value: a coroutine copies its parameters into
        // its frame, while captures would stay in the lambda object, which is gone once this
        // callback returns, possibly with the save still suspended.
        auto save = [](std::shared_ptr<authoring::MindmapSaveService> kept,
                       authoring::ConstNodePtr saved, QList<authoring::ChildLinkInfo> links,
                       QList<authoring::FlowPtr> drafts) -> QCoro::Task<> {
            auto step =
                kept->saveNodeImmediately(std::move(saved), std::move(links), std::move(drafts));
            co_await std::move(step);
        };
        runDetached(save(service, std::move(node), childLinks, flowDrafts));
    };
    const NodeEditorOpener open = container->read(openNodeEditorProvider);
    auto opened = open(context, container, std::move(opening));
    co_await std::move(opened);
}

// The list's body: a spinner until the session is loaded, then the rows, rebuilt whenever the
// session or the type catalogue changes.
class TodoListBody : public QWidget {
public:
    // Made with its parent: the rows read the provider scope of the window it sits in.
    TodoListBody(QPointer<QWidget> context, ui::Dialog *dialog, QWidget *parent)
        : QWidget(parent)
        , context_(std::move(context))
        , dialog_(dialog)
        , consumer_(this, [this] { rebuild(); }) {
        setObjectName(QStringLiteral("TodoListBody"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        // No provider is watched before this call: rebuild fills the column and also makes the
        // watches that bring it back later.
        rebuild();
    }

private:
    // The column holds one widget at a time, and the scroll area takes its rows along when it
    // goes. Widgets are deleted later, so that one still delivering a signal outlives its handler;
    // a layout item belongs to the caller once taken and is deleted here.
    void clear() {
        while (QLayoutItem *item = layout()->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
    }

    void rebuild() {
        clear();
        auto *column = static_cast<QVBoxLayout *>(layout());
        // Both watches come before the early returns, so the catalogue is followed even while the
        // spinner or the empty text is shown.
        const auto &session = consumer_.watch(authoring::editMindmapProvider);
        const rich_content::AuthorTodoTypes types = rich_content::authorTodoTypesOf(
            consumer_.watch(rich_content::authorTodoTypeCatalogProvider));
        if (!session.hasData() || !session.value()) {
            column->addWidget(new ui::CircularProgress(), 1, Qt::AlignCenter);
            return;
        }
        items_ = detail::_collectTodoItems(*session.value());
        if (items_.empty()) {
            auto *empty = ui::plainLabel(QStringLiteral("暂无待办事项"));
            empty->setObjectName(QStringLiteral("TodoListEmpty"));
            column->addWidget(empty, 1, Qt::AlignCenter);
            return;
        }
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *rows = new QWidget;
        auto *list = new QVBoxLayout(rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(2);
        for (std::size_t i = 0; i < items_.size(); ++i)
            list->addWidget(rowFor(items_[i], types));
        // The stretch takes the spare height, so a few rows stay together at the top.
        list->addStretch(1);
        scroll->setWidget(rows);
        column->addWidget(scroll);
    }

    // For example, a mark without text in the second problem (index 1) of a node titled X reads
    // "未命名待办", and below it the type's name, "题目 2" and X, joined by dots.
    ui::Tile *rowFor(const _TodoListItem &item, const rich_content::AuthorTodoTypes &types) {
        const rich_content::AuthorTodoTypeOption &type =
            rich_content::resolveAuthorTodoTypeById(types, item.entry.data.typeId);
        const QString content = item.entry.data.content;
        const QString title = rich_text::titleDeltaToPlainText(item.node->title);
        auto *row = new ui::Tile(content.isEmpty() ? QStringLiteral("未命名待办") : content,
                                 type.name + QStringLiteral(" · ") + item.sourceLabel +
                                     QStringLiteral(" · ") + title);
        row->setObjectName(QStringLiteral("TodoListRow"));
        row->setLeadingIcon(rich_content::iconDataForTodoTypeKey(type.iconKey));
        row->setLeadingIconColor(rich_content::colorForTodoTypeHex(type.colorHex));
        // The item is captured by copy, because the next rebuild replaces items_ and a reference
        // into it would dangle.
        QObject::connect(row, &QAbstractButton::clicked, this, [this, item] { press(item); });
        return row;
    }

    void press(const _TodoListItem &item) {
        // Shared ownership keeps the providers alive for the task after the body and its consumer
        // are gone.
        std::shared_ptr<state::Container> container = consumer_.container().shared_from_this();
        auto &focus = container->notifier(node_editing::pendingTodoFocusProvider);
        // Only marks in a section body or a problem statement ask for the caret. For a mark in a
        // solution flow the request is cleared, so that one left from an earlier click does not
        // act on this node.
        if (item.kind == _TodoSourceKind::sectionBody ||
            item.kind == _TodoSourceKind::problemContent)
            focus.set({item.node->id, item.entry.data.id, item.problemContentId});
        else
            focus.clear();
        if (dialog_)
            dialog_->done();
        runDetached(openTodoItem(std::move(container), context_, item));
    }

    QPointer<QWidget> context_;
    QPointer<ui::Dialog> dialog_;
    state::Consumer consumer_;
    std::vector<_TodoListItem> items_;
};

}  // namespace

// The dialog is wider than its body by one xxl on each side, so the 720 of the body stay free for
// the rows.
TodoListDialog::TodoListDialog(QWidget *window, QPointer<QWidget> context)
    : FixedWidthDialog(window, QStringLiteral("待办事项"), new QWidget,
                       bodyWidth + 2 * ui::space::xxl) {
    setObjectName(QStringLiteral("TodoListDialog"));
    // The size is fixed, so the dialog keeps its shape as spinner, empty text and list replace
    // each other; longer lists scroll inside.
    body()->setFixedSize(bodyWidth, bodyHeight);
    auto *column = new QVBoxLayout(body());
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new TodoListBody(std::move(context), this, body()));
    addAction(QStringLiteral("关闭"), ui::ButtonVariant::outline);
}

QCoro::Task<> showTodoListDialog(QWidget *context) {
    QPointer<QWidget> kept = context;
    // The builder holds a guarded pointer, so a view destroyed in the meantime reaches the dialog
    // as null and not as a dangling address.
    const app::DialogBuilder build = [kept](QWidget *window) -> ui::Overlay * {
        return new TodoListDialog(window, kept);
    };
    auto shown = app::showAppDialog(context, build);
    co_await std::move(shown);
}

}  // namespace mindmap_editor
