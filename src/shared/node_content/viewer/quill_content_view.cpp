/*
 * Turns stored Delta JSON text into a read-only editor inside a widget. The text is parsed,
 * reduced to its operation list, checked and wrapped in a controller; the editor and its embed
 * builders are then set up on that controller. A new text replaces both, while a move to another
 * state container replaces only the editor. The editor works on a raw pointer to the controller,
 * so teardown and reload delete the region first and the controller after it.
 */
#include "shared/node_content/viewer/quill_content_view.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/json_text.h"
#include "lib/state/state.h"
#include "protocol/values/errors.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/rich_content/quill_editor_wiring.h"

#include <QEvent>
#include <QTextEdit>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace node_content {

namespace detail {

delta::Json extractQuillOpsJson(const delta::Json &decoded) {
    if (decoded.is_array())
        return decoded;
    if (decoded.is_object()) {
        const auto ops = decoded.find("ops");
        if (ops != decoded.end() && ops->is_array())
            return *ops;
    }
    // An object whose "ops" is missing or no list, such as {"ops": 5}, ends here too.
    throw protocol::FormatError("Unsupported delta json");
}

std::unique_ptr<rich_text::Controller> buildReadonlyControllerFromDeltaJson(const QString &text) {
    const std::optional<delta::Json> decoded = rich_text::parseJson(text);
    if (!decoded)
        return nullptr;
    try {
        const delta::Json ops = extractQuillOpsJson(*decoded);
        const delta::Delta document = delta::Delta::fromJson(ops, delta::Delta::Shapes::listOnly);
        if (document.empty() || !document.isDocument())
            return nullptr;
        auto controller = std::make_unique<rich_text::Controller>(document);
        controller->setReadOnly(true);
        return controller;
    } catch (const std::exception &) {
        // Unreadable content shows nothing; it is the author's to mend, not the reader's.
        return nullptr;
    }
}

QWidget *buildReadonlyRegion(rich_text::Controller *controller,
                             rich_text::EmbedBuilders embedBuilders,
                             std::shared_ptr<const rich_text::EmbedBuilder> unknownEmbedBuilder,
                             rich_text::Editor *&editor, QWidget *parent) {
    editor = makePreviewEditor(controller, std::move(embedBuilders), nullptr,
                               std::move(unknownEmbedBuilder));
    // A text document has a margin of its own by default, which would indent the content against
    // whatever stands around the view.
    editor->textEdit()->document()->setDocumentMargin(0);
    // These flags replace the whole set, so text can be selected and copied but not typed into.
    editor->textEdit()->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                                Qt::TextSelectableByKeyboard);
    return new rich_content::QuillContextMenuRegion(editor, parent);
}

}  // namespace detail

namespace {

// None for a view outside any scope yet (made before it was placed).
std::shared_ptr<state::Container> containerAround(const QWidget *view) {
    try {
        return state::Container::of(view);
    } catch (const std::exception &) {
        return nullptr;
    }
}

}  // namespace

QuillContentView::QuillContentView(const QString &deltaJson, NodeTapHandler onNodeTap,
                                   QWidget *parent)
    : QWidget(parent)
    , onNodeTap_(std::move(onNodeTap)) {
    // Must exist before load(), which reaches it through layout() to place the region.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    deltaJson_ = deltaJson;
    load();
}

QuillContentView::~QuillContentView() {
    // The editor goes before the controller it shows.
    delete region_.data();
    dropController();
}

void QuillContentView::setDeltaJson(const QString &deltaJson) {
    // The raw texts are compared, so the same document written with other spacing still reloads.
    if (deltaJson == deltaJson_)
        return;
    deltaJson_ = deltaJson;
    load();
}

void QuillContentView::load() {
    // A QPointer turns null once its widget is gone, so this does nothing on the first load or
    // after a text that could not be read.
    delete region_.data();
    dropController();
    controller_ = detail::buildReadonlyControllerFromDeltaJson(deltaJson_);
    if (!controller_) {
        // Nothing to show takes no room.
        setFixedSize(0, 0);
        return;
    }
    // setFixedSize(0, 0) set both limits; without lifting them a good text after a bad one would
    // stay invisible.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    rebuildEditor();
}

void QuillContentView::rebuildEditor() {
    if (!controller_)
        return;
    // Already gone when load() calls; when event() calls, only the old editor goes, and the
    // controller with its document carries over to the new one.
    delete region_.data();
    const std::shared_ptr<state::Container> container = containerAround(this);
    // Kept weakly for the comparison in event(), so the view does not hold the container alive.
    builtWith_ = container;
    rich_text::Editor *editor = nullptr;
    region_ = detail::buildReadonlyRegion(controller_.get(),
                                          buildViewerEmbedBuilders(container, onNodeTap_),
                                          rich_content::mathUnknownEmbedBuilder(), editor, this);
    editor_ = editor;
    layout()->addWidget(region_);
}

rich_text::Editor *QuillContentView::editor() const {
    return editor_.data();
}

// Does nothing without a controller, so load() and the destructor call it unconditionally. The
// region must be deleted before this.
void QuillContentView::dropController() {
    if (controller_)
        controller_->dispose();
    controller_.reset();
}

// Qt sends ParentChange after the parent has changed, so the lookup sees the new place. A move
// within the same container compares equal and keeps the editor; without a controller there is
// nothing to rebuild.
bool QuillContentView::event(QEvent *event) {
    // Made before it had a parent, the editor's to-do marks knew no signed-in user: now they
    // can.
    if (event->type() == QEvent::ParentChange && controller_ &&
        containerAround(this) != builtWith_.lock())
        rebuildEditor();
    return QWidget::event(event);
}

}  // namespace node_content
