/*
 * Runs the work behind a tile press and supplies what that work needs: a snapshot of the editing
 * session, a page to host the node editor, and a toast when something fails. A press enters
 * through runTileAction, whose wrapper turns an exception into a log line and a toast.
 * openNodeEditorFrom hides the window's visible overlays, awaits the editor, shows them again and
 * only then passes a failure on, so a caller running under runTileAction still gets its error
 * reported.
 */
#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"

#include "lib/router/page_stack.h"
#include "lib/ui/overlays.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_text.h"

#include <QWidget>

namespace mindmap_editor {
namespace {

// The owner is held weakly because it can be deleted while the work is awaited. The failure is
// logged before that is tested, so it leaves a trace either way.
QCoro::Task<> logged(QPointer<QWidget> owner, QString tag, QCoro::Task<> work) {
    std::exception_ptr failure;
    try {
        co_await std::move(work);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    app::logFailure(QStringLiteral("[%1] ").arg(tag), failure);
    if (!owner)
        co_return;
    // A StateError in here costs only the toast, since the failure is already in the log.
    try {
        showTileToast(*state::Container::of(owner), owner, QStringLiteral("操作失败"),
                      app::errorText(failure));
    } catch (const state::StateError &) {
    }
}

}  // namespace

void runTileAction(QWidget *owner, const char *tag, QCoro::Task<> work) {
    auto task = logged(owner, QString::fromLatin1(tag), std::move(work));
    QCoro::connect(std::move(task), owner, [] {});
}

// The pointer leads into the provider's value, so do not keep it across an await; loadedSessionOf
// makes a copy for that.
const authoring::EditMindmapState *loadedMindmapState(state::Container &container) {
    const auto &value = container.read(authoring::editMindmapProvider);
    return value.hasData() && value.value() ? &*value.value() : nullptr;
}

std::optional<LoadedSession> loadedSessionOf(QWidget *view) {
    std::shared_ptr<state::Container> container = state::Container::of(view);
    const auto *state = loadedMindmapState(*container);
    if (!state)
        return std::nullopt;
    // The shared copy lets index() return a pointer that owns the whole state. The id falls back
    // to 0 when there is no spectrum or it has no id.
    auto copy = std::make_shared<const authoring::EditMindmapState>(*state);
    const auto spectrum = copy->spectrum();
    const std::int64_t spectrumId = spectrum ? spectrum->id.value_or(0) : 0;
    return LoadedSession{std::move(container), std::move(copy), spectrumId};
}

QWidget *pageUnderSheets(QWidget *context) {
    if (!context || router::PageStack::routerOf(context))
        return context;
    // The first stack in the window that has a top page wins.
    for (auto *stack : context->window()->findChildren<router::PageStack *>())
        if (QWidget *page = stack->topPage())
            return page;
    return context;
}

QCoro::Task<> openNodeEditorFrom(QWidget *context, std::shared_ptr<state::Container> container,
                                 node_editing::ContentInitArgsPtr args,
                                 node_content::NodeSaveCallback onSave,
                                 std::optional<node_content::NodeEditRequest> request) {
    const node_content::OpenNodeEditor open = container->read(node_content::openNodeEditorProvider);
    QPointer<QWidget> host = pageUnderSheets(context);
    QList<QPointer<ui::Overlay>> aside;
    // Overlays that are already hidden are not recorded, so a nested call cannot bring back what
    // an outer one put aside.
    for (ui::Overlay *overlay : ui::Overlay::openOverlays(context))
        if (overlay->isVisible()) {
            aside.append(overlay);
            overlay->hide();
        }
    const auto restore = [&aside] {
        for (const auto &overlay : aside)
            if (overlay && !overlay->isFinished()) {
                overlay->show();
                overlay->raise();
            }
    };
    std::exception_ptr failure;
    try {
        auto task = open(std::move(args), host, std::move(onSave), std::move(request));
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    // Comes before the rethrow, so that the sheets also return when the editor fails.
    restore();
    if (failure)
        std::rethrow_exception(failure);
}

QList<authoring::FlowPtr> flowDraftsOf(const node_editing::NodeEditTransaction &transaction) {
    QList<authoring::FlowPtr> drafts;
    for (const auto &flow : transaction.solutionFlowDrafts())
        drafts.push_back(flow);
    return drafts;
}

void showTileToast(state::Container &container, QWidget *context, const QString &title,
                   const std::optional<QString> &description) {
    const auto toast = container.read(authoring::editMindmapToastPresenterProvider);
    if (toast)
        toast(context, title, description);
}

}  // namespace mindmap_editor
