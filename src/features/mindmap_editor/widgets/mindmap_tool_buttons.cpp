/*
 * Follows the session's edit state with three buttons and opens the sheet that adds a root node.
 * Each button has a queued consumer that calls its refresh: undo filters the changes itself, while
 * redo and add-root watch the whole state. Undo and redo clicks go through runCommandFor, which
 * starts a registry command without waiting for its end. The add-root click reads the state again
 * and starts the sheet, whose callbacks write back through the session's notifier.
 */
#include "features/mindmap_editor/widgets/mindmap_tool_buttons.h"

#include "features/mindmap_editor/mindmap_commands.h"
#include "lib/ui/buttons.h"
#include "lib/ui/progress.h"
#include "services/core/errors/error_text.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "widgets/commands/command_registry.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/shown_body.h"

#include <QHBoxLayout>

namespace mindmap_editor {

namespace {

// The parameters are taken by value because the caller can return at the first suspension; the
// copies in the coroutine's frame last until the command ends.
QCoro::Task<> runLogged(QString id, commands::CommandContext ctx) {
    try {
        co_await commands::executeCommand(id, ctx);
    } catch (...) {
        app::logFailure(QStringLiteral("[mindmap] ") + id + QStringLiteral(" failed: "),
                        std::current_exception());
    }
}

}  // namespace

void runCommandFor(QWidget *view, const QString &id) {
    commands::CommandContext ctx{state::Container::of(view), view};
    // view is the context of the empty callback, which is dropped if the view dies first; the
    // command itself runs on.
    QCoro::connect(runLogged(id, std::move(ctx)), view, [] {});
}

QCoro::Task<> showAddRootNodeSheet(QWidget *context, const authoring::EditMindmapState &state,
                                   std::shared_ptr<state::Container> ref) {
    // state is a reference and is read only before the co_await, while the caller's object still
    // exists. With three relations that have no parentId, roots is 3 and the sheet offers four
    // positions.
    int roots = 0;
    for (const auto &relation : state.relations())
        if (!relation.parentId)
            ++roots;
    AddConfigure configure;
    configure.positionCount = roots + 1;
    configure.showOrderPicker = true;
    configure.routeName = QStringLiteral("AddRootNodeBottomSheet");
    // The sheet's own callbacks outlive neither the session nor the page; they reach the
    // session through the reference.
    configure.onSave = [ref](ConstNodePtr node, int position) {
        ref->notifier(authoring::editMindmapProvider).addNode(std::move(node), position);
    };
    // Guarded, so that a paste after the widget is gone passes null and not a dangling pointer.
    const QPointer<QWidget> sheetContext = context;
    configure.onPaste = [ref, sheetContext](ConstNodePtr node, int position) {
        ref->notifier(authoring::editMindmapProvider)
            .linkNode(nullptr, std::move(node), sheetContext, position);
    };
    const AddNodeSheetOpener open = ref->read(addNodeSheetOpenerProvider);
    auto opening = open(context, std::move(configure));
    co_await std::move(opening);
}

// ---- UndoButton --------------------------------------------------------------------------

UndoButton::UndoButton(QWidget *parent)
    : QWidget(parent)
    , button_(new ui::IconButton(ui::IconKind::undo, ui::ButtonVariant::ghost, this))
    , consumer_(this, [this] { refresh(); }) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    button_->setAccessibleName(QStringLiteral("撤销"));
    button_->setEnabled(false);
    connect(button_, &QAbstractButton::clicked, this,
            [this] { runCommandFor(this, QStringLiteral("mindmap.undo")); });
    consumer_.start();
}

void UndoButton::refresh() {
    // canUndo_ is empty only on the first run, so the subscription is made once.
    if (!canUndo_) {
        // Only the one flag counts: the other changes of the state leave the button alone.
        consumer_.listen(
            authoring::editMindmapProvider,
            [this](const auto *, const state::AsyncValue<authoring::EditMindmapState> &next) {
                // Without data the answer is no. With canUndo_ already true, an edit that leaves
                // undo possible asks for no refresh.
                const bool can = next.hasData() && next.value()->canUndo();
                if (can != canUndo_)
                    consumer_.request();
            });
    }
    // Read, not watched: a watch would bring a refresh for other changes of the state too and
    // defeat the filter above.
    const auto &value = consumer_.container().read(authoring::editMindmapProvider);
    canUndo_ = value.hasData() && value.value()->canUndo();
    button_->setEnabled(*canUndo_);
}

// ---- RedoButton --------------------------------------------------------------------------

RedoButton::RedoButton(QWidget *parent)
    : QWidget(parent)
    , consumer_(this, [this] { refresh(); }) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    consumer_.start();
}

void RedoButton::refresh() {
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    const auto showContent = [this](Shown kind, QWidget *view) {
        delete content_.data();
        button_ = nullptr;
        content_ = view;
        view->setParent(this);
        layout()->addWidget(content_);
        layout()->setAlignment(content_, Qt::AlignCenter);
        shown_ = kind;
    };
    // True means that an error or loading view stands in for the button, so the code below can
    // count on value.value().
    if (app::showPendingValue(
            value, value.hasData(), shown_, Shown::error, Shown::loading,
            [this] { consumer_.container().invalidate(authoring::editMindmapInitProvider); },
            [&](Shown kind, QWidget *view) {
                if (kind == Shown::loading) {
                    // The loading view handed in gives way to this button's own spinner and is
                    // deleted here, as it never reaches content_.
                    delete view;
                    view = new ui::CircularProgress(16);
                }
                showContent(kind, view);
            }))
        return;
    if (shown_ != Shown::button) {
        auto *button = new ui::IconButton(ui::IconKind::redo, ui::ButtonVariant::ghost);
        button->setAccessibleName(QStringLiteral("重做"));
        connect(button, &QAbstractButton::clicked, this,
                [this] { runCommandFor(this, QStringLiteral("mindmap.redo")); });
        showContent(Shown::button, button);
        // Set after showContent, which clears button_ for whatever it puts in.
        button_ = button;
    }
    button_->setEnabled(value.value()->canRedo());
}

// ---- AddRootNodeButton -------------------------------------------------------------------

AddRootNodeButton::AddRootNodeButton(QWidget *parent)
    : mindmap::AddRootNodeButton(parent)
    , consumer_(this, [this] { refresh(); }) {
    setStatus(Status::loading);
    connect(this, &QAbstractButton::clicked, this, [this] { open(); });
    consumer_.start();
}

void AddRootNodeButton::refresh() {
    const auto &value = consumer_.watch(authoring::editMindmapProvider);
    if (value.hasData())
        setStatus(Status::ready);
    else if (value.hasError())
        setStatus(Status::error, app::errorText(value.error()));
    else
        setStatus(Status::loading);
}

void AddRootNodeButton::open() {
    auto ref = state::Container::of(this);
    const auto &value = ref->read(authoring::editMindmapProvider);
    // The status comes from a queued refresh and can lag behind, so the press tests the state
    // itself.
    if (!value.hasData())
        return;
    QCoro::connect(showAddRootNodeSheet(this, *value.value(), ref), this, [] {});
}

}  // namespace mindmap_editor
