/*
 * Connects a text edit, the mirror that fills it and the controller that owns the document. Text
 * edit events are handed to the editor, whose work reaches the controller; the controller's
 * signals come back here and are applied through the mirror, after which the cursor is set from
 * the controller's selection. The cursor also travels the other way, so the syncing flag marks
 * moves made by the editor itself and keeps them from being reported back. Mouse events are
 * matched against embeds for hovering, pressing, tapping and tooltips. Intents are resolved
 * through actions attached to the surrounding widgets.
 */
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor_internal.h"
#include "lib/ui/plain_label.h"

#include <QContextMenuEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>

namespace rich_text {

using delta::Delta;

namespace {

// Carries a widget's actions as a child object, so they are deleted with the widget. It declares
// no meta-object of its own, so the object name set in the constructor is what identifies it.
class ActionScope : public QObject {
public:
    ActionScope(QWidget *scope, Actions actions)
        : QObject(scope)
        , actions_(std::move(actions)) {
        setObjectName(QStringLiteral("rich_text::ActionScope"));
    }
    const Actions &actions() const { return actions_; }

private:
    Actions actions_;
};

const ActionScope *actionScopeOf(const QWidget *widget) {
    // Looks at direct children alone and returns the first match; the cast is valid because the
    // name is given in ActionScope's constructor.
    for (QObject *child : widget->children())
        if (child->objectName() == QLatin1String("rich_text::ActionScope"))
            return static_cast<const ActionScope *>(child);
    return nullptr;
}

// Every live editor, for the lookup by controller: a handful at a time.
QList<Editor *> &liveRichTextEditors() {
    static QList<Editor *> editors;
    return editors;
}

}  // namespace

Editor::TextEdit::TextEdit(Editor *editor)
    : QTextEdit(editor)
    , editor_(editor) {
    setUndoRedoEnabled(false);
    setAcceptDrops(false);
    // Without tracking, move events arrive only while a button is held, and embeds would get no
    // hover state.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void Editor::TextEdit::keyPressEvent(QKeyEvent *event) {
    editor_->handleKey(event);
}

void Editor::TextEdit::inputMethodEvent(QInputMethodEvent *event) {
    editor_->handleInputMethod(event);
}

// The data handed in is not used: the insertion goes through the editor's own paste, so that the
// text edit does not write into its document itself.
void Editor::TextEdit::insertFromMimeData(const QMimeData *) {
    editor_->pasteLater();
}

bool Editor::TextEdit::canInsertFromMimeData(const QMimeData *) const {
    return !editor_->controller_->isReadOnly();
}

QMimeData *Editor::TextEdit::createMimeDataFromSelection() const {
    auto *mime = new QMimeData;
    mime->setText(editor_->selectedPlainText());
    return mime;
}

void Editor::TextEdit::contextMenuEvent(QContextMenuEvent *event) {
    editor_->showContextMenu(event->globalPos());
}

void Editor::TextEdit::mousePressEvent(QMouseEvent *event) {
    // Remembered until the release, which counts as a tap only on this same node.
    pressedEmbed_ = editor_->d->mirror->embedAtPoint(event->position().toPoint());
    if (EmbedView *view = viewOf(pressedEmbed_)) {
        view->setPressed(true);
        repaint(pressedEmbed_);
    }
    QTextEdit::mousePressEvent(event);
}

void Editor::TextEdit::mouseReleaseEvent(QMouseEvent *event) {
    // Looked up before the base class handles the release, and the pressed node is cleared at
    // once, so the press is over whatever the handlers below do.
    const EmbedNode *node = editor_->d->mirror->embedAtPoint(event->position().toPoint());
    const EmbedNode *pressed = std::exchange(pressedEmbed_, nullptr);
    if (EmbedView *view = viewOf(pressed)) {
        view->setPressed(false);
        repaint(pressed);
    }
    QTextEdit::mouseReleaseEvent(event);
    // A press on one embed released over another, or over text, taps nothing; nor does a button
    // other than the left one.
    if (node && node == pressed && event->button() == Qt::LeftButton)
        editor_->tapEmbed(node, event->position());
}

void Editor::TextEdit::mouseMoveEvent(QMouseEvent *event) {
    QTextEdit::mouseMoveEvent(event);
    hover(editor_->d->mirror->embedAtPoint(event->position().toPoint()));
}

void Editor::TextEdit::leaveEvent(QEvent *event) {
    hover(nullptr);
    QTextEdit::leaveEvent(event);
}

bool Editor::TextEdit::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const EmbedNode *node = editor_->d->mirror->embedAtPoint(help->pos());
        EmbedView *view = node ? editor_->d->mirror->viewOf(node) : nullptr;
        const QString tip = view ? view->toolTip() : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            // An embed's tip may carry outside text of any length (an upload's error).
            QToolTip::showText(help->globalPos(), ui::plainToolTip(tip), viewport());
        // Reports the event as handled even without a tip, so the base class does not show one of
        // its own.
        return true;
    }
    return QTextEdit::viewportEvent(event);
}

void Editor::TextEdit::changeEvent(QEvent *event) {
    QTextEdit::changeEvent(event);
    // Embeds, links and code take their colours from this palette, which is in place by now.
    if (event->type() == QEvent::PaletteChange && editor_->d->mirror)
        editor_->d->mirror->rebuildEmbeds();
}

EmbedView *Editor::TextEdit::viewOf(const EmbedNode *node) const {
    return node ? editor_->d->mirror->viewOf(node) : nullptr;
}

void Editor::TextEdit::repaint(const EmbedNode *node) {
    // Rounds outwards and adds a pixel on each side, so antialiased edges are redrawn too: a span
    // from 10.4 to 20.6 becomes 10 to 21, then 9 to 22.
    viewport()->update(editor_->d->mirror->rectOf(node).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void Editor::TextEdit::hover(const EmbedNode *node) {
    EmbedView *view = viewOf(node);
    // Set before the early return below, because a conversion can start or end while the pointer
    // stays on the same embed. The busy cursor wins over the embed's own.
    viewport()->setCursor(editor_->d->converting > 0 ? Qt::BusyCursor
                          : view                     ? view->cursor()
                                                     : Qt::IBeamCursor);
    if (node == hoveredEmbed_)
        return;
    // The embed hovered before may have been removed meanwhile; its node is still readable but has
    // no view, and is then skipped.
    if (EmbedView *before = viewOf(hoveredEmbed_)) {
        before->setHovered(false);
        repaint(hoveredEmbed_);
    }
    hoveredEmbed_ = node;
    if (view) {
        view->setHovered(true);
        repaint(node);
    }
}

Editor::Editor(Controller *controller, EditorConfig config, QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , config_(std::move(config))
    , d(std::make_unique<Impl>()) {
    liveRichTextEditors().append(this);
    d->edit = new TextEdit(this);
    d->edit->setPlaceholderText(config_.placeholder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->edit);
    setFocusProxy(d->edit);

    d->mirror = new DocumentMirror(d->edit, &config_, controller_);
    // The first fill and cursor placement run before the signals below are connected, so they
    // trigger none of those handlers.
    mirror([&] { d->mirror->reset(controller_->document()); });
    applyReadOnly();
    syncCursor();

    connect(controller_, &Controller::documentChanged, this,
            [this](const Delta &change, const Delta &, ChangeOrigin) {
                // The order matters: matches and selection are offsets into the new document, so
                // the change has to be applied before either is worked out.
                mirror([&] { d->mirror->apply(change); });
                if (!d->searchQuery.isEmpty())
                    findMatches();
                syncCursor();
            });
    connect(controller_, &Controller::selectionMoved, this, [this] { syncCursor(); });
    connect(controller_, &Controller::readOnlyChanged, this, [this] {
        applyReadOnly();
        d->mirror->rebuildEmbeds();
    });
    connect(d->edit, &QTextEdit::cursorPositionChanged, this, [this] { takeCursor(); });
    connect(d->edit, &QTextEdit::selectionChanged, this, [this] { takeCursor(); });
    // A block's layout drops its shaped glyphs once laid out unless asked to keep them, and every
    // repaint shapes the block's text again; keeping them makes a key in a long paragraph cheap.
    connect(d->edit->document(), &QTextDocument::contentsChange, this,
            [document = d->edit->document()](int from, int, int added) {
                // When from + added lies past the end, this block is invalid and never matches;
                // the loop then ends after the document's last block.
                const QTextBlock last = document->findBlock(from + added);
                for (QTextBlock block = document->findBlock(from); block.isValid();
                     block = block.next()) {
                    if (!block.layout()->cacheEnabled())
                        block.layout()->setCacheEnabled(true);
                    if (block == last)
                        break;
                }
            });
    // The document changes only through the mirror. Should a path of the text edit ever change
    // it behind the editor's back, the controller's document is mirrored again.
    connect(d->edit->document(), &QTextDocument::contentsChange, this, [this] {
        // Both counts include the final line end: "Hi" and its line feed make 3 in each. Only
        // lengths are compared, and the mirror's own edits are left out by the flag.
        if (d->syncing || d->edit->document()->characterCount() == controller_->length())
            return;
        std::fputs("[rich_text] the text edit changed its document; mirroring again\n", stderr);
        QPointer<Editor> self(this);
        // Queued, so that the document is not rebuilt from inside its own change signal.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->mirror([&] { self->d->mirror->reset(self->controller_->document()); });
            },
            Qt::QueuedConnection);
    });
}

void Editor::setEmbedBuilders(EmbedBuilders builders) {
    // Every embed picks its builder again; the old builders last until their views are gone.
    const EmbedBuilders previous = std::exchange(config_.embedBuilders, std::move(builders));
    mirror([&] { d->mirror->reset(controller_->document()); });
    // Refilling the document disturbs the text cursor, so it is set from the controller's
    // selection again.
    syncCursor();
}

Editor::~Editor() {
    liveRichTextEditors().removeOne(this);
}

Editor *Editor::showing(const Controller *controller) {
    if (!controller)
        return nullptr;
    Editor *hidden = nullptr;
    for (Editor *editor : liveRichTextEditors()) {
        if (editor->controller_ != controller)
            continue;
        if (editor->isVisible() && editor->isEnabled())
            return editor;
        // Keeps the first editor that is hidden or disabled as a fallback, while the search goes
        // on for a usable one.
        hidden = hidden ? hidden : editor;
    }
    return hidden;
}

bool focusEditorOf(const Controller *controller) {
    Editor *editor = Editor::showing(controller);
    // Checked again because the lookup may have returned its hidden or disabled fallback.
    if (!editor || !editor->isVisible() || !editor->isEnabled())
        return false;
    // The cursor follows the controller's selection already; the keyboard comes with it.
    editor->textEdit()->setFocus(Qt::OtherFocusReason);
    editor->textEdit()->ensureCursorVisible();
    return true;
}

void Editor::changeEvent(QEvent *event) {
    // The palette is the text edit's (TextEdit::changeEvent): this widget hears of a change
    // before its children have taken it.
    QWidget::changeEvent(event);
}

QTextEdit *Editor::textEdit() const {
    return d->edit;
}

const DocumentMirror &Editor::mirror() const {
    return *d->mirror;
}

void Editor::applyReadOnly() {
    const bool readOnly = controller_->isReadOnly();
    d->edit->setReadOnly(readOnly);
    // Read-only text can still be selected and copied from the keyboard.
    d->edit->setTextInteractionFlags(readOnly
                                         ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                         : Qt::TextEditorInteraction);
}

void Editor::syncCursor() {
    const TextSelection selection = controller_->selection();
    QTextCursor cursor = d->edit->textCursor();
    // The last place a cursor can stand, before the final block's end: with "Hello" the count is
    // 6, so an offset of 6 is clamped to 5.
    const qsizetype last = std::max(0, d->edit->document()->characterCount() - 1);
    // An invalid selection removes the highlight but leaves the caret where it is.
    if (!selection.isValid()) {
        if (cursor.hasSelection()) {
            mirror([&] {
                cursor.clearSelection();
                d->edit->setTextCursor(cursor);
            });
        }
        return;
    }
    const int anchor = int(std::min(selection.base, last));
    const int position = int(std::min(selection.extent, last));
    if (cursor.anchor() == anchor && cursor.position() == position)
        return;
    mirror([&] {
        // The first call moves anchor and position together, the second the position alone. This
        // keeps the direction: base 5 and extent 2 give an anchor at 5 with the caret at 2.
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        d->edit->setTextCursor(cursor);
    });
}

void Editor::takeCursor() {
    // Stops the loop in which a cursor set from the controller would be sent back to it, and
    // ignores cursor moves while text is being composed.
    if (d->syncing || d->composing)
        return;
    const QTextCursor cursor = d->edit->textCursor();
    controller_->updateSelection({cursor.anchor(), cursor.position()});
}

// ---- Embeds

void Editor::tapEmbed(const EmbedNode *node, const QPointF &viewportPoint) {
    EmbedView *view = d->mirror->viewOf(node);
    if (!view || !view->isTappable())
        return;
    const QRectF rect = d->mirror->rectOf(node);
    // The view gets the point relative to its own corner: a click at (110, 45) on an embed at
    // (100, 40) arrives as (10, 5).
    view->tap(viewportPoint - rect.topLeft());
}

// ---- Intents

bool Editor::trigger(const Intent &intent) {
    if (auto own = config_.actions.find(intent); own != config_.actions.end()) {
        own->second(*this);
        return true;
    }
    // The walk starts at the parent, so the nearest enclosing scope wins. A scope without this
    // intent does not end the search; outer ones are still asked.
    for (const QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (const ActionScope *scope = actionScopeOf(widget)) {
            if (auto found = scope->actions().find(intent); found != scope->actions().end()) {
                found->second(*this);
                return true;
            }
        }
    }
    if (intent == intents::copy)
        copy();
    else if (intent == intents::cut)
        cut();
    else if (intent == intents::paste)
        pasteLater();
    else if (intent == intents::selectAll)
        selectAll();
    else if (intent == intents::undo)
        controller_->undo();
    else if (intent == intents::redo)
        controller_->redo();
    else
        return false;
    return true;
}

void installActions(QWidget *scope, Actions actions) {
    // The lookup returns the first scope it finds, so an old one left in place would hide the new.
    // Installing therefore replaces the earlier actions as a whole and does not merge them.
    if (const ActionScope *existing = actionScopeOf(scope))
        delete existing;
    new ActionScope(scope, std::move(actions));
}

}  // namespace rich_text
