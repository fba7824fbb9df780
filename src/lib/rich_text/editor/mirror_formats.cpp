// Character and block formats from Delta attributes.

#include "lib/rich_text/editor/document_mirror_internal.h"

#include <QPalette>
#include <QTextEdit>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <optional>

namespace rich_text {

using detail::listIndentProperty;
using detail::listKeyProperty;

namespace {

// Indexed by header level less one: with a body size of 16, level 2 gives 24 pixels.
constexpr std::array<qreal, 6> headerScales{2.0, 1.5, 1.25, 1.1, 1.0, 0.9};

// Yields a shared null for a missing key or a non-object, so callers need no checks of their own.
// The reference may point into `attributes`, which must outlive it.
const Json &entry(const Json &attributes, const char *key) {
    static const Json none;
    if (!attributes.is_object())
        return none;
    const auto found = attributes.find(key);
    return found == attributes.end() ? none : *found;
}

// Text counts as set when it is not empty, so "false" is set; objects and arrays are set even when
// empty.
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
        // "18px" reads as 18, while "12pt" keeps its unit and fails the conversion.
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
    // The length test comes first because front() needs a non-empty string; it also turns away
    // short forms such as "#fff".
    if ((name.size() != 7 && name.size() != 9) || name.front() != u'#')
        return std::nullopt;
    for (qsizetype i = 1; i < name.size(); ++i)
        if (!isxdigit(name.at(i).toLatin1()))
            return std::nullopt;
    const QColor color = QColor::fromString(name);
    return color.isValid() ? std::optional(color) : std::nullopt;
}

// Zero means no header, so callers can test the result directly. "2" gives 2; 2.5 and 7 give 0.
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
    // Capping before the conversion keeps a huge number from overflowing int; 2.7 becomes 2 and 40
    // becomes 16.
    return int(std::min<qreal>(*level, 16));
}

QString listKind(const Json &lineAttributes) {
    const QString kind = text(entry(lineAttributes, "list"));
    if (kind == u"ordered" || kind == u"bullet")
        return kind;
    // Both states share one kind, so ticking an item leaves its list key unchanged and joinLists
    // can keep it with its neighbours.
    if (kind == u"checked" || kind == u"unchecked")
        return QStringLiteral("check");
    return {};
}

QStringList monospaceFamilies() {
    return {QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"),
            QStringLiteral("Courier New")};
}

}  // namespace

QColor DocumentMirror::Impl::codeBackground() const {
    const QPalette palette = edit->palette();
    QColor base = palette.color(QPalette::Base);
    const QColor ink = palette.color(QPalette::Text);
    // Mixing in 8% of the text colour darkens a light theme and lightens a dark one: white under
    // black text comes out near 235 per channel.
    base.setRgbF(base.redF() * 0.92f + ink.redF() * 0.08f,
                 base.greenF() * 0.92f + ink.greenF() * 0.08f,
                 base.blueF() * 0.92f + ink.blueF() * 0.08f);
    return base;
}

// Later settings override earlier ones, so the order matters: line formats, then inline styles,
// then explicit colours, size and font. The size is gathered in `pixels` and written after all its
// sources are read; when nothing asks for one, the property stays absent.
QTextCharFormat DocumentMirror::Impl::charFormatFor(const Json &inlineAttributes,
                                                    const Json &lineAttributes) const {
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
    // Text without inline attributes leaves early, so a header's size has to be written here as
    // well.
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
    // Comes after the link, so an explicit colour replaces the palette's link colour; the
    // background below likewise replaces the code shade.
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
        // Zero asks for the body size even in a header; a negative number leaves the size gathered
        // so far.
        if (*value == 0)
            pixels = body;
        else if (*value > 0)
            pixels = *value;
    } else if (size.is_string()) {
        const auto named = config->namedSizes.find(text(size));
        if (named != config->namedSizes.end() && named->second > 0)
            pixels = named->second;
    }
    // Scales whatever size was chosen above: with a body of 16, a level 1 header goes from 32 to
    // 25.6, rounded to 26.
    if (isSet(entry(inlineAttributes, "small")))
        pixels = pixels.value_or(body) * 0.8;
    // A tiny size such as 0.3 would round to 0, so one pixel is the floor.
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

QTextBlockFormat DocumentMirror::Impl::blockFormatFor(const Json &lineAttributes) const {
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
    // The attribute is a multiple and Qt takes a percentage: 1.5 becomes 150.
    if (const auto height = number(entry(lineAttributes, "line-height")); height && *height > 0)
        format.setLineHeight(*height * 100, QTextBlockFormat::ProportionalHeight);
    if (text(entry(lineAttributes, "direction")) == u"rtl")
        format.setLayoutDirection(Qt::RightToLeft);
    const int indent = indentLevel(lineAttributes);
    const QString kind = listKind(lineAttributes);
    qreal leftMargin = 0;
    if (!kind.isEmpty()) {
        // joinLists groups blocks by this key, such as "ordered/1", and siblingList compares
        // depths through the separate indent property.
        format.setProperty(listKeyProperty, kind + u'/' + QString::number(indent));
        format.setProperty(listIndentProperty, indent);
        const QString list = text(entry(lineAttributes, "list"));
        // The key does not tell ticked from unticked, so each block carries its own marker.
        if (list == u"checked")
            format.setMarker(QTextBlockFormat::MarkerType::Checked);
        else if (list == u"unchecked")
            format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    } else {
        // Only lines outside lists are indented by margin, as a list item's indent goes into its
        // QTextListFormat. With a body of 16, level 3 gives 96.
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

// One object serves as both, so a header or code-block key in it takes effect too.
QTextCharFormat DocumentMirror::charFormat(const delta::Json &attributes) const {
    return d->charFormatFor(attributes, attributes);
}

QTextCharFormat DocumentMirror::charFormat(const delta::Json &attributes,
                                           const delta::Json &lineAttributes) const {
    return d->charFormatFor(attributes, lineAttributes);
}

}  // namespace rich_text
