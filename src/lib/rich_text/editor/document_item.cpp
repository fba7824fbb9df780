/*
 * Shows a Controller's document, and measures documents, without a visible text widget: a hidden
 * QTextEdit hosts the layout, and a mirror fills it. Changes flow one way, from the controller's
 * documentChanged through the mirror into the layout, then out as repaint and size signals.
 * Pointer and key input goes back only as selection updates on the controller, which holds the
 * selection that painting and copying read. The measurer drives the same item to get heights
 * alone, reusing it over many documents and remembering results by text and width.
 */
#include "lib/rich_text/editor/document_item.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/clipboard.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"

#include <QAbstractTextDocumentLayout>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>
#include <vector>

namespace rich_text {

namespace {

// A press that moves less than this stays a tap (an embed's), not a drag.
constexpr qreal itemDragThreshold = 3;

bool isItemWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

}  // namespace

struct DocumentItem::Impl {
    // The mirror fills a text edit's document: the edit is never shown, it only hosts the
    // document, its layout and the live embeds' widgets until a host takes them.
    std::unique_ptr<QTextEdit> edit;
    // Declared after the edit it was given, so it is also destroyed before it.
    std::unique_ptr<DocumentMirror> mirror;
    // Turns null when the controller is destroyed; input handlers check it, and selection() then
    // answers none.
    QPointer<Controller> controller;
    // Negative until heightForWidth is first called: until then size changes are not reported and
    // size() is 0 wide.
    qreal width = -1;
    qreal height = 0;
    bool pressed = false;
    bool dragging = false;
    QPointF pressPoint;
    // The fixed end of a drag, as a document offset; the other end follows the pointer.
    qsizetype anchor = 0;
    // Not owned. Kept from press to release, to tell whether both fell on the same embed.
    const EmbedNode *pressedEmbed = nullptr;
    QColor textColor;

    QTextDocument *doc() const { return edit->document(); }
};

DocumentItem::DocumentItem(Controller *controller, DocumentItemOptions options, QObject *parent)
    : QObject(parent)
    , controller_(controller)
    , options_(std::move(options))
    , d(std::make_unique<Impl>()) {
    d->controller = controller;
    d->edit = std::make_unique<QTextEdit>();
    d->edit->setReadOnly(true);
    // Undo belongs to the controller's history; the text document would otherwise record each
    // mirrored change a second time.
    d->edit->setUndoRedoEnabled(false);
    d->edit->setAttribute(Qt::WA_DontShowOnScreen);
    d->edit->setLineWrapMode(QTextEdit::FixedPixelWidth);
    // A provisional width for the first layout; heightForWidth sets the real one.
    d->edit->setLineWrapColumnOrWidth(480);
    d->doc()->setDocumentMargin(0);
    d->doc()->setTextWidth(480);
    // Must come before the mirror is built and filled, since it is handed this configuration.
    if (options_.uniformPixelSize)
        options_.config.fontSize = *options_.uniformPixelSize;
    d->mirror = std::make_unique<DocumentMirror>(d->edit.get(), &options_.config, controller);
    d->mirror->reset(controller->document());
    forceUniformSize();

    connect(controller, &Controller::documentChanged, this, [this](const delta::Delta &change) {
        d->mirror->apply(change);
        forceUniformSize();
        emit repaintNeeded();
    });
    connect(controller, &Controller::selectionMoved, this, [this] { emit repaintNeeded(); });
    connect(d->mirror.get(), &DocumentMirror::embedRepaintRequested, this,
            [this] { emit repaintNeeded(); });
    connect(d->doc()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF &size) {
                // qFuzzyCompare compares relatively and is of no use against zero, so both heights
                // are raised by one: 0 and 0 are compared as 1 and 1. Only a real change of height
                // is announced.
                if (d->width < 0 || qFuzzyCompare(size.height() + 1, d->height + 1))
                    return;
                d->height = size.height();
                emit changed();
            });
}

DocumentItem::~DocumentItem() {
    // Embed views (and their widgets) go before the text edit that hosts them.
    d->mirror.reset();
}

QTextDocument *DocumentItem::textDocument() const {
    return d->doc();
}

const DocumentMirror &DocumentItem::mirror() const {
    return *d->mirror;
}

// Gives the text one pixel size, whatever sizes the document asks for. It has to follow each step
// in which the mirror writes the document: the first fill, an applied change and rebuilt embeds.
void DocumentItem::forceUniformSize() {
    if (!options_.uniformPixelSize)
        return;
    // The property holds whole pixels: 13.6 becomes 14, and 0.3 is raised to 1.
    const int pixels = qMax(1, qRound(*options_.uniformPixelSize));
    QTextCursor cursor(d->doc());
    // One edit block joins the merges, so the layout hears of them once and not per fragment.
    cursor.beginEditBlock();
    for (QTextBlock block = d->doc()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() != QTextFormat::NoObject)
                continue;  // an embed's font only places it
            if (format.hasProperty(QTextFormat::FontPixelSize) &&
                format.intProperty(QTextFormat::FontPixelSize) == pixels &&
                !format.hasProperty(QTextFormat::FontPointSize))
                continue;
            QTextCharFormat sized;
            sized.setProperty(QTextFormat::FontPixelSize, pixels);
            sized.clearProperty(QTextFormat::FontPointSize);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(sized);
        }
    cursor.endEditBlock();
}

// Widths below 1 count as 1. Asking again for the same width sets nothing and only reads the size.
qreal DocumentItem::heightForWidth(qreal width) {
    width = std::max<qreal>(1, width);
    if (width != d->width) {
        // Stored before the relayout: a size signal raised by it already passes the width check in
        // the constructor's handler, so changed() can be emitted from within this call.
        d->width = width;
        // The edit takes whole pixels only, so 300.2 becomes 301 here. The document gets the exact
        // width afterwards, and that order matters, because the edit's setter lays the document
        // out at its own width.
        d->edit->setLineWrapColumnOrWidth(int(std::ceil(width)));
        d->doc()->setTextWidth(width);
    }
    d->height = d->doc()->size().height();
    return d->height;
}

QSizeF DocumentItem::size() const {
    return {std::max<qreal>(0, d->width), d->doc()->size().height()};
}

void DocumentItem::setTextColor(const QColor &color) {
    if (color == d->textColor)
        return;
    d->textColor = color;
    QPalette palette = d->edit->palette();
    palette.setColor(QPalette::Text, color);
    d->edit->setPalette(palette);
    d->mirror->rebuildEmbeds();
    forceUniformSize();
    emit repaintNeeded();
}

void DocumentItem::paint(QPainter &painter, const QPointF &topLeft) const {
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = d->edit->palette();
    if (d->textColor.isValid())
        context.palette.setColor(QPalette::Text, d->textColor);
    const TextSelection selected = selection();
    if (selected.isValid() && !selected.isCollapsed()) {
        QAbstractTextDocumentLayout::Selection range;
        range.cursor = QTextCursor(d->doc());
        range.cursor.setPosition(int(selected.start()));
        // characterCount includes the closing paragraph separator, so the last valid position is
        // one less: 2 for the text "ab". QTextCursor ignores a position past the end, which would
        // leave this range empty.
        range.cursor.setPosition(
            int(std::min<qsizetype>(selected.end(), d->doc()->characterCount() - 1)),
            QTextCursor::KeepAnchor);
        range.format.setBackground(selectionColor_);
        context.selections.append(range);
    }
    painter.save();
    painter.translate(topLeft);
    // In the item's own coordinates, since the painter has already been moved to topLeft.
    context.clip = QRectF(QPointF(), size());
    d->doc()->documentLayout()->draw(&painter, context);
    painter.restore();
}

qsizetype DocumentItem::positionAt(const QPointF &point) const {
    const int position = d->doc()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    // Brings a hit test's -1 for no hit to 0, and keeps the result a valid cursor position.
    return std::clamp<qsizetype>(position, 0, std::max(0, d->doc()->characterCount() - 1));
}

const EmbedNode *DocumentItem::embedAt(const QPointF &point) const {
    return d->mirror->embedAtPoint(point.toPoint());
}

QRectF DocumentItem::embedRect(const EmbedNode *node) const {
    return d->mirror->rectOf(node);
}

Qt::CursorShape DocumentItem::cursorAt(const QPointF &point) const {
    if (!options_.acceptsPointer)
        return Qt::ArrowCursor;
    if (const EmbedNode *node = embedAt(point))
        if (EmbedView *view = d->mirror->viewOf(node))
            return view->cursor();
    return Qt::IBeamCursor;
}

// True means the press was taken. Without Shift the selection collapses at the pointer; with Shift
// its base stays, so a press at 10 turns 3 to 7 into 3 to 10.
bool DocumentItem::mousePress(const QPointF &point, Qt::KeyboardModifiers modifiers) {
    if (!options_.acceptsPointer || !d->controller)
        return false;
    d->pressed = true;
    d->dragging = false;
    d->pressPoint = point;
    d->pressedEmbed = embedAt(point);
    if (EmbedView *view = d->pressedEmbed ? d->mirror->viewOf(d->pressedEmbed) : nullptr)
        view->setPressed(true);
    if (options_.selectable) {
        const qsizetype position = positionAt(point);
        const TextSelection current = d->controller->selection();
        if ((modifiers & Qt::ShiftModifier) && current.isValid())
            d->anchor = current.base;
        else
            d->anchor = position;
        d->controller->updateSelection({d->anchor, position});
    }
    return true;
}

bool DocumentItem::mouseMove(const QPointF &point) {
    if (!options_.acceptsPointer || !d->pressed || !d->controller)
        return false;
    // Distance is the sum of both axes: 1 across and 2 down reaches 3 and starts a drag. It stays
    // a drag even if the pointer returns, so the release is then no tap.
    if (!d->dragging && (point - d->pressPoint).manhattanLength() >= itemDragThreshold)
        d->dragging = true;
    if (d->dragging && options_.selectable)
        d->controller->updateSelection({d->anchor, positionAt(point)});
    return true;
}

// Works without a controller too, so that an embed pressed earlier does not stay pressed after the
// controller has gone.
bool DocumentItem::mouseRelease(const QPointF &point) {
    if (!options_.acceptsPointer || !d->pressed)
        return false;
    d->pressed = false;
    const EmbedNode *pressed = std::exchange(d->pressedEmbed, nullptr);
    // Looked up again and not kept from the press, as the mirror may have rebuilt its views in
    // between.
    EmbedView *view = pressed ? d->mirror->viewOf(pressed) : nullptr;
    if (view)
        view->setPressed(false);
    if (!d->dragging && view && view->isTappable() && embedAt(point) == pressed) {
        // The tap is told in the embed's coordinates: a release at (110, 45) on an embed placed at
        // (100, 40) arrives as (10, 5).
        const QRectF rect = d->mirror->rectOf(pressed);
        view->tap(point - rect.topLeft());
    }
    d->dragging = false;
    return true;
}

bool DocumentItem::mouseDoubleClick(const QPointF &point) {
    if (!options_.acceptsPointer || !options_.selectable || !d->controller)
        return false;
    // toPlainText gives one character per document position, so offsets serve as indexes. In "say
    // foo_bar now" a double click at 6 walks back to 4 and on to 11, selecting "foo_bar". With no
    // word character on either side the selection is empty.
    const QString text = d->doc()->toPlainText();
    qsizetype start = positionAt(point);
    qsizetype end = start;
    while (start > 0 && start <= text.size() && isItemWordCharacter(text[start - 1]))
        --start;
    while (end < text.size() && isItemWordCharacter(text[end]))
        ++end;
    d->controller->updateSelection({start, end});
    return true;
}

// The first shortcut with these keys decides. False leaves the event to the caller, both for
// unknown keys and for intents other than copying, cutting and selecting all.
bool DocumentItem::keyPress(QKeyEvent *event) {
    if (!options_.selectable || !d->controller)
        return false;
    // Keys of the numeric keypad carry an extra modifier that would keep them from matching a
    // shortcut.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const QKeyCombination pressed(modifiers, Qt::Key(event->key()));
    for (const auto &[keys, intent] : options_.config.shortcuts) {
        if (keys != pressed)
            continue;
        if (intent == intents::copy || intent == intents::cut) {
            // Nothing can be cut out of a read-only document: cutting copies.
            copy();
            // Taken even with nothing selected, when copy() leaves the clipboard as it was.
            return true;
        }
        if (intent == intents::selectAll) {
            selectAll();
            return true;
        }
        return false;
    }
    return false;
}

TextSelection DocumentItem::selection() const {
    return d->controller ? d->controller->selection() : TextSelection::none();
}

QString DocumentItem::selectedText() const {
    const TextSelection selected = selection();
    if (!selected.isValid() || selected.isCollapsed())
        return {};
    return d->mirror->plainText(selected.start(), selected.end());
}

void DocumentItem::selectAll() {
    // Stops before the final line feed: "ab" with its line feed has length 3 and is selected from
    // 0 to 2.
    if (d->controller)
        d->controller->updateSelection({0, std::max<qsizetype>(0, d->controller->length() - 1)});
}

void DocumentItem::clearSelection() {
    if (d->controller)
        d->controller->updateSelection(TextSelection::collapsed(0));
}

void DocumentItem::copy() {
    const TextSelection selected = selection();
    if (!selected.isValid() || selected.isCollapsed())
        return;
    // The controller is there: without one selection() is none, and the check above has returned.
    // Text and Delta come from the same range, so they describe the same content.
    EditorCopy copied{selectedText(),
                      d->controller->document().slice(selected.start(), selected.end())};
    // Before the next line, which moves the text away.
    clipboard().setText(copied.plainText);
    setLastEditorCopy(std::move(copied));
}

bool DocumentItem::hasLiveEmbeds() const {
    // Spares documents without live views the walk over all fragments.
    if (!d->mirror->hasLiveViews())
        return false;
    for (QTextBlock block = d->doc()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const EmbedNode *node = d->mirror->embedAt(it.fragment().position()))
                if (EmbedView *view = d->mirror->viewOf(node); view && view->widget())
                    return true;
    return false;
}

// Meant to be called again whenever the item or its host moves: each call recomputes the geometry
// from the layout.
void DocumentItem::placeLiveEmbeds(QWidget *host, const QTransform &itemToHost, bool visible) {
    if (!d->mirror->hasLiveViews())
        return;
    for (QTextBlock block = d->doc()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const EmbedNode *node = d->mirror->embedAt(it.fragment().position());
            EmbedView *view = node ? d->mirror->viewOf(node) : nullptr;
            QWidget *widget = view ? view->widget() : nullptr;
            if (!widget)
                continue;
            // Only on a real change of host, because setParent hides the widget; setVisible below
            // then shows it again.
            if (widget->parentWidget() != host)
                widget->setParent(host);
            const QRectF rect = d->mirror->rectOf(node);
            // Rounded outwards to whole pixels, so the widget covers the embed's whole place: an
            // edge at 10.4 goes to 10, one at 20.2 to 21.
            widget->setGeometry(itemToHost.mapRect(rect).toAlignedRect());
            widget->setVisible(visible && !rect.isEmpty());
        }
}

}  // namespace rich_text

namespace rich_text {

namespace {

// Each new document leaves the mirror's retired embed nodes behind until the mirror goes: a
// fresh item after this many keeps them few.
constexpr int measurementsPerItem = 256;
// On reaching this many the table is emptied whole; no order of use is kept.
constexpr qsizetype maximumRememberedHeights = 20000;

// A styleBuilder on either side makes the answer no, even for options compared with themselves, so
// such callers do not share a measurer.
bool sameLayoutOptions(const DocumentItemOptions &a, const DocumentItemOptions &b) {
    // Keys, actions and the pointer never move a line; builders, sizes and named sizes do.
    return a.config.embedBuilders == b.config.embedBuilders &&
           a.config.unknownEmbedBuilder == b.config.unknownEmbedBuilder &&
           a.config.fontSize == b.config.fontSize && a.config.namedSizes == b.config.namedSizes &&
           !a.config.styleBuilder && !b.config.styleBuilder &&
           a.uniformPixelSize == b.uniformPixelSize;
}

// A measured text and width. Hashed by the text's length and its two ends, not the whole
// text: a flow's texts run to hundreds of kilobytes where they cite a long proposition, and
// each lookup would hash them whole. Equal hashes still compare the texts whole.
struct MeasuredText {
    QString text;
    qreal width = 0;
    friend bool operator==(const MeasuredText &a, const MeasuredText &b) {
        return a.width == b.width && a.text == b.text;
    }
};

// Up to 512 characters are hashed whole. Of 600, the length and the first and last 256 count, and
// the 88 between do not: texts differing only there share a hash and are told apart by operator==.
size_t qHash(const MeasuredText &key, size_t seed = 0) {
    constexpr qsizetype end = 256;
    const QStringView text(key.text);
    if (text.size() <= 2 * end)
        return qHashMulti(seed, text, key.width);
    return qHashMulti(seed, text.size(), text.first(end), text.last(end), key.width);
}

}  // namespace

struct DocumentItemMeasurer::Impl {
    DocumentItemOptions options;
    // Declared before the item that listens to it, so it outlives the item.
    std::unique_ptr<Controller> controller;
    std::unique_ptr<DocumentItem> item;
    int measurements = 0;
    QHash<MeasuredText, qreal> heights;
};

DocumentItemMeasurer::DocumentItemMeasurer(DocumentItemOptions options)
    : d(std::make_unique<Impl>()) {
    d->options = std::move(options);
    // The item's pointer and keys are never used: it only lays out.
    d->options.selectable = false;
    d->options.acceptsPointer = false;
}

DocumentItemMeasurer::~DocumentItemMeasurer() {
    d->item.reset();
    if (d->controller)
        d->controller->dispose();
}

std::shared_ptr<DocumentItemMeasurer>
DocumentItemMeasurer::shared(const DocumentItemOptions &options) {
    // Weak, so the list keeps no measurer alive: one lasts as long as some caller holds it, its
    // remembered heights included.
    static std::vector<std::weak_ptr<DocumentItemMeasurer>> measurers;
    // Must come before the loop, which uses the result of lock() without a null check.
    std::erase_if(measurers, [](const auto &measurer) { return measurer.expired(); });
    for (const auto &weak : measurers)
        if (auto measurer = weak.lock(); measurer->measuresAs(options))
            return measurer;
    auto made = std::make_shared<DocumentItemMeasurer>(options);
    measurers.push_back(made);
    return made;
}

bool DocumentItemMeasurer::measuresAs(const DocumentItemOptions &options) const {
    return sameLayoutOptions(d->options, options);
}

qreal DocumentItemMeasurer::heightForWidth(const delta::Delta &document, qreal width) {
    // The first call builds an item, the next 255 give it new documents, and the 257th starts
    // afresh.
    if (!d->item || d->measurements >= measurementsPerItem) {
        // The item goes before its controller is disposed of and replaced, as it and its mirror
        // were built on that controller.
        d->item.reset();
        if (d->controller)
            d->controller->dispose();
        d->controller = std::make_unique<Controller>(document, TextSelection::collapsed(0));
        // Stops edits only: setDocument does not look at this flag, so the next measurement can
        // still replace the document.
        d->controller->setReadOnly(true);
        d->item = std::make_unique<DocumentItem>(d->controller.get(), d->options);
        d->measurements = 0;
    } else {
        // A whole new document: the mirror builds it afresh, as an item's first build does.
        d->controller->setDocument(document);
    }
    ++d->measurements;
    return d->item->heightForWidth(width);
}

// The key must stand for the whole document. Only key and width are compared, and the document is
// read on a miss alone: a different document under a known key gets the height remembered for the
// first.
qreal DocumentItemMeasurer::heightForWidth(const QString &key, const delta::Delta &document,
                                           qreal width) {
    const MeasuredText entry{key, width};
    const auto found = d->heights.constFind(entry);
    if (found != d->heights.cend())
        return *found;
    // A bound on what a session of many flows keeps.
    if (d->heights.size() >= maximumRememberedHeights)
        d->heights.clear();
    const qreal height = heightForWidth(document, width);
    d->heights.insert(entry, height);
    return height;
}

}  // namespace rich_text
