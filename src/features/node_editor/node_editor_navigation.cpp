/*
 * Builds the node editor's page and runs it as a route that can be awaited. openNodeEditor finds
 * the router and state container from the asking view, pushes a builder that makes the overlay
 * host and then the scaffold with the host's scope, and suspends until the route completes. The
 * scaffold puts a header and a scroll area around the page, and its back button asks the page
 * about unsaved changes.
 */
#include "features/node_editor/node_editor_navigation.h"

#include "features/node_editor/overlay/node_edit_scroll_area.h"
#include "features/node_editor/overlay/node_editor_overlay_host.h"
#include "lib/async/completion.h"
#include "lib/router/page_stack.h"
#include "lib/state/state.h"
#include "lib/ui/layout.h"
#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/general/general.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace node_editor {

NodeEditPageHeading nodeEditPageHeading(const node_editing::ContentInitArgs &args,
                                        const std::optional<NodeEditRequest> &request) {
    if (args.node && args.node->kind == protocol::ServerNodeKind::section)
        return {QStringLiteral("编辑精讲"), QStringLiteral("返回将丢失精讲节点的修改，是否确定？")};
    if (request && request->parentNode)
        return {QStringLiteral("编辑子节点"), QStringLiteral("返回将丢失子节点的修改，是否确定？")};
    return {QStringLiteral("编辑题型"), QStringLiteral("返回将丢失题型节点的修改，是否确定？")};
}

bool shouldEnableNodeEditorOverlay(QWidget *) {
    return true;
}

NodeEditPageScaffold::NodeEditPageScaffold(node_editing::ContentInitArgsPtr args,
                                           NodeSaveCallback onSave,
                                           std::optional<NodeEditRequest> request,
                                           std::shared_ptr<state::Container> container,
                                           QWidget *parent)
    : QWidget(parent) {
    // Worked out while args and request are still whole: both are moved into the page's options
    // further down. args must not be null here.
    const NodeEditPageHeading heading = nodeEditPageHeading(*args, request);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *scaffold = new ui::Scaffold(this);
    column->addWidget(scaffold);

    header_ = new ui::Header(heading.title);
    app::FBackButton::Options back;
    // The text is captured by value because heading ends with the constructor, while the button
    // asks later.
    back.confirmContentBuilder = [text = heading.backConfirmation]() -> QWidget * {
        auto *label = ui::plainLabel(text);
        label->setWordWrap(true);
        return label;
    };
    // Asks only when leaving would lose a change.
    back.confirmPredicate = [self = QPointer<NodeEditPageScaffold>(this)]() -> std::optional<bool> {
        // A scaffold or page that is gone counts as unsaved, so the question is asked; the
        // QPointer keeps the callback from touching a deleted scaffold.
        return !self || !self->page_ || self->page_->hasUnsavedChanges();
    };
    backButton_ = new app::FBackButton(back);
    header_->addLeading(backButton_);
    scaffold->setHeader(header_);

    scrollArea_ = new NodeEditScrollArea();
    scrollArea_->setObjectName(QStringLiteral("nodeEditScroll"));
    scrollArea_->setWidgetResizable(true);
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->viewport()->setAutoFillBackground(false);
    scaffold->setBody(scrollArea_);

    NodeEditPage::Options options;
    options.args = std::move(args);
    options.onSave = std::move(onSave);
    options.request = std::move(request);
    options.embedded = false;
    options.popAfterSave = true;
    // The page is told of the scroll area that will hold it, so the area has to exist before the
    // options are filled.
    options.scrollView = scrollArea_;
    options.container = std::move(container);
    options.active = true;
    page_ = new NodeEditPage(std::move(options));
    page_->setAutoFillBackground(false);
    scrollArea_->setWidget(page_);
}

QCoro::Task<> openNodeEditor(node_editing::ContentInitArgsPtr args, QWidget *context,
                             NodeSaveCallback onSave, std::optional<NodeEditRequest> request) {
    router::Router *router = router::PageStack::routerOf(context);
    // Thrown inside the coroutine, so the error reaches the caller when it awaits the task, and no
    // page has been pushed by then.
    if (!router)
        throw state::StateError("openNodeEditor needs a view inside a page stack");
    std::shared_ptr<state::Container> container = state::Container::of(context);
    const bool overlay = shouldEnableNodeEditorOverlay(context);
    // The closure owns what it needs and passes on copies, so building the page never reads
    // context.
    const auto completion = router->pushPage(
        QStringLiteral("nodeEditor"),
        [args = std::move(args), onSave = std::move(onSave), request = std::move(request),
         container = std::move(container), overlay]() -> QWidget * {
            // The page reads the host's bridge as it is built: the host and its scope first.
            auto *host =
                new NodeEditorOverlayHost(nullptr, {.enabled = overlay, .container = container});
            host->setChild(new NodeEditPageScaffold(args, onSave, request, host->scope()));
            return host;
        });
    // Nothing after this line uses context, which may be gone by the time the page leaves.
    co_await completion->wait();
}

}  // namespace node_editor
