#include "lib/rich_text/editor/document_mirror.h"

#include "lib/rich_text/controller.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rich_text {

using delta::Delta;
using delta::Op;

namespace {

// The object type of an embed's character and the property that names its node.
constexpr int embedObjectType = QTextFormat::UserObject + 1;
constexpr int embedIdProperty = QTextFormat::UserProperty + 1;
// On a block format and its list's format: which items may share a list ("kind/indent"); and
// on the block format the indent alone.
constexpr int listKeyProperty = QTextFormat::UserProperty + 2;
constexpr int listIndentProperty = QTextFormat::UserProperty + 3;
// The text font around an embed whose own format's font only serves to place it (see
// placeBelowBaseline).
constexpr int embedTextFontProperty = QTextFormat::UserProperty + 4;

constexpr std::array<qreal, 6> headerScales{2.0, 1.5, 1.25, 1.1, 1.0, 0.9};

const Json &entry(const Json &attributes, const char *key) {
    static const Json none;
    if (!attributes.is_object())
        return none;
    const auto found = attributes.find(key);
    return found == attributes.end() ? none : *found;
}

bool isSet(const Json &value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_string())
        return !value.get_ref<const std::string &>().empty();
    if (value.is_number())
        return value.get<double>() != 0;
    return !value.is_null();
}

QString text(const Json &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A number, or text that reads as one.
std::optional<qreal> number(const Json &value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        QString digits = text(value).trimmed();
        if (digits.endsWith(u"px"))
            digits.chop(2);
        bool ok = false;
        const qreal read = digits.toDouble(&ok);
        if (ok && std::isfinite(read))
            return read;
    }
    return std::nullopt;
}

// "#rrggbb" or "#aarrggbb"; anything else is no colour.
std::optional<QColor> colorValue(const Json &value) {
    const QString name = text(value);
    if ((name.size() != 7 && name.size() != 9) || name.front() != u'#')
        return std::nullopt;
    for (qsizetype i = 1; i < name.size(); ++i)
        if (!isxdigit(name.at(i).toLatin1()))
            return std::nullopt;
    const QColor color = QColor::fromString(name);
    return color.isValid() ? std::optional(color) : std::nullopt;
}

int headerLevel(const Json &lineAttributes) {
    const auto level = number(entry(lineAttributes, "header"));
    if (!level || *level != std::floor(*level) || *level < 1 || *level > 6)
        return 0;
    return int(*level);
}

int indentLevel(const Json &lineAttributes) {
    const auto level = number(entry(lineAttributes, "indent"));
    if (!level || *level < 1)
        return 0;
    return int(std::min<qreal>(*level, 16));
}

QString listKind(const Json &lineAttributes) {
    const QString kind = text(entry(lineAttributes, "list"));
    if (kind == u"ordered" || kind == u"bullet")
        return kind;
    if (kind == u"checked" || kind == u"unchecked")
        return QStringLiteral("check");
    return {};
}

QStringList monospaceFamilies() {
    return {QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("Courier New")};
}

// Characters that QTextCursor::insertText would turn into block boundaries; they are kept one
// for one so that offsets still agree.
QString withoutBlockBreaks(QString piece) {
    for (QChar &character : piece) {
        const char16_t unit = character.unicode();
        if (unit == u'\r' || unit == 0x2029)
            character = u' ';
        else if (unit == 0xFDD0 || unit == 0xFDD1)
            character = QChar(QChar::ReplacementCharacter);
    }
    return piece;
}

// The attributes of the line feed at or after `offset`: those of the line holding it.
const Json &lineAttributesAt(const Delta &document, qsizetype offset) {
    static const Json none;
    while (true) {
        const Delta::Leaf leaf = document.leafAt(offset);
        if (!leaf.op)
            return none;
        if (!leaf.op->isEmbed() && leaf.op->text.indexOf(u'\n', leaf.offset) >= 0)
            return leaf.op->attributes.get();
        offset += leaf.op->length() - leaf.offset;
    }
}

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
        painter.drawText(QPointF(rect.left(), rect.bottom() - QFontMetricsF(font_).descent()),
                         label());
        painter.restore();
    }

private:
    static QString label() { return QStringLiteral("[embed]"); }
    QFont font_;
    QColor color_;
};

class UnknownEmbedBuilder final : public EmbedBuilder {
public:
    std::string key() const override { return {}; }
    std::unique_ptr<EmbedView> build(const EmbedContext &context) const override {
        QColor muted = context.color;
        muted.setAlphaF(0.45f);
        return std::make_unique<UnknownEmbedView>(context.font, muted);
    }
};

class MirrorEmbedNode final : public EmbedNode {
public:
    const Json &insertValue() const override { return insertValue_; }
    const EmbedValue &value() const override { return value_; }
    const Json &attributes() const override { return attributes_; }
    qsizetype offset() const override { return removed ? -1 : cursor.position(); }

    quint64 id = 0;
    Json insertValue_;
    EmbedValue value_;
    Json attributes_;
    // Sits just before the object character; the document moves it with edits.
    QTextCursor cursor;
    bool removed = false;
    const EmbedBuilder *builder = nullptr;
    bool block = false;
    std::unique_ptr<EmbedView> view;
    // A live view's widget; `live` stays true while the view lives, whoever deletes the widget.
    QPointer<QWidget> widget;
    bool live = false;
    // The size the layout was last given, and where the view's own rectangle lies in it.
    QSizeF size;
    qreal viewHeight = 0;
    qreal descent = 0;
};

// How an inline embed with a descent sits in its line. Qt's document layout gives an inline
// object no descent unless it is aligned in the middle; so an embed that reaches no deeper than
// the text hangs below its rectangle into the text's descent, and a deeper one is aligned in the
// middle with a font that gives it exactly its descent. Qt draws a middle-aligned object centred
// in its line; the painter moves it back onto the baseline (drawnOffset).
struct Placement {
    bool middle = false;
    qreal height = 0;  // what the layout reserves
    qreal viewHeight = 0;
    qreal descent = 0;
};

// Calls back when the viewport starts deleting its children, before it deletes embed widgets.
class ViewportGuard final : public QObject {
public:
    explicit ViewportGuard(QObject *parent)
        : QObject(parent) {}
    ~ViewportGuard() override {
        if (onDestroyed)
            onDestroyed();
    }
    std::function<void()> onDestroyed;
};

}  // namespace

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

struct DocumentMirror::Impl {
    DocumentMirror *q = nullptr;
    QTextEdit *edit = nullptr;
    QTextDocument *doc = nullptr;
    const EditorConfig *config = nullptr;
    Controller *controller = nullptr;
    Delta document;

    std::unordered_map<quint64, std::unique_ptr<MirrorEmbedNode>> nodes;
    // x-heights of fonts by pixel size, for placing embeds below the baseline.
    mutable std::map<QString, std::vector<int>> xHeights;
    // Removed nodes stay readable (offset -1) for whoever still holds them.
    std::vector<std::unique_ptr<MirrorEmbedNode>> removedNodes;
    quint64 nextId = 1;
    int liveWidgets = 0;
    bool placementQueued = false;
    UnknownEmbedBuilder builtInUnknown;
    EmbedObjectHandler *handler = nullptr;
    QPointer<ViewportGuard> guard;

    // ---- formats

    QColor codeBackground() const {
        const QPalette palette = edit->palette();
        QColor base = palette.color(QPalette::Base);
        const QColor ink = palette.color(QPalette::Text);
        base.setRgbF(base.redF() * 0.92f + ink.redF() * 0.08f,
                     base.greenF() * 0.92f + ink.greenF() * 0.08f,
                     base.blueF() * 0.92f + ink.blueF() * 0.08f);
        return base;
    }

    QTextCharFormat charFormatFor(const Json &inlineAttributes, const Json &lineAttributes) const {
        QTextCharFormat format;
        const qreal body = config->fontSize;
        std::optional<qreal> pixels;
        if (const int level = headerLevel(lineAttributes)) {
            format.setFontWeight(QFont::Bold);
            pixels = body * headerScales[std::size_t(level - 1)];
        }
        if (isSet(entry(lineAttributes, "code-block"))) {
            format.setFontFamilies(monospaceFamilies());
            format.setFontFixedPitch(true);
        }
        if (!inlineAttributes.is_object() || inlineAttributes.empty()) {
            if (pixels)
                format.setProperty(QTextFormat::FontPixelSize, qRound(*pixels));
            return format;
        }
        if (isSet(entry(inlineAttributes, "bold")))
            format.setFontWeight(QFont::Bold);
        if (isSet(entry(inlineAttributes, "italic")))
            format.setFontItalic(true);
        if (isSet(entry(inlineAttributes, "underline")))
            format.setFontUnderline(true);
        if (isSet(entry(inlineAttributes, "strike")))
            format.setFontStrikeOut(true);
        if (isSet(entry(inlineAttributes, "code"))) {
            format.setFontFamilies(monospaceFamilies());
            format.setFontFixedPitch(true);
            format.setBackground(codeBackground());
        }
        if (const QString href = text(entry(inlineAttributes, "link")); !href.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(href);
            format.setFontUnderline(true);
            format.setForeground(edit->palette().color(QPalette::Link));
        }
        if (const auto color = colorValue(entry(inlineAttributes, "color")))
            format.setForeground(*color);
        if (const auto color = colorValue(entry(inlineAttributes, "background")))
            format.setBackground(*color);
        const QString script = text(entry(inlineAttributes, "script"));
        if (script == u"sub")
            format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        else if (script == u"super")
            format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        const Json &size = entry(inlineAttributes, "size");
        if (const auto value = number(size)) {
            if (*value == 0)
                pixels = body;
            else if (*value > 0)
                pixels = *value;
        } else if (size.is_string()) {
            const auto named = config->namedSizes.find(text(size));
            if (named != config->namedSizes.end() && named->second > 0)
                pixels = named->second;
        }
        if (isSet(entry(inlineAttributes, "small")))
            pixels = pixels.value_or(body) * 0.8;
        if (pixels)
            format.setProperty(QTextFormat::FontPixelSize, std::max(1, qRound(*pixels)));
        const Json &font = entry(inlineAttributes, "font");
        if (!font.is_null() && config->styleBuilder) {
            if (const auto style = config->styleBuilder("font", font);
                style && !style->family.isEmpty())
                format.setFontFamilies(QStringList{style->family} + style->fallbacks);
        }
        return format;
    }

    QTextBlockFormat blockFormatFor(const Json &lineAttributes) const {
        QTextBlockFormat format;
        if (!lineAttributes.is_object() || lineAttributes.empty())
            return format;
        const qreal em = config->fontSize;
        if (const int level = headerLevel(lineAttributes))
            format.setHeadingLevel(level);
        const QString align = text(entry(lineAttributes, "align"));
        if (align == u"left")
            format.setAlignment(Qt::AlignLeft);
        else if (align == u"center")
            format.setAlignment(Qt::AlignHCenter);
        else if (align == u"right")
            format.setAlignment(Qt::AlignRight);
        else if (align == u"justify")
            format.setAlignment(Qt::AlignJustify);
        if (const auto height = number(entry(lineAttributes, "line-height")); height && *height > 0)
            format.setLineHeight(*height * 100, QTextBlockFormat::ProportionalHeight);
        if (text(entry(lineAttributes, "direction")) == u"rtl")
            format.setLayoutDirection(Qt::RightToLeft);
        const int indent = indentLevel(lineAttributes);
        const QString kind = listKind(lineAttributes);
        qreal leftMargin = 0;
        if (!kind.isEmpty()) {
            format.setProperty(listKeyProperty, kind + u'/' + QString::number(indent));
            format.setProperty(listIndentProperty, indent);
            const QString list = text(entry(lineAttributes, "list"));
            if (list == u"checked")
                format.setMarker(QTextBlockFormat::MarkerType::Checked);
            else if (list == u"unchecked")
                format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
        } else {
            leftMargin += indent * 2 * em;
        }
        if (isSet(entry(lineAttributes, "blockquote"))) {
            leftMargin += em;
            QColor shade = codeBackground();
            format.setBackground(shade);
        }
        if (isSet(entry(lineAttributes, "code-block")))
            format.setBackground(codeBackground());
        if (leftMargin > 0)
            format.setLeftMargin(leftMargin);
        return format;
    }

    QTextListFormat listFormatFor(const QString &key) const {
        QTextListFormat format;
        const QString kind = key.section(u'/', 0, 0);
        format.setStyle(kind == u"ordered" ? QTextListFormat::ListDecimal
                                           : QTextListFormat::ListDisc);
        format.setIndent(key.section(u'/', 1, 1).toInt() + 1);
        format.setProperty(listKeyProperty, key);
        return format;
    }

    QTextCharFormat embedFormat(const MirrorEmbedNode &node, const Json &lineAttributes) const {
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

    QFont textFontOf(const QTextFormat &format) const {
        const QFont font = format.hasProperty(embedTextFontProperty)
                               ? qvariant_cast<QFont>(format.property(embedTextFontProperty))
                               : format.toCharFormat().font();
        return font.resolve(doc->defaultFont());
    }

    Placement placementOf(const MirrorEmbedNode &node, const QFont &textFont,
                          qreal lineWidth) const {
        const QSizeF size = node.view->size(lineWidth);
        Placement placement;
        placement.viewHeight = std::max<qreal>(size.height(), 0);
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
    void alignInTheMiddle(QTextCharFormat &format, const Placement &placement) const {
        const int xHeight =
            std::max(1, int(std::lround(2 * placement.height - 4 * placement.descent)));
        const QFont textFont = textFontOf(format);
        QFont placing = textFont;
        placing.setPixelSize(pixelSizeForXHeight(placing, xHeight));
        format.setProperty(embedTextFontProperty, textFont);
        format.setFont(placing, QTextCharFormat::FontPropertiesAll);
        format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    }

    // The pixel size at which the font's x-height comes closest to `xHeight`.
    int pixelSizeForXHeight(const QFont &font, int xHeight) const {
        std::vector<int> &heights = xHeights[font.family()];
        const auto heightAt = [&](int pixelSize) {
            while (int(heights.size()) <= pixelSize) {
                QFont sized = font;
                sized.setPixelSize(std::max<int>(1, int(heights.size())));
                heights.push_back(QFontMetrics(sized).xHeight());
            }
            return heights[pixelSize];
        };
        int low = 1;
        int high = 8;
        while (heightAt(high) < xHeight && high < 4096)
            high *= 2;
        while (low < high) {
            const int middle = (low + high) / 2;
            if (heightAt(middle) < xHeight)
                low = middle + 1;
            else
                high = middle;
        }
        if (low > 1 && xHeight - heightAt(low - 1) < heightAt(low) - xHeight)
            return low - 1;
        return low;
    }

    // ---- embeds

    MirrorEmbedNode *nodeOf(const QTextFormat &format) const {
        if (format.objectType() != embedObjectType)
            return nullptr;
        const auto found = nodes.find(format.property(embedIdProperty).toULongLong());
        return found == nodes.end() ? nullptr : found->second.get();
    }

    MirrorEmbedNode *nodeAtPosition(qsizetype position) const {
        if (position < 0 || position >= doc->characterCount() - 1 ||
            doc->characterAt(int(position)) != QChar::ObjectReplacementCharacter)
            return nullptr;
        QTextCursor cursor(doc);
        cursor.setPosition(int(position) + 1);
        return nodeOf(cursor.charFormat());
    }

    EmbedContext contextFor(const MirrorEmbedNode &node, const QTextCharFormat &format) const {
        EmbedContext context;
        context.controller = controller;
        context.node = &node;
        context.readOnly = controller && controller->isReadOnly();
        context.font = textFontOf(format);
        context.color = format.hasProperty(QTextFormat::ForegroundBrush)
                            ? format.foreground().color()
                            : edit->palette().color(QPalette::Text);
        context.editor = edit->parentWidget() ? edit->parentWidget() : edit;
        return context;
    }

    void buildView(MirrorEmbedNode &node, const QTextCharFormat &format) {
        const EmbedContext context = contextFor(node, format);
        node.view = node.builder->build(context);
        if (!node.view)
            node.view = builtInUnknown.build(context);
        if (QWidget *widget = node.view->widget()) {
            node.widget = widget;
            node.live = true;
            widget->setParent(edit->viewport());
            widget->hide();
            ++liveWidgets;
            queuePlacement();
        }
    }

    void dropView(MirrorEmbedNode &node) {
        const QPointer<QWidget> widget = node.widget;
        if (node.live)
            --liveWidgets;
        node.live = false;
        node.view.reset();
        delete widget.data();
        node.widget = nullptr;
    }

    MirrorEmbedNode *createNode(const Op &op, qsizetype position, const Json &lineAttributes) {
        auto node = std::make_unique<MirrorEmbedNode>();
        node->id = nextId++;
        node->insertValue_ = op.embed.get();
        node->value_ = openEmbed(node->insertValue_);
        node->attributes_ = op.attributes.get();
        const EmbedBuilder *unknown =
            config->unknownEmbedBuilder ? config->unknownEmbedBuilder.get() : &builtInUnknown;
        node->builder = findEmbedBuilder(config->embedBuilders, unknown, node->value_);
        node->block = node->builder->isBlock(node->value_);
        node->cursor = QTextCursor(doc);
        node->cursor.setPosition(int(position));
        MirrorEmbedNode *raw = node.get();
        nodes.emplace(raw->id, std::move(node));
        buildView(*raw, embedFormat(*raw, lineAttributes));
        return raw;
    }

    // A removed node stays for whoever still holds it, without its view or its data: a pasted
    // image's data URL is not kept alive by a deletion.
    void retire(MirrorEmbedNode &node) {
        dropView(node);
        node.removed = true;
        node.cursor = QTextCursor();
        node.insertValue_ = nullptr;
        node.value_ = {};
        node.attributes_ = nullptr;
    }

    void removeNode(MirrorEmbedNode *node) {
        const auto found = nodes.find(node->id);
        if (found == nodes.end())
            return;
        std::unique_ptr<MirrorEmbedNode> owned = std::move(found->second);
        nodes.erase(found);
        retire(*owned);
        removedNodes.push_back(std::move(owned));
    }

    // The nodes of the object characters in [start, end).
    std::vector<MirrorEmbedNode *> nodesIn(qsizetype start, qsizetype end) const {
        std::vector<MirrorEmbedNode *> found;
        if (nodes.empty())
            return found;
        for (QTextBlock block = doc->findBlock(int(start));
             block.isValid() && block.position() < end; block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.position() >= end)
                    break;
                if (fragment.position() + fragment.length() <= start)
                    continue;
                if (MirrorEmbedNode *node = nodeOf(fragment.charFormat()))
                    found.push_back(node);
            }
        return found;
    }

    qreal lineWidthAt(int position) const {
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
        return std::max<qreal>(width, 1);
    }

    QSizeF sizeOf(MirrorEmbedNode &node, int position, const QTextFormat &format) {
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
    qreal drawnOffset(const MirrorEmbedNode &node) const {
        if (node.removed || node.block || node.descent <= 0)
            return 0;
        const int position = node.cursor.position();
        QTextCursor at(doc);
        at.setPosition(position + 1);
        if (at.charFormat().verticalAlignment() != QTextCharFormat::AlignMiddle)
            return 0;
        const QTextBlock block = doc->findBlock(position);
        const QTextLayout *layout = block.layout();
        if (!layout)
            return 0;
        const QTextLine line = layout->lineForTextPosition(position - block.position());
        if (!line.isValid())
            return 0;
        const qreal centredTop = (line.ascent() + line.descent() - node.size.height()) / 2;
        const qreal baselineTop = line.ascent() - (node.viewHeight - node.descent);
        return baselineTop - centredTop;
    }

    QRectF documentRectOf(const MirrorEmbedNode &node) const {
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
        return {origin.x() + std::min(left, right), origin.y() + line.y() + top,
                std::abs(right - left), node.viewHeight};
    }

    QPointF scrollOffset() const {
        return {qreal(edit->horizontalScrollBar()->value()),
                qreal(edit->verticalScrollBar()->value())};
    }

    void queuePlacement() {
        if (placementQueued || liveWidgets == 0)
            return;
        placementQueued = true;
        QTimer::singleShot(0, q, [this] {
            placementQueued = false;
            placeWidgets();
        });
    }

    void placeWidgets() {
        if (liveWidgets == 0)
            return;
        for (const auto &[id, node] : nodes) {
            if (!node->widget)
                continue;
            const QRectF rect = documentRectOf(*node);
            if (rect.isNull()) {
                node->widget->hide();
                continue;
            }
            node->widget->setGeometry(rect.translated(-scrollOffset()).toAlignedRect());
            node->widget->show();
        }
    }

    void dropAllViews() {
        for (auto &[id, node] : nodes)
            dropView(*node);
    }

    // ---- lines

    void setLine(const QTextBlock &block, const Json &lineAttributes) {
        QTextCursor cursor(block);
        // List membership is the block format's object index; joinLists settles it.
        QTextBlockFormat format = blockFormatFor(lineAttributes);
        format.setObjectIndex(block.blockFormat().objectIndex());
        cursor.setBlockFormat(format);
        cursor.setBlockCharFormat(charFormatFor(nullptr, lineAttributes));
    }

    // Sets the formats of [start, end) from the mirrored document's attributes.
    void formatRange(qsizetype start, qsizetype end) {
        QTextCursor cursor(doc);
        QTextBlock block;
        const Json *lineAttributes = nullptr;
        auto lineOf = [&](qsizetype position) -> const Json & {
            if (!block.isValid() || position < block.position() ||
                position >= block.position() + block.length()) {
                block = doc->findBlock(int(position));
                lineAttributes = &lineAttributesAt(document, block.position() + block.length() - 1);
            }
            return *lineAttributes;
        };
        qsizetype at = start;
        while (at < end) {
            const Delta::Leaf leaf = document.leafAt(at);
            if (!leaf.op)
                break;
            const Op &op = *leaf.op;
            const qsizetype stop = std::min(end, at + op.length() - leaf.offset);
            if (op.isEmbed()) {
                if (MirrorEmbedNode *node = nodeAtPosition(at)) {
                    const bool changed =
                        !delta::sameAttributes(node->attributes_, op.attributes.get());
                    node->attributes_ = op.attributes.get();
                    const QTextCharFormat format = embedFormat(*node, lineOf(at));
                    cursor.setPosition(int(at));
                    cursor.setPosition(int(at) + 1, QTextCursor::KeepAnchor);
                    cursor.setCharFormat(format);
                    if (changed) {
                        dropView(*node);
                        buildView(*node, format);
                        cursor.setCharFormat(embedFormat(*node, lineOf(at)));
                        doc->markContentsDirty(int(at), 1);
                    }
                }
            } else {
                qsizetype pieceStart = at;
                while (pieceStart < stop) {
                    qsizetype newline = op.text.indexOf(u'\n', leaf.offset + (pieceStart - at));
                    qsizetype pieceEnd =
                        newline < 0 ? stop : std::min(stop, at + newline - leaf.offset);
                    if (pieceEnd > pieceStart) {
                        cursor.setPosition(int(pieceStart));
                        cursor.setPosition(int(pieceEnd), QTextCursor::KeepAnchor);
                        cursor.setCharFormat(
                            charFormatFor(op.attributes.get(), lineOf(pieceStart)));
                    }
                    pieceStart = pieceEnd + 1;  // past the line feed
                }
            }
            at = stop;
        }
    }

    static QString listKeyOf(const QTextBlock &block) {
        return block.blockFormat().property(listKeyProperty).toString();
    }
    static int listIndentOf(const QTextBlock &block) {
        return block.blockFormat().intProperty(listIndentProperty);
    }

    // The list of the item before `block` with the same kind and indent, when only items
    // indented deeper stand between them (a nested list does not end its parent list).
    static QTextList *siblingList(const QTextBlock &block, const QString &key) {
        const int indent = listIndentOf(block);
        for (QTextBlock before = block.previous(); before.isValid(); before = before.previous()) {
            const QString beforeKey = listKeyOf(before);
            if (beforeKey.isEmpty())
                return nullptr;
            if (listIndentOf(before) > indent)
                continue;
            return beforeKey == key ? before.textList() : nullptr;
        }
        return nullptr;
    }

    // Puts list items of one kind and indent into one QTextList where only deeper items stand
    // between them; from `first` on, until a line that is no list item and needed no change
    // past block `lastNumber`.
    void joinLists(QTextBlock first, int lastNumber) {
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            const QString key = listKeyOf(block);
            QTextList *current = block.textList();
            QTextList *wanted = nullptr;
            bool create = false;
            if (!key.isEmpty()) {
                if (QTextList *sibling = siblingList(block, key))
                    wanted = sibling;
                else if (current && current->item(0) == block &&
                         current->format().property(listKeyProperty).toString() == key)
                    wanted = current;
                else
                    create = true;
            }
            if (create || wanted != current) {
                QTextCursor cursor(block);
                if (create) {
                    cursor.createList(listFormatFor(key));
                } else {
                    QTextBlockFormat format = block.blockFormat();
                    format.setObjectIndex(wanted ? wanted->objectIndex() : -1);
                    cursor.setBlockFormat(format);
                }
            } else if (key.isEmpty() && block.blockNumber() > lastNumber) {
                break;
            }
        }
    }

    // ---- whole document and changes

    void insertPiece(QTextCursor &cursor, qsizetype &position, const Op &op, const QString &piece,
                     const Json &lineAttributes) {
        if (piece.isEmpty())
            return;
        cursor.setPosition(int(position));
        cursor.insertText(withoutBlockBreaks(piece),
                          charFormatFor(op.attributes.get(), lineAttributes));
        position += piece.size();
    }

    void insertEmbed(QTextCursor &cursor, qsizetype &position, const Op &op,
                     const Json &lineAttributes) {
        MirrorEmbedNode *node = createNode(op, position, lineAttributes);
        cursor.setPosition(int(position));
        cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                          embedFormat(*node, lineAttributes));
        node->cursor.setPosition(int(position));
        position += 1;
    }

    void reset(const Delta &whole) {
        for (auto &[id, node] : nodes) {
            retire(*node);
            removedNodes.push_back(std::move(node));
        }
        nodes.clear();
        document = whole;
        doc->clear();
        QFont font = doc->defaultFont();
        font.setPixelSize(qMax(1, qRound(config->fontSize)));
        doc->setDefaultFont(font);
        doc->setIndentWidth(2 * config->fontSize);

        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        qsizetype position = 0;
        const qsizetype total = whole.length();
        whole.eachLine([&](const Delta &line, const Json &attributes, qsizetype) {
            cursor.setBlockFormat(blockFormatFor(attributes));
            cursor.setBlockCharFormat(charFormatFor(nullptr, attributes));
            for (const Op &op : line.ops()) {
                if (op.isEmbed())
                    insertEmbed(cursor, position, op, attributes);
                else
                    insertPiece(cursor, position, op, op.text, attributes);
            }
            // The line feed; the document's last one is the end of its last block.
            if (position + 1 < total) {
                cursor.setPosition(int(position));
                cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
            }
            position += 1;
            return true;
        });
        joinLists(doc->begin(), doc->blockCount());
        cursor.endEditBlock();
        queuePlacement();
    }

    bool replacesEverything(const Delta &change) const {
        qsizetype removed = 0;
        for (const Op &op : change.ops()) {
            if (op.kind == Op::Kind::retain)
                return false;
            if (op.kind == Op::Kind::remove)
                removed += op.count;
        }
        return removed == document.length();
    }

    void apply(const Delta &change) {
        if (change.empty())
            return;
        const Delta after = document.compose(change);
        if (replacesEverything(change)) {
            // A new document (Controller::setDocument): building it whole is cheaper.
            reset(after);
            return;
        }
        document = after;

        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        std::vector<qsizetype> changedLines;  // a position in each block whose line changed
        std::vector<std::pair<qsizetype, qsizetype>> formatted;  // ranges retained with attributes
        qsizetype position = 0;
        for (const Op &op : change.ops()) {
            switch (op.kind) {
            case Op::Kind::retain:
                if (!op.attributes.is_null())
                    formatted.emplace_back(position, position + op.count);
                position += op.count;
                break;
            case Op::Kind::insert:
                if (op.isEmbed()) {
                    insertEmbed(cursor, position, op, lineAttributesAt(after, position));
                    break;
                }
                for (qsizetype from = 0; from < op.text.size();) {
                    const qsizetype newline = op.text.indexOf(u'\n', from);
                    const qsizetype pieceEnd = newline < 0 ? op.text.size() : newline;
                    const QString piece = op.text.mid(from, pieceEnd - from);
                    const qsizetype pieceAt = position;
                    insertPiece(cursor, position, op, piece,
                                newline < 0 ? lineAttributesAt(after, pieceAt + piece.size())
                                            : op.attributes.get());
                    if (newline < 0)
                        break;
                    cursor.setPosition(int(position));
                    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                    changedLines.push_back(position);
                    changedLines.push_back(position + 1);
                    position += 1;
                    from = newline + 1;
                }
                break;
            case Op::Kind::remove: {
                qsizetype start = position;
                qsizetype end = position + op.count;
                const qsizetype documentEnd = doc->characterCount() - 1;
                // The Delta's last line feed is the document's implicit end: remove the line
                // break before the range instead, which leaves the same text.
                if (end > documentEnd) {
                    const qsizetype over = end - documentEnd;
                    start = std::max<qsizetype>(0, start - over);
                    end = documentEnd;
                }
                for (MirrorEmbedNode *node : nodesIn(start, end))
                    removeNode(node);
                const int blocksBefore = doc->blockCount();
                cursor.setPosition(int(start));
                cursor.setPosition(int(end), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
                if (doc->blockCount() != blocksBefore)
                    changedLines.push_back(start);
                break;
            }
            }
        }

        // Lines whose line feed was formatted.
        for (const auto &[start, end] : formatted)
            for (QTextBlock block = doc->findBlock(int(start));
                 block.isValid() && block.position() < end; block = block.next())
                if (block.position() + block.length() - 1 < end)
                    changedLines.push_back(block.position());

        int firstChanged = -1;
        int lastChanged = -1;
        if (!changedLines.empty()) {
            std::vector<int> numbers;
            numbers.reserve(changedLines.size());
            for (const qsizetype at : changedLines)
                if (const QTextBlock block = doc->findBlock(int(at)); block.isValid())
                    numbers.push_back(block.blockNumber());
            std::sort(numbers.begin(), numbers.end());
            numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
            for (const int number : numbers) {
                const QTextBlock block = doc->findBlockByNumber(number);
                const qsizetype end = block.position() + block.length() - 1;
                setLine(block, lineAttributesAt(after, end));
                formatted.emplace_back(block.position(), end);
            }
            if (!numbers.empty()) {
                firstChanged = numbers.front();
                lastChanged = numbers.back();
            }
        }
        for (const auto &[start, end] : formatted)
            formatRange(start, end);
        if (firstChanged >= 0)
            joinLists(doc->findBlockByNumber(firstChanged), lastChanged);
        cursor.endEditBlock();
        queuePlacement();
    }
};

DocumentMirror::DocumentMirror(QTextEdit *view, const EditorConfig *config, Controller *controller)
    : QObject(view)
    , d(std::make_unique<Impl>()) {
    d->q = this;
    d->edit = view;
    d->doc = view->document();
    d->config = config;
    d->controller = controller;
    d->doc->setUndoRedoEnabled(false);
    // The text edit hands its font to the document whenever the font changes: give it the body
    // size so that the two agree.
    QFont font = view->font();
    font.setPixelSize(qMax(1, qRound(config->fontSize)));
    view->setFont(font);
    d->doc->setDefaultFont(font);
    d->doc->setIndentWidth(2 * config->fontSize);
    d->handler = new EmbedObjectHandler(
        [impl = d.get()](int position, const QTextFormat &format) {
            MirrorEmbedNode *node = impl->nodeOf(format);
            return node ? impl->sizeOf(*node, position, format) : QSizeF();
        },
        [impl = d.get()](QPainter &painter, const QRectF &rect, const QTextFormat &format) {
            MirrorEmbedNode *node = impl->nodeOf(format);
            if (node && node->view && !node->live)
                node->view->paint(painter, QRectF(rect.x(), rect.y() + impl->drawnOffset(*node),
                                                  rect.width(), node->viewHeight));
        },
        this);
    d->doc->documentLayout()->registerHandler(embedObjectType, d->handler);
    // Embed widgets die with their views, before the viewport deletes its children.
    d->guard = new ViewportGuard(view->viewport());
    d->guard->onDestroyed = [impl = d.get()] { impl->dropAllViews(); };

    auto place = [impl = d.get()] { impl->queuePlacement(); };
    connect(d->doc->documentLayout(), &QAbstractTextDocumentLayout::update, this, place);
    connect(d->doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            place);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [impl = d.get()] { impl->placeWidgets(); });
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [impl = d.get()] { impl->placeWidgets(); });
}

DocumentMirror::~DocumentMirror() {
    if (d->guard)
        d->guard->onDestroyed = nullptr;
    delete d->guard.data();
    d->dropAllViews();
    delete d->handler;
}

void DocumentMirror::reset(const delta::Delta &document) {
    d->reset(document);
}

void DocumentMirror::apply(const delta::Delta &change) {
    d->apply(change);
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

QRectF DocumentMirror::rectOf(const EmbedNode *node) const {
    if (!node)
        return {};
    const QRectF rect = d->documentRectOf(*static_cast<const MirrorEmbedNode *>(node));
    return rect.isNull() ? rect : rect.translated(-d->scrollOffset());
}

const EmbedNode *DocumentMirror::embedAtPoint(QPoint viewportPoint) const {
    const QPointF point = QPointF(viewportPoint) + d->scrollOffset();
    const int position = d->doc->documentLayout()->hitTest(point, Qt::FuzzyHit);
    for (const int candidate : {position, position - 1}) {
        const MirrorEmbedNode *node = d->nodeAtPosition(candidate);
        if (node && d->documentRectOf(*node).contains(point))
            return node;
    }
    return nullptr;
}

QString DocumentMirror::plainText(qsizetype start, qsizetype end) const {
    const EmbedBuilder *unknown =
        d->config->unknownEmbedBuilder ? d->config->unknownEmbedBuilder.get() : &d->builtInUnknown;
    return d->document.slice(start, end).plainText([&](const Json &embed) {
        const EmbedValue value = openEmbed(embed);
        return findEmbedBuilder(d->config->embedBuilders, unknown, value)->toPlainText(value);
    });
}

QTextCharFormat DocumentMirror::charFormat(const delta::Json &attributes) const {
    return d->charFormatFor(attributes, attributes);
}

QTextCharFormat DocumentMirror::charFormat(const delta::Json &attributes,
                                           const delta::Json &lineAttributes) const {
    return d->charFormatFor(attributes, lineAttributes);
}

void DocumentMirror::rebuildEmbeds() {
    QTextCursor cursor(d->doc);
    cursor.beginEditBlock();
    // Formats take colours from the palette (code, links, quotes): set them all again.
    for (QTextBlock block = d->doc->begin(); block.isValid(); block = block.next())
        d->setLine(block, lineAttributesAt(d->document, block.position() + block.length() - 1));
    d->formatRange(0, d->document.length());
    for (auto &[id, node] : d->nodes) {
        d->dropView(*node);
        const int position = node->cursor.position();
        QTextCursor at(d->doc);
        at.setPosition(position + 1);
        d->buildView(*node, at.charFormat());
        at.setPosition(position, QTextCursor::KeepAnchor);
        const QTextBlock block = d->doc->findBlock(position);
        at.setCharFormat(d->embedFormat(
            *node, lineAttributesAt(d->document, block.position() + block.length() - 1)));
        d->doc->markContentsDirty(position, 1);
    }
    cursor.endEditBlock();
    d->queuePlacement();
}

void DocumentMirror::relayoutEmbed(const EmbedNode *node) {
    const auto *mirrored = static_cast<const MirrorEmbedNode *>(node);
    if (!node || mirrored->removed)
        return;
    d->doc->markContentsDirty(int(mirrored->cursor.position()), 1);
    d->queuePlacement();
}

}  // namespace rich_text

#include "document_mirror.moc"
