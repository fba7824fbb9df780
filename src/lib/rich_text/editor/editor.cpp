#include "lib/rich_text/editor/editor.h"

#include "lib/rich_text/attributes.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/html_to_delta.h"
#include "lib/rich_text/markdown_to_delta.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>

namespace rich_text {

using delta::Delta;
using delta::Op;

namespace {

// Files copied in a file manager are read only up to this size; bigger ones paste as text.
constexpr qint64 maxPastedFileBytes = 10 * 1024 * 1024;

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
    for (QObject *child : widget->children())
        if (child->objectName() == QLatin1String("rich_text::ActionScope"))
            return static_cast<const ActionScope *>(child);
    return nullptr;
}

EditorCopy &lastCopyStore() {
    static EditorCopy copy;
    return copy;
}

// The line attributes of the line holding `offset`: those of the line feed that ends it.
Json lineAttributesAt(const Delta &document, qsizetype offset) {
    Json result = Json::object();
    document.eachInsert([&](const Op &op, qsizetype at) {
        if (at + op.length() <= offset || op.isEmbed())
            return true;
        const qsizetype feed = op.text.indexOf(u'\n', std::max<qsizetype>(0, offset - at));
        if (feed < 0)
            return true;
        const Json &attributes = op.attributes.get();
        if (attributes.is_object())
            for (auto it = attributes.begin(); it != attributes.end(); ++it)
                if (isLineAttribute(it.key()))
                    result[it.key()] = it.value();
        return false;
    });
    return result;
}

QChar characterAt(const Delta &document, qsizetype offset) {
    const Delta::Leaf leaf = document.leafAt(offset);
    if (!leaf.op)
        return {};
    return leaf.op->isEmbed() ? QChar(Delta::embedCharacter) : leaf.op->text.at(leaf.offset);
}

bool isLineStart(const Delta &document, qsizetype offset) {
    return offset == 0 || characterAt(document, offset - 1) == u'\n';
}

// Typed text: printable characters, not the control characters some keys carry.
bool isTypedText(const QKeyEvent *event) {
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
#ifdef Q_OS_WIN
    // Windows reports AltGr as Ctrl+Alt; the characters it types are text.
    const bool altGr =
        modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::AltModifier);
#else
    const bool altGr = false;
#endif
    if ((modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier)) && !altGr)
        return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool isNavigationKey(int key) {
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

QByteArray imageBytesOf(const QMimeData *mime) {
    for (const char *format : {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"})
        if (QByteArray bytes = mime->data(QString::fromLatin1(format)); !bytes.isEmpty())
            return bytes;
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The text of the first copied local file with this suffix; none without one.
std::optional<QString> copiedFileText(const QMimeData *mime, const QString &suffix) {
    if (!mime->hasUrls())
        return std::nullopt;
    for (const QUrl &url : mime->urls()) {
        if (!url.isLocalFile() || !url.toLocalFile().endsWith(suffix, Qt::CaseInsensitive))
            continue;
        QFile file(url.toLocalFile());
        if (file.size() > maxPastedFileBytes || !file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }
    return std::nullopt;
}

}  // namespace

struct Editor::Impl {
    TextEdit *edit = nullptr;
    DocumentMirror *mirror = nullptr;
    // Set while the editor itself moves the text edit's cursor or its document.
    bool syncing = false;
    // The selection while an input method composes: the text edit shows the preedit at a
    // collapsed caret, and the commit replaces this range.
    std::optional<TextSelection> composing;
    QString searchQuery;
    struct Match {
        qsizetype start;
        qsizetype length;
    };
    std::vector<Match> matches;
    int currentMatch = -1;
};

// The QTextEdit that shows the mirror. It never edits its document itself: every key, input
// method commit and clipboard action becomes a controller change.
class Editor::TextEdit : public QTextEdit {
public:
    TextEdit(Editor *editor)
        : QTextEdit(editor)
        , editor_(editor) {
        setUndoRedoEnabled(false);
        setAcceptDrops(false);
        setMouseTracking(true);
        viewport()->setMouseTracking(true);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override { editor_->handleKey(event); }
    void inputMethodEvent(QInputMethodEvent *event) override { editor_->handleInputMethod(event); }
    void insertFromMimeData(const QMimeData *) override { editor_->pasteLater(); }
    bool canInsertFromMimeData(const QMimeData *) const override {
        return !editor_->controller_->isReadOnly();
    }
    QMimeData *createMimeDataFromSelection() const override {
        auto *mime = new QMimeData;
        mime->setText(editor_->selectedPlainText());
        return mime;
    }
    void contextMenuEvent(QContextMenuEvent *event) override {
        editor_->showContextMenu(event->globalPos());
    }
    void mousePressEvent(QMouseEvent *event) override {
        pressedEmbed_ = editor_->d->mirror->embedAtPoint(event->position().toPoint());
        if (EmbedView *view = viewOf(pressedEmbed_)) {
            view->setPressed(true);
            repaint(pressedEmbed_);
        }
        QTextEdit::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        const EmbedNode *node = editor_->d->mirror->embedAtPoint(event->position().toPoint());
        const EmbedNode *pressed = std::exchange(pressedEmbed_, nullptr);
        if (EmbedView *view = viewOf(pressed)) {
            view->setPressed(false);
            repaint(pressed);
        }
        QTextEdit::mouseReleaseEvent(event);
        if (node && node == pressed && event->button() == Qt::LeftButton)
            editor_->tapEmbed(node, event->position());
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        QTextEdit::mouseMoveEvent(event);
        hover(editor_->d->mirror->embedAtPoint(event->position().toPoint()));
    }
    void leaveEvent(QEvent *event) override {
        hover(nullptr);
        QTextEdit::leaveEvent(event);
    }
    bool viewportEvent(QEvent *event) override {
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const EmbedNode *node = editor_->d->mirror->embedAtPoint(help->pos());
            EmbedView *view = node ? editor_->d->mirror->viewOf(node) : nullptr;
            const QString tip = view ? view->toolTip() : QString();
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, viewport());
            return true;
        }
        return QTextEdit::viewportEvent(event);
    }

public:
    void baseKeyPress(QKeyEvent *event) { QTextEdit::keyPressEvent(event); }
    void baseInputMethod(QInputMethodEvent *event) { QTextEdit::inputMethodEvent(event); }

private:
    EmbedView *viewOf(const EmbedNode *node) const {
        return node ? editor_->d->mirror->viewOf(node) : nullptr;
    }
    void repaint(const EmbedNode *node) {
        viewport()->update(editor_->d->mirror->rectOf(node).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    void hover(const EmbedNode *node) {
        EmbedView *view = viewOf(node);
        viewport()->setCursor(view ? view->cursor() : Qt::IBeamCursor);
        if (node == hoveredEmbed_)
            return;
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

    Editor *editor_;
    const EmbedNode *pressedEmbed_ = nullptr;
    const EmbedNode *hoveredEmbed_ = nullptr;
};

Editor::Editor(Controller *controller, EditorConfig config, QWidget *parent)
    : QWidget(parent)
    , controller_(controller)
    , config_(std::move(config))
    , d(std::make_unique<Impl>()) {
    d->edit = new TextEdit(this);
    d->edit->setPlaceholderText(config_.placeholder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->edit);
    setFocusProxy(d->edit);

    d->mirror = new DocumentMirror(d->edit, &config_, controller_);
    mirror([&] { d->mirror->reset(controller_->document()); });
    applyReadOnly();
    syncCursor();

    connect(controller_, &Controller::documentChanged, this,
            [this](const Delta &change, const Delta &, ChangeOrigin) {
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
    // The document changes only through the mirror. Should a path of the text edit ever change
    // it behind the editor's back, the controller's document is mirrored again.
    connect(d->edit->document(), &QTextDocument::contentsChange, this, [this] {
        if (d->syncing || d->edit->document()->characterCount() == controller_->length())
            return;
        std::fputs("[rich_text] the text edit changed its document; mirroring again\n", stderr);
        QPointer<Editor> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->mirror([&] { self->d->mirror->reset(self->controller_->document()); });
            },
            Qt::QueuedConnection);
    });
}

Editor::~Editor() = default;

void Editor::changeEvent(QEvent *event) {
    // Embeds, links and code take their colours from the palette.
    if (event->type() == QEvent::PaletteChange)
        d->mirror->rebuildEmbeds();
    QWidget::changeEvent(event);
}

QTextEdit *Editor::textEdit() const {
    return d->edit;
}

const DocumentMirror &Editor::mirror() const {
    return *d->mirror;
}

template <class F>
void Editor::mirror(F &&work) {
    const bool was = std::exchange(d->syncing, true);
    work();
    d->syncing = was;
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
    const qsizetype last = std::max(0, d->edit->document()->characterCount() - 1);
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
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        d->edit->setTextCursor(cursor);
    });
}

void Editor::takeCursor() {
    if (d->syncing || d->composing)
        return;
    const QTextCursor cursor = d->edit->textCursor();
    controller_->updateSelection({cursor.anchor(), cursor.position()});
}

// ---- Keys

void Editor::handleKey(QKeyEvent *event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    for (const auto &[keys, intent] : config_.shortcuts) {
        if (keys.key() == event->key() && keys.keyboardModifiers() == modifiers) {
            trigger(intent);
            event->accept();
            return;
        }
    }
    if (event->matches(QKeySequence::Copy))
        return void(trigger(intents::copy));
    if (event->matches(QKeySequence::Cut))
        return void(trigger(intents::cut));
    if (event->matches(QKeySequence::Paste))
        return void(trigger(intents::paste));
    if (event->matches(QKeySequence::SelectAll))
        return void(trigger(intents::selectAll));
    if (event->matches(QKeySequence::Undo))
        return void(trigger(intents::undo));
    if (event->matches(QKeySequence::Redo))
        return void(trigger(intents::redo));
    if (isNavigationKey(event->key())) {
        d->edit->baseKeyPress(event);
        return;
    }
    event->accept();
    if (controller_->isReadOnly() || !controller_->selection().isValid())
        return;
    if (modifiers == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_B:
            return toggleInline("bold");
        case Qt::Key_I:
            return toggleInline("italic");
        case Qt::Key_U:
            return toggleInline("underline");
        default:
            break;
        }
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
        return deleteBackward(modifiers.testFlag(Qt::ControlModifier));
    case Qt::Key_Delete:
        return deleteForward(modifiers.testFlag(Qt::ControlModifier));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return insertLineBreak();
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return indentOrTab(event->key() == Qt::Key_Backtab ||
                           modifiers.testFlag(Qt::ShiftModifier));
    default:
        break;
    }
    if (isTypedText(event))
        typeText(event->text(), ChangeOrigin::typing);
}

void Editor::typeText(const QString &text, ChangeOrigin origin) {
    const TextSelection selection = controller_->selection();
    const Delta &document = controller_->document();
    const Json attributes =
        typingAttributes(document, selection.start(), controller_->toggledAttributes());
    controller_->replace(selection.start(), selection.end() - selection.start(),
                         Delta().insert(text, attributes),
                         TextSelection::collapsed(selection.start() + text.size()), origin);
}

void Editor::toggleInline(const char *key) {
    const TextSelection selection = controller_->selection();
    const Json style = controller_->selectionStyle();
    const bool set = style.contains(key) && style.at(key) == true;
    controller_->format(selection.start(), selection.end() - selection.start(),
                        Json{{key, set ? Json(nullptr) : Json(true)}}, ChangeOrigin::user);
}

// The range a caret movement would select from `from`: whole characters (surrogate pairs,
// clusters), or words.
std::pair<qsizetype, qsizetype> Editor::rangeBy(qsizetype from, bool backward, bool word) const {
    QTextCursor cursor(d->edit->document());
    cursor.setPosition(int(from));
    const auto move = backward ? (word ? QTextCursor::PreviousWord : QTextCursor::PreviousCharacter)
                               : (word ? QTextCursor::NextWord : QTextCursor::NextCharacter);
    cursor.movePosition(move, QTextCursor::KeepAnchor);
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

void Editor::deleteBackward(bool word) {
    const TextSelection selection = controller_->selection();
    const Delta &document = controller_->document();
    if (!selection.isCollapsed()) {
        controller_->replace(selection.start(), selection.end() - selection.start(), Delta(),
                             TextSelection::collapsed(selection.start()), ChangeOrigin::typing);
        return;
    }
    const qsizetype caret = selection.start();
    // At the start of a formatted line the format goes first, as in other editors.
    if (isLineStart(document, caret)) {
        Json line = lineAttributesAt(document, caret);
        if (!line.empty()) {
            for (auto it = line.begin(); it != line.end(); ++it)
                it.value() = nullptr;
            controller_->format(caret, 0, line, ChangeOrigin::user);
            return;
        }
    }
    if (caret == 0)
        return;
    const auto [start, end] = rangeBy(caret, true, word);
    controller_->replace(start, end - start, Delta(), TextSelection::collapsed(start),
                         ChangeOrigin::typing);
}

void Editor::deleteForward(bool word) {
    const TextSelection selection = controller_->selection();
    if (!selection.isCollapsed()) {
        deleteBackward(false);
        return;
    }
    const auto [start, end] = rangeBy(selection.start(), false, word);
    controller_->replace(start, end - start, Delta(), TextSelection::collapsed(start),
                         ChangeOrigin::typing);
}

void Editor::insertLineBreak() {
    const TextSelection selection = controller_->selection();
    const Delta &document = controller_->document();
    const qsizetype start = selection.start();
    const Json line = lineAttributesAt(document, start);
    const bool emptyLine = selection.isCollapsed() && isLineStart(document, start) &&
                           characterAt(document, start) == u'\n';
    // Enter on an empty list item ends the list instead of adding another item.
    if (emptyLine && (line.contains("list") || line.contains("blockquote"))) {
        controller_->format(start, 0,
                            Json{{"list", nullptr}, {"indent", nullptr}, {"blockquote", nullptr}},
                            ChangeOrigin::user);
        return;
    }
    Delta change =
        Delta::replacing(start, selection.end() - start,
                         Delta().insert(QStringLiteral("\n"), line.empty() ? Json() : line));
    // A heading ends at its line break: the line after it is body text.
    if (line.contains("header") && characterAt(document, selection.end()) == u'\n')
        change = change.compose(Delta::formatting(start + 1, 1, Json{{"header", nullptr}}));
    controller_->compose(change, TextSelection::collapsed(start + 1), ChangeOrigin::user);
}

void Editor::indentOrTab(bool outdent) {
    const TextSelection selection = controller_->selection();
    const Json line = lineAttributesAt(controller_->document(), selection.start());
    if (line.contains("list")) {
        const int indent = line.contains("indent") && line.at("indent").is_number_integer()
                               ? line.at("indent").get<int>()
                               : 0;
        const int next = std::max(0, indent + (outdent ? -1 : 1));
        controller_->format(selection.start(), selection.end() - selection.start(),
                            Json{{"indent", next == 0 ? Json(nullptr) : Json(next)}},
                            ChangeOrigin::user);
        return;
    }
    if (!outdent)
        typeText(QStringLiteral("\t"), ChangeOrigin::typing);
}

// ---- Input method

void Editor::handleInputMethod(QInputMethodEvent *event) {
    if (controller_->isReadOnly()) {
        event->ignore();
        return;
    }
    const bool committing = !event->commitString().isEmpty() || event->replacementLength() != 0;
    if (!d->composing && !event->preeditString().isEmpty()) {
        // The preedit shows at a caret; the selection it replaces stays the controller's.
        d->composing = controller_->selection();
        QTextCursor cursor = d->edit->textCursor();
        if (cursor.hasSelection()) {
            mirror([&] {
                cursor.setPosition(int(controller_->selection().start()));
                d->edit->setTextCursor(cursor);
            });
        }
    }
    if (committing) {
        TextSelection range = d->composing.value_or(controller_->selection());
        d->composing.reset();
        if (range.isValid()) {
            qsizetype start = range.start();
            qsizetype end = range.end();
            if (event->replacementLength() != 0 && range.isCollapsed()) {
                start = std::max<qsizetype>(0, start + event->replacementStart());
                end = std::max(start, start + event->replacementLength());
            }
            const QString text = event->commitString();
            const Json attributes =
                typingAttributes(controller_->document(), start, controller_->toggledAttributes());
            controller_->replace(start, end - start,
                                 text.isEmpty() ? Delta() : Delta().insert(text, attributes),
                                 TextSelection::collapsed(start + text.size()), ChangeOrigin::user);
        }
    }
    // The text edit draws the preedit in its layout, outside the document.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    mirror([&] { d->edit->baseInputMethod(&preedit); });
    if (event->preeditString().isEmpty())
        d->composing.reset();
    event->accept();
}

// ---- Embeds

void Editor::tapEmbed(const EmbedNode *node, const QPointF &viewportPoint) {
    EmbedView *view = d->mirror->viewOf(node);
    if (!view || !view->isTappable())
        return;
    const QRectF rect = d->mirror->rectOf(node);
    view->tap(viewportPoint - rect.topLeft());
}

// ---- Clipboard

QString Editor::selectedPlainText() const {
    const TextSelection selection = controller_->selection();
    if (!selection.isValid() || selection.isCollapsed())
        return {};
    return d->mirror->plainText(selection.start(), selection.end());
}

void Editor::copy() {
    const TextSelection selection = controller_->selection();
    if (!selection.isValid() || selection.isCollapsed())
        return;
    EditorCopy copied{selectedPlainText(),
                      controller_->document().slice(selection.start(), selection.end())};
    QGuiApplication::clipboard()->setText(copied.plainText);
    setLastEditorCopy(std::move(copied));
}

void Editor::cut() {
    const TextSelection selection = controller_->selection();
    if (controller_->isReadOnly() || !selection.isValid() || selection.isCollapsed())
        return;
    copy();
    controller_->replace(selection.start(), selection.end() - selection.start(), Delta(),
                         TextSelection::collapsed(selection.start()), ChangeOrigin::user);
}

void Editor::selectAll() {
    controller_->updateSelection({0, std::max<qsizetype>(0, controller_->length() - 1)});
}

void Editor::pasteLater() {
    // Errors end the paste; nothing has changed by then but what the hooks did themselves.
    auto run = [](QPointer<Editor> self) -> QCoro::Task<void> {
        try {
            co_await self->paste();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "[rich_text] paste failed: %s\n", error.what());
        }
    };
    QCoro::connect(run(QPointer<Editor>(this)), this, [] {});
}

bool Editor::replaceSelectionWith(const Delta &content, ChangeOrigin origin) {
    const TextSelection selection = controller_->selection();
    if (!selection.isValid())
        return false;
    const qsizetype inserted = content.insertedLength();
    return controller_->replace(selection.start(), selection.end() - selection.start(), content,
                                TextSelection::collapsed(selection.start() + inserted), origin);
}

QCoro::Task<void> Editor::paste() {
    QPointer<Editor> self(this);
    QPointer<Controller> controller(controller_);
    auto alive = [&] { return self && controller; };
    if (controller->isReadOnly() || !controller->selection().isValid())
        co_return;
    const ClipboardHooks hooks = controller->clipboardHooks();

    if (hooks.paste) {
        const bool handled = co_await hooks.paste();
        if (handled || !alive() || controller->isReadOnly())
            co_return;
    }

    if (std::optional<CopiedImage> image = controller->copiedImage()) {
        Json attributes =
            image->style.isEmpty() ? Json() : Json{{"style", image->style.toStdString()}};
        controller->setCopiedImage(std::nullopt);
        replaceSelectionWith(
            Delta().insertEmbed(Json{{"image", image->url.toStdString()}}, std::move(attributes)),
            ChangeOrigin::user);
        QGuiApplication::clipboard()->setText(QString());
        co_return;
    }

    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        co_return;
    // Everything the paste may use is read before the first hook runs: the clipboard may change
    // meanwhile. What a converted document makes unnecessary is not read at all.
    const std::optional<QString> html =
        mime->hasHtml() ? std::optional<QString>(mime->html()) : copiedFileText(mime, ".html");
    std::optional<Delta> rich;
    if (html)
        rich = htmlToDelta(*html);
    if (!rich)
        if (const std::optional<QString> markdown = copiedFileText(mime, ".md"))
            rich = markdownToDelta(*markdown);
    // Markup with nothing in it (an empty body) pastes the plain text.
    if (rich && rich->insertedLength() == 0)
        rich.reset();
    const QByteArray imageBytes = !rich && mime->hasImage() ? imageBytesOf(mime) : QByteArray();
    const std::optional<QString> plain =
        mime->hasText() ? std::optional<QString>(mime->text()) : std::nullopt;
    if (rich) {
        Delta content = std::move(*rich);
        if (hooks.richDelta) {
            std::optional<Delta> replacement = co_await hooks.richDelta(content, true);
            if (!alive())
                co_return;
            if (replacement)
                content = std::move(*replacement);
        }
        self->replaceSelectionWith(content, ChangeOrigin::user);
        co_return;
    }

    if (!imageBytes.isEmpty() && hooks.image) {
        const std::optional<QString> source = co_await hooks.image(imageBytes);
        if (!alive())
            co_return;
        if (source) {
            const qsizetype at = controller->selection().end();
            controller->replace(at, 0, Delta().insertEmbed(Json{{"image", source->toStdString()}}),
                                TextSelection::collapsed(at + 1), ChangeOrigin::user);
            co_return;
        }
    }

    if (!plain) {
        if (hooks.unprocessedPaste)
            co_await hooks.unprocessedPaste();
        co_return;
    }
    QString text = *plain;
    if (hooks.plainText) {
        text = co_await hooks.plainText(text);
        if (!alive())
            co_return;
    }
    const EditorCopy &last = lastEditorCopy();
    if (text == last.plainText && !last.content.empty()) {
        self->replaceSelectionWith(last.content, ChangeOrigin::user);
        co_return;
    }
    if (text.isEmpty())
        co_return;
    const TextSelection selection = controller->selection();
    const Json attributes = typingAttributes(controller->document(), selection.start(), Json());
    self->replaceSelectionWith(Delta().insert(text, attributes), ChangeOrigin::user);
}

// ---- Intents

bool Editor::trigger(const Intent &intent) {
    if (auto own = config_.actions.find(intent); own != config_.actions.end()) {
        own->second(*this);
        return true;
    }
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

void Editor::showContextMenu(const QPoint &globalPosition) {
    const bool readOnly = controller_->isReadOnly();
    const TextSelection selection = controller_->selection();
    const bool selected = selection.isValid() && !selection.isCollapsed();
    QMenu menu(this);
    auto add = [&](const QString &label, const Intent &intent, bool enabled) {
        QAction *action = menu.addAction(label, this, [this, intent] { trigger(intent); });
        action->setEnabled(enabled);
    };
    if (!readOnly) {
        add(QStringLiteral("撤销"), intents::undo, controller_->canUndo());
        add(QStringLiteral("重做"), intents::redo, controller_->canRedo());
        menu.addSeparator();
        add(QStringLiteral("剪切"), intents::cut, selected);
    }
    add(QStringLiteral("复制"), intents::copy, selected);
    if (!readOnly)
        add(QStringLiteral("粘贴"), intents::paste, true);
    menu.addSeparator();
    add(QStringLiteral("全选"), intents::selectAll, true);
    menu.exec(globalPosition);
}

// ---- Search

void Editor::findMatches() {
    d->matches.clear();
    const QString query = d->searchQuery;
    if (query.isEmpty())
        return;
    const Delta &document = controller_->document();
    // Text runs are searched across operation boundaries: formats split text but not words.
    QString text;
    qsizetype textStart = 0;
    auto flush = [&] {
        for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive))
            d->matches.push_back({textStart + at, query.size()});
        text.clear();
    };
    document.eachInsert([&](const Op &op, qsizetype offset) {
        if (op.isEmbed()) {
            flush();
            textStart = offset + 1;
            if (config_.embedSearch) {
                if (const EmbedNode *node = d->mirror->embedAt(offset)) {
                    const EmbedBuilder *builder = findEmbedBuilder(
                        config_.embedBuilders, config_.unknownEmbedBuilder.get(), node->value());
                    if (builder &&
                        builder->toPlainText(node->value()).contains(query, Qt::CaseInsensitive))
                        d->matches.push_back({offset, 1});
                }
            }
            return true;
        }
        if (text.isEmpty())
            textStart = offset;
        text += op.text;
        return true;
    });
    flush();
    if (d->currentMatch >= int(d->matches.size()))
        d->currentMatch = d->matches.empty() ? -1 : 0;
    showMatches();
}

void Editor::showMatches() {
    QList<QTextEdit::ExtraSelection> selections;
    const QPalette palette = d->edit->palette();
    QColor all = palette.color(QPalette::Highlight);
    all.setAlphaF(0.25f);
    QColor current = palette.color(QPalette::Highlight);
    current.setAlphaF(0.6f);
    for (int i = 0; i < int(d->matches.size()); ++i) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(d->edit->document());
        selection.cursor.setPosition(int(d->matches[i].start));
        selection.cursor.setPosition(int(d->matches[i].start + d->matches[i].length),
                                     QTextCursor::KeepAnchor);
        selection.format.setBackground(i == d->currentMatch ? current : all);
        selections.push_back(selection);
    }
    d->edit->setExtraSelections(selections);
}

void Editor::selectMatch(int index) {
    if (d->matches.empty()) {
        d->currentMatch = -1;
        showMatches();
        return;
    }
    const int count = int(d->matches.size());
    d->currentMatch = ((index % count) + count) % count;
    const auto &match = d->matches[d->currentMatch];
    showMatches();
    controller_->updateSelection({match.start, match.start + match.length});
}

int Editor::search(const QString &query) {
    d->searchQuery = query;
    d->currentMatch = -1;
    findMatches();
    if (d->matches.empty())
        return 0;
    const qsizetype caret = std::max<qsizetype>(0, controller_->selection().start());
    int first = 0;
    while (first < int(d->matches.size()) && d->matches[first].start < caret)
        ++first;
    selectMatch(first == int(d->matches.size()) ? 0 : first);
    return int(d->matches.size());
}

void Editor::searchNext() {
    selectMatch(d->currentMatch + 1);
}

void Editor::searchPrevious() {
    selectMatch(d->currentMatch < 0 ? -1 : d->currentMatch - 1);
}

void Editor::clearSearch() {
    d->searchQuery.clear();
    d->matches.clear();
    d->currentMatch = -1;
    d->edit->setExtraSelections({});
}

int Editor::searchMatchCount() const {
    return int(d->matches.size());
}

int Editor::searchCurrentIndex() const {
    return d->currentMatch;
}

void installActions(QWidget *scope, Actions actions) {
    if (const ActionScope *existing = actionScopeOf(scope))
        delete existing;
    new ActionScope(scope, std::move(actions));
}

const EditorCopy &lastEditorCopy() {
    return lastCopyStore();
}

void setLastEditorCopy(EditorCopy copy) {
    lastCopyStore() = std::move(copy);
}

}  // namespace rich_text
