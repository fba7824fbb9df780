// Embed hosting: the object handler that sizes and paints embed characters, the nodes and
// their views, baselines, and live widgets placed over the rectangles the layout reserves.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_mirror_internal.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace rich_text {

using delta::Op;
using detail::embedIdProperty;
using detail::embedObjectType;
using detail::embedTextFontProperty;
using detail::MirrorEmbedNode;
using detail::Placement;
using detail::ViewportGuard;

namespace {

// Paints "[embed]" for embeds that no builder claims.
class UnknownEmbedView final : public EmbedView {
public:
    UnknownEmbedView(QFont font, QColor color)
        : font_(std::move(font))
        , color_(std::move(color)) {}
    QSizeF size(qreal) override {
        const QFontMetricsF metrics(font_);
        return {metrics.horizontalAdvance(label()), metrics.height()};
    }
    void paint(QPainter &painter, const QRectF &rect) override {
        painter.save();
        painter.setFont(font_);
        painter.setPen(color_);
        // drawText takes a baseline, so the font's descent is kept free above the rectangle's
        // bottom; otherwise the label's tails would fall outside it.
        painter.drawText(QPointF(rect.left(), rect.bottom() - QFontMetricsF(font_).descent()),
                         label());
        painter.restore();
    }

private:
    static QString label() { return QStringLiteral("[embed]"); }
    QFont font_;
    QColor color_;
};

}  // namespace

// The label takes the surrounding text's font and its colour at 45% opacity, both fixed when the
// view is built.
std::unique_ptr<EmbedView> detail::UnknownEmbedBuilder::build(const EmbedContext &context) const {
    QColor muted = context.color;
    muted.setAlphaF(0.45f);
    return std::make_unique<UnknownEmbedView>(context.font, muted);
}

// Sizes and paints embed characters for the document layout.
class EmbedObjectHandler final : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    using Sizer = std::function<QSizeF(int position, const QTextFormat &format)>;
    using Painter = std::function<void(QPainter &, const QRectF &, const QTextFormat &)>;
    EmbedObjectHandler(Sizer sizer, Painter painter, QObject *parent)
        : QObject(parent)
        , sizer_(std::move(sizer))
        , painter_(std::move(painter)) {}
    QSizeF intrinsicSize(QTextDocument *, int position, const QTextFormat &format) override {
        return sizer_(position, format);
    }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                    const QTextFormat &format) override {
        painter_(*painter, rect, format);
    }

private:
    Sizer sizer_;
    Painter painter_;
};

// Connects the layout to the nodes: the layout asks the handler for sizes and painting, and the
// handler finds the node through the id in the character's format. A format whose node is gone
// gets an empty size and paints nothing.
void DocumentMirror::Impl::hostEmbeds() {
    handler = new EmbedObjectHandler(
        [impl = this](int position, const QTextFormat &format) {
            MirrorEmbedNode *node = impl->nodeOf(format);
            return node ? impl->sizeOf(*node, position, format) : QSizeF();
        },
        [impl = this](QPainter &painter, const QRectF &rect, const QTextFormat &format) {
            MirrorEmbedNode *node = impl->nodeOf(format);
            // Live embeds are skipped here because their widget covers the rectangle. The view
            // gets its full height, which can exceed the height the layout reserved.
            if (node && node->view && !node->live)
                node->view->paint(painter, QRectF(rect.x(), rect.y() + impl->drawnOffset(*node),
                                                  rect.width(), node->viewHeight));
        },
        q);
    doc->documentLayout()->registerHandler(embedObjectType, handler);
    // Embed widgets die with their views, before the viewport deletes its children.
    guard = new ViewportGuard(edit->viewport());
    guard->onDestroyed = [impl = this] { impl->dropAllViews(); };

    // Layout signals can come in bursts, so they share one queued placement. Scrolling places the
    // widgets at once, which keeps them in step with the text.
    auto place = [impl = this] { impl->queuePlacement(); };
    QObject::connect(doc->documentLayout(), &QAbstractTextDocumentLayout::update, q, place);
    QObject::connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, q,
                     place);
    QObject::connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, q,
                     [impl = this] { impl->placeWidgets(); });
    QObject::connect(edit->horizontalScrollBar(), &QScrollBar::valueChanged, q,
                     [impl = this] { impl->placeWidgets(); });
}

// Takes down what hostEmbeds() set up. The guard's callback is cleared before the guard is
// deleted, so the deletion cannot trigger it; the views are then dropped here, before the handler
// goes.
void DocumentMirror::Impl::unhostEmbeds() {
    if (guard)
        guard->onDestroyed = nullptr;
    delete guard.data();
    dropAllViews();
    delete handler;
}

// Builds the character format that ties an object character to its node by id. It also runs before
// the node has a view, from createNode(), and then leaves the middle alignment out, as there is
// nothing to measure yet.
QTextCharFormat DocumentMirror::Impl::embedFormat(const MirrorEmbedNode &node,
                                                  const Json &lineAttributes) const {
    QTextCharFormat format = charFormatFor(node.attributes_, lineAttributes);
    format.setVerticalAlignment(QTextCharFormat::AlignNormal);
    format.setObjectType(embedObjectType);
    format.setProperty(embedIdProperty, node.id);
    if (node.view && !node.block) {
        const Placement placement =
            placementOf(node, textFontOf(format), lineWidthAt(node.cursor.position()));
        if (placement.middle)
            alignInTheMiddle(format, placement);
    }
    return format;
}

// Once alignInTheMiddle() has run, the format's own font is only a placing aid, so the text font
// kept in the property comes first. Attributes the font leaves unset come from the document's
// default font.
QFont DocumentMirror::Impl::textFontOf(const QTextFormat &format) const {
    const QFont font = format.hasProperty(embedTextFontProperty)
                           ? qvariant_cast<QFont>(format.property(embedTextFontProperty))
                           : format.toCharFormat().font();
    return font.resolve(doc->defaultFont());
}

// Decides how an inline view hangs on the baseline. With a font descent of 4, a view 20 high with
// descent 3 reserves 17 above the baseline and draws its last 3 into the line's own descent. With
// descent 10 it would not fit there, so all 20 are reserved and the object is middle-aligned.
Placement DocumentMirror::Impl::placementOf(const MirrorEmbedNode &node, const QFont &textFont,
                                            qreal lineWidth) const {
    const QSizeF size = node.view->size(lineWidth);
    Placement placement;
    placement.viewHeight = std::max<qreal>(size.height(), 0);
    // The clamp keeps the ascent from going negative when a view reports a descent larger than its
    // height.
    placement.descent =
        node.block ? 0 : std::clamp<qreal>(node.view->descent(), 0, placement.viewHeight);
    const qreal ascent = placement.viewHeight - placement.descent;
    const QFontMetricsF metrics(textFont);
    if (placement.descent <= metrics.descent()) {
        placement.height = ascent;
        return placement;
    }
    placement.middle = true;
    placement.height = placement.viewHeight;
    return placement;
}

// A middle-aligned object reaches (height - xHeight / 2) / 2 below the baseline, the
// x-height being its format font's: that font is chosen to give the placement's descent. The
// text font stays in a property for the embed's view.
void DocumentMirror::Impl::alignInTheMiddle(QTextCharFormat &format,
                                            const Placement &placement) const {
    // Solves the formula above for the x-height: height 30 and descent 10 give 60 - 40 = 20, and
    // (30 - 20 / 2) / 2 is 10 again. A descent of half the height or more would give zero or less,
    // hence the minimum of 1.
    const int xHeight = std::max(1, int(std::lround(2 * placement.height - 4 * placement.descent)));
    // Must be read before setFont() below replaces the format's font; the property then carries it
    // for later calls to textFontOf().
    const QFont textFont = textFontOf(format);
    QFont placing = textFont;
    placing.setPixelSize(pixelSizeForXHeight(placing, xHeight));
    format.setProperty(embedTextFontProperty, textFont);
    format.setFont(placing, QTextCharFormat::FontPropertiesAll);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
}

// The pixel size at which the font's x-height comes closest to `xHeight`. Only the sizes the
// search visits are measured: a tall embed asks for a large size, and each size measured loads
// a font.
int DocumentMirror::Impl::pixelSizeForXHeight(const QFont &font, int xHeight) const {
    // Measured x-heights for this family, indexed by pixel size and kept between calls; -1 marks a
    // size not measured yet.
    std::vector<int> &heights = xHeights[font.family()];
    const auto heightAt = [&](int pixelSize) {
        if (int(heights.size()) <= pixelSize)
            heights.resize(std::size_t(pixelSize) + 1, -1);
        if (heights[std::size_t(pixelSize)] < 0) {
            QFont sized = font;
            sized.setPixelSize(std::max(1, pixelSize));
            heights[std::size_t(pixelSize)] = QFontMetrics(sized).xHeight();
        }
        return heights[std::size_t(pixelSize)];
    };
    int low = 1;
    int high = 8;
    // Doubles the upper bound until it is tall enough or reaches 4096, then halves the interval.
    // This relies on the x-height not shrinking as the size grows. If x-heights were half the
    // pixel size, a wanted 20 would stop at 64 and narrow down to 40.
    while (heightAt(high) < xHeight && high < 4096)
        high *= 2;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (heightAt(middle) < xHeight)
            low = middle + 1;
        else
            high = middle;
    }
    // The search ends on the smallest size that is tall enough, but the size below may be closer:
    // for a wanted 20, heights 19 and 22 choose the lower one. A tie keeps the larger.
    if (low > 1 && xHeight - heightAt(low - 1) < heightAt(low) - xHeight)
        return low - 1;
    return low;
}

MirrorEmbedNode *DocumentMirror::Impl::nodeOf(const QTextFormat &format) const {
    if (format.objectType() != embedObjectType)
        return nullptr;
    // Removed nodes have left this map, so a format that still carries their id finds nothing.
    const auto found = nodes.find(format.property(embedIdProperty).toULongLong());
    return found == nodes.end() ? nullptr : found->second.get();
}

MirrorEmbedNode *DocumentMirror::Impl::nodeAtPosition(qsizetype position) const {
    // The document's last character is its closing paragraph separator, which is never an embed,
    // so it is left out of the range.
    if (position < 0 || position >= doc->characterCount() - 1 ||
        doc->characterAt(int(position)) != QChar::ObjectReplacementCharacter)
        return nullptr;
    QTextCursor cursor(doc);
    // QTextCursor::charFormat() describes the character before the cursor, so the cursor goes one
    // past the embed.
    cursor.setPosition(int(position) + 1);
    return nodeOf(cursor.charFormat());
}

EmbedContext DocumentMirror::Impl::contextFor(const MirrorEmbedNode &node,
                                              const QTextCharFormat &format) const {
    EmbedContext context;
    context.controller = controller;
    context.node = &node;
    context.readOnly = controller && controller->isReadOnly();
    context.font = textFontOf(format);
    context.color = format.hasProperty(QTextFormat::ForegroundBrush)
                        ? format.foreground().color()
                        : edit->palette().color(QPalette::Text);
    context.editor = edit->parentWidget() ? edit->parentWidget() : edit;
    // Views die before their nodes and the mirror, so the node may be held here.
    context.repaint = [mirror = q, target = &node] { mirror->repaintEmbed(target); };
    context.relayout = [mirror = q, target = &node] { mirror->relayoutEmbed(target); };
    return context;
}

// Makes the node's view, falling back to the built-in one when the builder returns null, so
// node.view is set afterwards. A widget becomes a child of the viewport, whose coordinates
// placeWidgets() uses, and stays hidden until it has a place.
void DocumentMirror::Impl::buildView(MirrorEmbedNode &node, const QTextCharFormat &format) {
    const EmbedContext context = contextFor(node, format);
    node.view = node.builder->build(context);
    if (!node.view)
        node.view = builtInUnknown.build(context);
    if (QWidget *widget = node.view->widget()) {
        node.widget = widget;
        node.live = true;
        widget->setParent(edit->viewport());
        widget->hide();
        // Counted before queuePlacement(), which does nothing while the count is zero.
        ++liveWidgets;
        queuePlacement();
    }
}

void DocumentMirror::Impl::dropView(MirrorEmbedNode &node) {
    // The view may delete its own widget when it goes. The QPointer then reads null and the delete
    // below does nothing; otherwise the widget is deleted here.
    const QPointer<QWidget> widget = node.widget;
    // Guarded by the live flag, so dropping a node twice, as when retire() follows dropAllViews(),
    // lowers the count only once.
    if (node.live)
        --liveWidgets;
    node.live = false;
    node.view.reset();
    delete widget.data();
    node.widget = nullptr;
}

// Creates the node for one embed insert and stores it before building its view, so it can already
// be found by id. The raw pointer stays valid because the map owns the node through a unique_ptr.
MirrorEmbedNode *DocumentMirror::Impl::createNode(const Op &op, qsizetype position,
                                                  const Json &lineAttributes) {
    auto node = std::make_unique<MirrorEmbedNode>();
    node->id = nextId++;
    node->insertValue_ = op.embed.get();
    node->value_ = openEmbed(node->insertValue_);
    node->attributes_ = op.attributes.get();
    // The built-in builder stands in when the configuration names none, so the node's builder is
    // not null when isBlock() is called below.
    const EmbedBuilder *unknown =
        config->unknownEmbedBuilder ? config->unknownEmbedBuilder.get() : &builtInUnknown;
    node->builder = findEmbedBuilder(config->embedBuilders, unknown, node->value_);
    node->block = node->builder->isBlock(node->value_);
    // Qt moves the cursor along with edits before it, which keeps the node's position current
    // without renumbering.
    node->cursor = QTextCursor(doc);
    node->cursor.setPosition(int(position));
    MirrorEmbedNode *raw = node.get();
    nodes.emplace(raw->id, std::move(node));
    buildView(*raw, embedFormat(*raw, lineAttributes));
    return raw;
}

// A removed node stays for whoever still holds it, without its view or its data: a pasted
// image's data URL is not kept alive by a deletion.
void DocumentMirror::Impl::retire(MirrorEmbedNode &node) {
    // The view goes first, since its context points at this node and its callbacks may use it.
    dropView(node);
    node.removed = true;
    node.cursor = QTextCursor();
    node.insertValue_ = nullptr;
    node.value_ = {};
    node.attributes_ = nullptr;
}

void DocumentMirror::Impl::removeNode(MirrorEmbedNode *node) {
    const auto found = nodes.find(node->id);
    if (found == nodes.end())
        return;
    // Ownership moves out before the erase, which would otherwise destroy the node; removedNodes
    // then keeps it for holders of the pointer.
    std::unique_ptr<MirrorEmbedNode> owned = std::move(found->second);
    nodes.erase(found);
    retire(*owned);
    removedNodes.push_back(std::move(owned));
}

// The nodes of the object characters in [start, end).
std::vector<MirrorEmbedNode *> DocumentMirror::Impl::nodesIn(qsizetype start, qsizetype end) const {
    std::vector<MirrorEmbedNode *> found;
    if (nodes.empty())
        return found;
    for (QTextBlock block = doc->findBlock(int(start)); block.isValid() && block.position() < end;
         block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() >= end)
                break;
            if (fragment.position() + fragment.length() <= start)
                continue;
            // Each node has its own id in its format, so neighbouring embeds do not merge into one
            // fragment and one lookup per fragment is enough.
            if (MirrorEmbedNode *node = nodeOf(fragment.charFormat()))
                found.push_back(node);
        }
    return found;
}

// The width left for content at a position, after margins and indents. A text width of 400 with
// document margin 4, left margin 20 and one indent of 40 leaves 400 - 8 - 20 - 40 = 332. A
// document without a set text width uses the viewport's.
qreal DocumentMirror::Impl::lineWidthAt(int position) const {
    qreal width = doc->textWidth();
    if (width <= 0)
        width = edit->viewport()->width();
    width -= 2 * doc->documentMargin();
    const QTextBlock block = doc->findBlock(position);
    const QTextBlockFormat format = block.blockFormat();
    width -= format.leftMargin() + format.rightMargin() + format.textIndent() +
             format.indent() * doc->indentWidth();
    if (const QTextList *list = block.textList())
        width -= list->format().indent() * doc->indentWidth();
    // Views are therefore never asked for their size at a zero or negative width.
    return std::max<qreal>(width, 1);
}

// Answers the layout's size request and stores the result in the node, where drawnOffset() and
// documentRectOf() read it later. The returned height is what the layout reserves, which may be
// less than viewHeight.
QSizeF DocumentMirror::Impl::sizeOf(MirrorEmbedNode &node, int position,
                                    const QTextFormat &format) {
    if (!node.view)
        return {};
    const qreal lineWidth = lineWidthAt(position);
    const qreal width = node.block ? lineWidth : node.view->size(lineWidth).width();
    const Placement placement = placementOf(node, textFontOf(format), lineWidth);
    node.viewHeight = placement.viewHeight;
    node.descent = placement.descent;
    node.size = QSizeF(std::max<qreal>(width, 0), placement.height);
    return node.size;
}

// Where the view's rectangle lies below the one Qt draws the embed in: Qt centres a
// middle-aligned object in its line, and the view's baseline belongs on the line's.
qreal DocumentMirror::Impl::drawnOffset(const MirrorEmbedNode &node) const {
    if (node.removed || node.block || node.descent <= 0)
        return 0;
    const int position = node.cursor.position();
    QTextCursor at(doc);
    at.setPosition(position + 1);
    // Only middle-aligned objects are centred by Qt; the others already stand on the baseline and
    // need no shift.
    if (at.charFormat().verticalAlignment() != QTextCharFormat::AlignMiddle)
        return 0;
    const QTextBlock block = doc->findBlock(position);
    const QTextLayout *layout = block.layout();
    if (!layout)
        return 0;
    const QTextLine line = layout->lineForTextPosition(position - block.position());
    if (!line.isValid())
        return 0;
    // With line ascent 24 and descent 12, an embed 30 high is centred at (36 - 30) / 2 = 3. If its
    // descent is 10, its top belongs at 24 - 20 = 4, so it is drawn 1 lower.
    const qreal centredTop = (line.ascent() + line.descent() - node.size.height()) / 2;
    const qreal baselineTop = line.ascent() - (node.viewHeight - node.descent);
    return baselineTop - centredTop;
}

// Gives the view's rectangle in document coordinates, or a null one when the node is removed or
// its block has no lines laid out. Callers take null as not showing.
QRectF DocumentMirror::Impl::documentRectOf(const MirrorEmbedNode &node) const {
    if (node.removed)
        return {};
    const int position = node.cursor.position();
    const QTextBlock block = doc->findBlock(position);
    const QTextLayout *layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return {};
    const int inBlock = position - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return {};
    const qreal left = line.cursorToX(inBlock);
    const qreal right = line.cursorToX(inBlock + 1);
    const QPointF origin = layout->position();
    // The view's own rectangle: its baseline on the line's.
    const qreal top = line.ascent() - (node.viewHeight - node.descent);
    // In right-to-left text the embed's end lies left of its start, hence the minimum and the
    // absolute width.
    return {origin.x() + std::min(left, right), origin.y() + line.y() + top, std::abs(right - left),
            node.viewHeight};
}

QPointF DocumentMirror::Impl::scrollOffset() const {
    return {qreal(edit->horizontalScrollBar()->value()), qreal(edit->verticalScrollBar()->value())};
}

// Merges requests into one placement on the next pass of the event loop. With q as the timer's
// context, the call is dropped if the mirror is destroyed first.
void DocumentMirror::Impl::queuePlacement() {
    if (placementQueued || liveWidgets == 0)
        return;
    placementQueued = true;
    QTimer::singleShot(0, q, [this] {
        // Cleared before placing, so a request raised meanwhile can queue another pass.
        placementQueued = false;
        placeWidgets();
    });
}

void DocumentMirror::Impl::placeWidgets() {
    if (liveWidgets == 0)
        return;
    for (const auto &[id, node] : nodes) {
        if (!node->widget)
            continue;
        const QRectF rect = documentRectOf(*node);
        // Without a laid-out line there is no place for the widget, and leaving it visible would
        // show it at its old one.
        if (rect.isNull()) {
            node->widget->hide();
            continue;
        }
        node->widget->setGeometry(rect.translated(-scrollOffset()).toAlignedRect());
        node->widget->show();
    }
}

// The nodes stay, without views: sizeOf() then returns an empty size and the handler paints
// nothing.
void DocumentMirror::Impl::dropAllViews() {
    for (auto &[id, node] : nodes)
        dropView(*node);
}

const EmbedNode *DocumentMirror::embedAt(qsizetype offset) const {
    return d->nodeAtPosition(offset);
}

EmbedView *DocumentMirror::viewOf(const EmbedNode *node) const {
    const auto *mirrored = static_cast<const MirrorEmbedNode *>(node);
    if (!node || mirrored->removed)
        return nullptr;
    return mirrored->view.get();
}

bool DocumentMirror::hasLiveViews() const {
    return d->liveWidgets > 0;
}

// The same rectangle as documentRectOf(), moved into viewport coordinates by the scroll offset.
QRectF DocumentMirror::rectOf(const EmbedNode *node) const {
    if (!node)
        return {};
    const QRectF rect = d->documentRectOf(*static_cast<const MirrorEmbedNode *>(node));
    return rect.isNull() ? rect : rect.translated(-d->scrollOffset());
}

const EmbedNode *DocumentMirror::embedAtPoint(QPoint viewportPoint) const {
    const QPointF point = QPointF(viewportPoint) + d->scrollOffset();
    const int position = d->doc->documentLayout()->hitTest(point, Qt::FuzzyHit);
    // A hit on an embed's far half gives the position after it: for an embed at 7 that is 8, so 7
    // is tried too. The fuzzy hit also answers for points beside the text, which the rectangle
    // check rejects.
    for (const int candidate : {position, position - 1}) {
        const MirrorEmbedNode *node = d->nodeAtPosition(candidate);
        if (node && d->documentRectOf(*node).contains(point))
            return node;
    }
    return nullptr;
}

void DocumentMirror::relayoutEmbed(const EmbedNode *node) {
    const auto *mirrored = static_cast<const MirrorEmbedNode *>(node);
    if (!node || mirrored->removed)
        return;
    // Marking the one character dirty makes the layout ask for its size again; the queued
    // placement then moves the live widgets to match.
    d->doc->markContentsDirty(int(mirrored->cursor.position()), 1);
    d->queuePlacement();
}

void DocumentMirror::repaintEmbed(const EmbedNode *node) {
    const QRectF rect = rectOf(node);
    // Covers null and removed nodes as well, for which rectOf() gives an empty rectangle.
    if (rect.isEmpty())
        return;
    d->edit->viewport()->update(rect.toAlignedRect().adjusted(-1, -1, 1, 1));
    // The signal carries document coordinates, so the scroll offset that rectOf() took off is
    // added back.
    emit embedRepaintRequested(rect.translated(d->scrollOffset()));
}

}  // namespace rich_text

#include "mirror_embeds.moc"
