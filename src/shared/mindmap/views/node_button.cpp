/*
 * Turns one map node and its flags into a chip that a caller can measure, hit-test and draw, with
 * no widget of its own. layout() comes first: it asks marks() what stands after the title and
 * returns a NodeButtonLayout with a rectangle for every part. paint() and areaAt() then work from
 * that geometry, so it must match the chip's current node, texts and marks, and be made with the
 * same base font. Whether the handlers run is decided by mode(), which tap(), secondaryTapDown()
 * and longPress() all consult. Colours come from resolveStyle(), where a diff status outranks the
 * sync state.
 */
#include "shared/mindmap/views/node_button.h"

#include "lib/ui/icons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace mindmap {
namespace {

// layout() reserves space with these sizes. The to-do paddings, icon size and inner gap are used
// again in paint(), so both places must keep adding them up the same way.
constexpr double editIconSize = 16;
// A gap named after a mark is the space before it and is counted only when that mark is present.
constexpr double tagGap = 8;
// Between the first tag's badge and the "+n" badge, not before the tags.
constexpr double tagBadgeGap = 4;
constexpr double badgePaddingX = 6;
constexpr double badgeHeight = 16;
constexpr double flagGap = 12;
constexpr double flagSize = 18;
constexpr double warningGap = 8;
constexpr double warningSize = 14;
constexpr double lectureGap = 8;
constexpr double lectureSize = 16;
constexpr double todoGap = 8;
constexpr double todoPaddingX = 4;
constexpr double todoPaddingY = 2;
constexpr double todoIconSize = 12;
constexpr double todoInnerGap = 2;
constexpr double subtitleGap = 2;

// layout() measures and paint() draws with the fonts from these three helpers; a size or weight
// changed in only one of the two would make text overflow or elide too early.
QFont titleFont(const QFont &base) {
    QFont font = base;
    font.setPixelSize(NodeButton::titlePixels);
    font.setWeight(QFont::Medium);
    return font;
}

QFont subtitleFont(const QFont &base) {
    QFont font = base;
    font.setPixelSize(NodeButton::subtitlePixels);
    font.setWeight(QFont::Normal);
    return font;
}

// Bold is used for the to-do count; the tag badges use the medium weight.
QFont badgeFont(const QFont &base, bool bold = false) {
    QFont font = base;
    font.setPixelSize(NodeButton::badgePixels);
    font.setWeight(bold ? QFont::Bold : QFont::Medium);
    return font;
}

// Up to two lines of the subtitle at the width; the second ends in an ellipsis when text is left.
// Only what two lines can show is laid out: a remark can be pasted text of any length, or one
// letter under 100,000 marks.
QStringList subtitleLinesAt(const QString &subtitle, const QFont &font, double width) {
    const QString text = ui::displayedText(subtitle, 2 * ui::lineTextLength(width));
    QTextLayout textLayout(text, font);
    QTextOption option;
    // Breaking anywhere as a last resort lets a long word or link without spaces still wrap inside
    // the column.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    textLayout.setTextOption(option);
    QStringList lines;
    textLayout.beginLayout();
    while (lines.size() < 2) {
        QTextLine line = textLayout.createLine();
        // The text ran out, so a short subtitle yields a single line.
        if (!line.isValid())
            break;
        // The column can be 0 wide when the marks take all the room, so the width is kept at 1 or
        // more.
        line.setLineWidth(std::max(1.0, width));
        // The second line takes all the remaining text, not just what wrapped onto it, so that
        // eliding can tell whether something is left over. simplified() folds line breaks and runs
        // of spaces into single spaces first.
        if (lines.size() == 1) {
            const QString rest = text.mid(line.textStart());
            lines.append(
                ui::elidedLine(QFontMetricsF(font), rest.simplified(), std::max(1.0, width)));
            break;
        }
        // Trimming drops the space at which the line wrapped.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    textLayout.endLayout();
    return lines;
}

// Needs a non-null node; the callers reach it only for the to-do mark, which marks() adds only
// when there is a node with a count of at least 1.
QString todoText(const protocol::ServerNode &node) {
    return QString::number(node.todoCount.value_or(0));
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// Badge texts (tags, to-do counts) repeat across a map's chips: each is shaped once per font.
double badgeTextWidth(const QFont &font, const QString &text) {
    // One cache per thread, so no lock is needed. The font is part of the key because the tag
    // badges and the to-do count differ in weight, and the base font can change.
    thread_local QHash<QFont, QHash<QString, double>> cache;
    QHash<QString, double> &widths = cache[font];
    if (const auto found = widths.constFind(text); found != widths.cend())
        return *found;
    // Bounds the texts kept for one font: at 4096 entries that font's widths are dropped and
    // measured again as they are needed.
    if (widths.size() >= 4096)
        widths.clear();
    return *widths.insert(text, QFontMetricsF(font).horizontalAdvance(text));
}

}  // namespace

// ---- Behaviour ------------------------------------------------------------------------------

NodeInteractionMode NodeButton::mode() const {
    // An explicit mode wins over the handlers. Without one, a chip with any handler is an action
    // chip and a chip with none is a display chip.
    if (interactionMode)
        return *interactionMode;
    return onTap || hasContextHandler() ? NodeInteractionMode::action
                                        : NodeInteractionMode::display;
}

bool NodeButton::isEnabled() const {
    // A derived mode never gives a disabled chip, since no handlers means display. Only
    // interactionMode set to action with no handler at all ends up false here.
    return mode() == NodeInteractionMode::display || onTap || hasContextHandler();
}

bool NodeButton::listensForLongPress() const {
    // Lets a caller decide whether to time a press at all; longPress() applies the same test.
    return mode() == NodeInteractionMode::action && bool(onLongPress);
}

bool NodeButton::tap() const {
    // The mode is tested as well as the handler, so a chip forced to display ignores a handler
    // that is set.
    if (mode() != NodeInteractionMode::action || !onTap)
        return false;
    onTap(node);
    return true;
}

bool NodeButton::secondaryTapDown(const TapDownDetails &details) const {
    // False also when only onLongPress is set: the two context handlers do not stand in for each
    // other.
    if (mode() != NodeInteractionMode::action || !onSecondaryTapDown)
        return false;
    onSecondaryTapDown(details, node);
    return true;
}

bool NodeButton::longPress() const {
    if (!listensForLongPress())
        return false;
    onLongPress(node);
    return true;
}

// ---- Look -----------------------------------------------------------------------------------

NodeSyncVisualState NodeButton::effectiveSyncState() const {
    // isDirty counts only while syncState is unset; a synced syncState on a dirty chip still gives
    // the synced look.
    if (syncState)
        return *syncState;
    return isDirty ? NodeSyncVisualState::unsavedDraft : NodeSyncVisualState::synced;
}

QColor NodeButton::diffStatusColor(NodeDiffStatus status) {
    // A status without a colour of its own gives an invalid QColor.
    const std::optional<QRgb> color = diffColor(status);
    return color ? QColor::fromRgba(*color) : QColor();
}

QColor NodeButton::_foregroundFor(const QColor &fill) {
    // The relative luminance, and the threshold under which a colour counts as dark.
    const auto linear = [](double channel) {
        // Undoes the sRGB transfer curve, because the luminance weights below apply to linear
        // light.
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(fill.redF()) + 0.7152 * linear(fill.greenF()) +
                             0.0722 * linear(fill.blueF());
    // The squared form puts the limit at a luminance of about 0.337. A mid grey of 128 has about
    // 0.216, and 0.266 squared is 0.071, so it gets white text; a grey of 192 has about 0.527,
    // which gives 0.333 and black text.
    const bool dark = (luminance + 0.05) * (luminance + 0.05) <= 0.15;
    return dark ? QColor(Qt::white) : QColor(Qt::black);
}

NodeButtonStyle NodeButton::resolveStyle(const ui::Theme &theme) const {
    // An unchanged node in a diff falls through to the sync look, just like a chip without a diff
    // status.
    if (diffStatus && *diffStatus != NodeDiffStatus::unchanged) {
        const QColor fill = diffStatusColor(*diffStatus);
        return {fill, _foregroundFor(fill), Qt::transparent};
    }
    switch (effectiveSyncState()) {
    case NodeSyncVisualState::synced:
        return {theme.secondary, theme.secondaryForeground, Qt::transparent};
    case NodeSyncVisualState::savedNotSynced:
        return {theme.primary, theme.primaryForeground, Qt::transparent};
    case NodeSyncVisualState::unsavedDraft:
        // The only look with a visible border. paint() reads the border's alpha to choose both the
        // outline and the kind of hover effect, so a border added to another look changes its
        // hover too.
        return {theme.background, theme.foreground, theme.border};
    }
    return {};
}

std::optional<NodeTagBadges> NodeButton::tagBadges() const {
    // No value, rather than empty badges, is what keeps the tags mark out of marks().
    if (!node || !node->tags || node->tags->isEmpty())
        return std::nullopt;
    const QList<QString> &tags = *node->tags;
    NodeTagBadges badges;
    // A tag can be one letter under 100,000 marks: bounded before its characters are counted.
    const QString first = ui::unlaidText(tags.first());
    // Counted in characters as the reader sees them: a cut by UTF-16 units could split an emoji.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, first);
    // Stays -1 when the tag has fewer than firstTagMaxChars characters. The loop stops at the end
    // of the tenth character, so the rest of a long tag is not walked.
    qsizetype cut = -1;
    for (int count = 0; graphemes.toNextBoundary() >= 0;)
        if (++count == firstTagMaxChars) {
            cut = graphemes.position();
            break;
        }
    // A tag of exactly 10 characters has its cut at its end and stays whole; one of 12 plain
    // letters keeps 10 and gains "...", so the shortened text is 13 long.
    badges.first = cut < 0 || cut >= first.size() ? first : first.left(cut) + QStringLiteral("...");
    if (tags.size() > 1)
        badges.more = QStringLiteral("+") + QString::number(tags.size() - 1);
    // The tooltip lists every tag uncut, including the first.
    badges.tooltip = QStringList(tags).join(QStringLiteral(", "));
    return badges;
}

std::optional<QString> NodeButton::issueTooltip() const {
    return app::buildIssueUiDisplayData(issues, issueContext).tooltipMessage();
}

QList<NodeMark> NodeButton::marks() const {
    // The order of these tests is the order on the chip, since layout() places the marks as they
    // come. A new mark needs a case in layout() to get a size and one in paint() to be drawn.
    QList<NodeMark> result;
    if (tagBadges())
        result.append(NodeMark::tags);
    // Two switches: flagged is the node's state, showWorkflowFlag is whether this chip shows it.
    if (showWorkflowFlag && flagged)
        result.append(NodeMark::workflowFlag);
    // The tooltip decides the mark, so a warning icon has a text to show whenever it appears.
    if (issueTooltip())
        result.append(NodeMark::issues);
    if (lectureBookmark)
        result.append(NodeMark::lectureBookmark);
    if (node && node->todoCount.value_or(0) >= 1)
        result.append(NodeMark::todo);
    return result;
}

QStringList NodeButton::tooltipLines() const {
    QStringList lines;
    if (!tooltipText.isEmpty())
        lines.append(tooltipText);
    // Reads syncState itself, not effectiveSyncState(): a chip that is merely dirty has the draft
    // look but no sync line.
    if (syncState) {
        switch (*syncState) {
        case NodeSyncVisualState::synced:
            lines.append(QStringLiteral("已与云端同步"));
            break;
        case NodeSyncVisualState::savedNotSynced:
            lines.append(QStringLiteral("已保存，尚未同步"));
            break;
        case NodeSyncVisualState::unsavedDraft:
            lines.append(QStringLiteral("存在未保存的草稿"));
            break;
        }
    }
    // The hint is held back in display mode, where the context handlers would not run.
    if (mode() == NodeInteractionMode::action && hasContextHandler())
        lines.append(QStringLiteral("右键或长按可查看更多操作"));
    return lines;
}

// ---- Geometry -------------------------------------------------------------------------------

const std::vector<rich_text::TitleRun> &NodeButton::runs() const {
    const QString title = node ? node->title : QString();
    // The parsed runs are kept until the title differs, which also covers node being replaced.
    // runsReady_ is needed because an empty title equals the initial runsTitle_. The returned
    // reference is to the cache, so its contents change with the next title.
    if (!runsReady_ || runsTitle_ != title) {
        runs_ = rich_text::titleRuns(title);
        runsTitle_ = title;
        runsReady_ = true;
    }
    return runs_;
}

NodeButtonLayout NodeButton::layout(const QFont &base, double maxWidth) const {
    // Works in three passes: size the marks, settle the chip's width and the title column from
    // what they need, then place everything from left to right around one horizontal middle line.
    const QFont title = titleFont(base);
    const QFont subtitleText = subtitleFont(base);
    const QFont badge = badgeFont(base);
    const QFontMetricsF titleMetrics(title);
    const QFontMetricsF subtitleMetrics(subtitleText);

    // The marks, laid out from x = 0 along their row; moved into place below.
    struct Placed {
        NodeButtonArea area;
        double gap = 0;
        QSizeF size;
    };
    QList<Placed> placed;
    QList<QSizeF> badgeSizes;
    for (const NodeMark mark : marks()) {
        switch (mark) {
        case NodeMark::tags: {
            // Has a value here, because marks() lists the tags only when tagBadges() returns some.
            const NodeTagBadges badges = *tagBadges();
            double width = badgeTextWidth(badge, badges.first) + 2 * badgePaddingX;
            badgeSizes.append({width, badgeHeight});
            if (badges.more) {
                const double more = badgeTextWidth(badge, *badges.more) + 2 * badgePaddingX;
                badgeSizes.append({more, badgeHeight});
                width += tagBadgeGap + more;
            }
            placed.append(
                {{NodeButtonArea::Kind::tags, {}, badges.tooltip}, tagGap, {width, badgeHeight}});
            break;
        }
        case NodeMark::workflowFlag:
            // No tooltip of its own, so tooltipAt() falls back to the chip's; the to-do mark does
            // the same.
            placed.append({{NodeButtonArea::Kind::workflowFlag, {}, std::nullopt},
                           flagGap,
                           {flagSize, flagSize}});
            break;
        case NodeMark::issues:
            placed.append({{NodeButtonArea::Kind::issues, {}, issueTooltip()},
                           warningGap,
                           {warningSize, warningSize}});
            break;
        case NodeMark::lectureBookmark:
            placed.append(
                {{NodeButtonArea::Kind::lectureBookmark, {}, QStringLiteral("上次讲到这里")},
                 lectureGap,
                 {lectureSize, lectureSize}});
            break;
        case NodeMark::todo: {
            const QFont countFont = badgeFont(base, true);
            const QFontMetricsF countMetrics(countFont);
            // With a count 6 wide this is 8 + 12 + 2 + 6 = 28.
            const double width = todoPaddingX * 2 + todoIconSize + todoInnerGap +
                                 badgeTextWidth(countFont, todoText(*node));
            // The icon is the least height, so a small font cannot squeeze the pill below it.
            const double height =
                todoPaddingY * 2 + std::max(todoIconSize, std::ceil(countMetrics.height()));
            placed.append(
                {{NodeButtonArea::Kind::todo, {}, std::nullopt}, todoGap, {width, height}});
            break;
        }
        }
    }
    double marksWidth = 0;
    double marksHeight = 0;
    for (const Placed &mark : placed) {
        marksWidth += mark.gap + mark.size.width();
        marksHeight = std::max(marksHeight, mark.size.height());
    }
    const double leading = showEditIcon ? editIconSize + contentSpacing : 0;

    // Rounded up so that a fraction of a pixel does not leave the column too narrow and elide a
    // title that fits.
    const double titleNatural = std::ceil(titleLineWidth(runs(), title));
    const bool hasSubtitle = !subtitle.isEmpty();
    // The width on a single line: a long subtitle widens the chip up to the limit before it wraps.
    const double subtitleNatural =
        hasSubtitle ? std::ceil(subtitleMetrics.horizontalAdvance(ui::unlaidText(subtitle))) : 0;

    const double natural =
        paddingX * 2 + leading + std::max(titleNatural, subtitleNatural) + marksWidth;
    // maxWidth limits the text, not the marks. With a limit of 360, an edit icon (24), a 500 wide
    // title and a flag (12 + 18), the natural 586 becomes 360 and the column gets 360 - 32 - 24 -
    // 30 = 274. When padding, icon and marks alone need more than the limit, the chip grows past
    // it and the column is 0.
    const double width = std::max(paddingX * 2 + leading + marksWidth, std::min(natural, maxWidth));
    // The title column takes what the marks leave.
    const double column = std::max(0.0, width - paddingX * 2 - leading - marksWidth);

    NodeButtonLayout geometry;
    const double titleHeight = std::ceil(titleMetrics.height());
    double columnHeight = titleHeight;
    if (hasSubtitle) {
        // Wrapping depends on the final column, so the height can be known only after the width.
        geometry.subtitleLines = subtitleLinesAt(subtitle, subtitleText, column);
        columnHeight +=
            subtitleGap + geometry.subtitleLines.size() * std::ceil(subtitleMetrics.lineSpacing());
    }
    const double contentHeight =
        std::max({columnHeight, marksHeight, showEditIcon ? editIconSize : 0.0});
    // Content 17 high gives 33 with its padding and is raised to 36.
    const double height = std::max(minHeight, contentHeight + paddingY * 2);
    geometry.size = {width, height};
    const double middle = height / 2;

    double x = paddingX;
    if (showEditIcon) {
        geometry.editIcon = QRectF(x, middle - editIconSize / 2, editIconSize, editIconSize);
        x += leading;
    }
    // Title and subtitle are centred as one block, so a subtitle pushes the title above the
    // middle.
    const double columnTop = middle - columnHeight / 2;
    geometry.title = QRectF(x, columnTop, column, titleHeight);
    if (hasSubtitle)
        geometry.subtitle = QRectF(x, columnTop + titleHeight + subtitleGap, column,
                                   columnHeight - titleHeight - subtitleGap);
    x += column;

    // The order matters to areaAt(), which takes the last match: the chip covers everything and
    // must come first.
    geometry.areas.append({NodeButtonArea::Kind::chip, QRectF(QPointF(), geometry.size), {}});
    if (geometry.editIcon)
        geometry.areas.append({NodeButtonArea::Kind::editIcon, *geometry.editIcon, {}});
    geometry.areas.append({NodeButtonArea::Kind::title, geometry.title, {}});
    if (geometry.subtitle)
        geometry.areas.append({NodeButtonArea::Kind::subtitle, *geometry.subtitle, {}});
    // Taken by copy because the rectangle is filled in before the area is stored. After the last
    // mark, x stands exactly paddingX before the chip's right edge.
    for (Placed mark : placed) {
        x += mark.gap;
        mark.area.rect = QRectF(QPointF(x, middle - mark.size.height() / 2), mark.size);
        if (mark.area.kind == NodeButtonArea::Kind::tags) {
            // The tags form one area for the pointer, including the gap between the badges, while
            // each badge keeps its own rectangle for painting.
            double badgeX = x;
            for (const QSizeF &size : badgeSizes) {
                geometry.tagBadges.append(
                    QRectF(QPointF(badgeX, middle - size.height() / 2), size));
                badgeX += size.width() + tagBadgeGap;
            }
        }
        geometry.areas.append(mark.area);
        x += mark.size.width();
    }
    return geometry;
}

std::optional<NodeButtonArea> NodeButton::areaAt(const NodeButtonLayout &geometry,
                                                 const QPointF &point) const {
    std::optional<NodeButtonArea> found;
    // The chip comes first; later areas lie inside it.
    for (const NodeButtonArea &area : geometry.areas)
        if (area.rect.contains(point))
            found = area;
    return found;
}

QString NodeButton::tooltipAt(const NodeButtonLayout &geometry, const QPointF &point) const {
    // A point outside the chip gives an empty text, whereas a part without its own tooltip gives
    // the chip's.
    const auto area = areaAt(geometry, point);
    if (!area)
        return {};
    if (area->tooltip)
        return *area->tooltip;
    return tooltip();
}

// ---- Painting -------------------------------------------------------------------------------

void NodeButton::paint(QPainter &painter, const NodeButtonLayout &geometry, const ui::Theme &theme,
                       const QFont &base, PaintState state) const {
    // Pairs with restore() at the end: opacity, hints, pen, brush and font would otherwise leak
    // into whatever the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Multiplied into the opacity already set, so a caller's own fade is kept.
    if (dimmed)
        painter.setOpacity(painter.opacity() * 0.6);

    NodeButtonStyle style = resolveStyle(theme);
    const bool enabled = isEnabled();
    const bool interactive = acceptsPointer();
    // Hover and press change only the ground. A bordered chip turns to the accent colour for both;
    // a filled one thins to 0.9 on hover and 0.8 when pressed.
    if (interactive && (state.hovered || state.pressed)) {
        if (style.border.alpha())
            style.ground = theme.accent;
        else
            style.ground.setAlphaF(state.pressed ? 0.8f : 0.9f);
    }
    // Never meets the hover change above, since acceptsPointer() requires an enabled chip.
    if (!enabled) {
        style.ground = withAlpha(style.ground, 0.5);
        style.text = withAlpha(style.text, 0.5);
    }

    // Half a pixel inward, so the 1 pixel outline centred on this edge stays within the chip's
    // size.
    const QRectF box = QRectF(QPointF(), geometry.size).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(style.border.alpha() ? QPen(style.border, 1) : Qt::NoPen);
    painter.setBrush(style.ground);
    painter.drawRoundedRect(box, radius, radius);
    // Inset by another half pixel, the 2 pixel ring ends flush with the chip's edge. The brush is
    // cleared because a second fill would darken a translucent ground and cover the outline.
    if (selected) {
        painter.setPen(QPen(theme.ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

    if (geometry.editIcon)
        ui::paintIcon(painter, ui::IconKind::edit, *geometry.editIcon, style.text);

    // The title on one line; what does not fit ends in an ellipsis.
    paintTitleLine(painter, runs(), titleFont(base), geometry.title, style.text);

    if (geometry.subtitle) {
        const QFont font = subtitleFont(base);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(enabled ? theme.mutedForeground : withAlpha(theme.mutedForeground, 0.5));
        // Steps by the same rounded line spacing that layout() used for the height; drawText()
        // takes the baseline, hence the added ascent.
        double top = geometry.subtitle->top();
        for (const QString &line : geometry.subtitleLines) {
            painter.drawText(QPointF(geometry.subtitle->left(), top + metrics.ascent()), line);
            top += std::ceil(metrics.lineSpacing());
        }
    }

    for (const NodeButtonArea &area : geometry.areas) {
        switch (area.kind) {
        case NodeButtonArea::Kind::tags: {
            // Reads the tags again for their texts, so the node must still have the tags it was
            // laid out with.
            const NodeTagBadges badges = *tagBadges();
            const QFont font = badgeFont(base);
            painter.setFont(font);
            QStringList texts{badges.first};
            if (badges.more)
                texts.append(*badges.more);
            // On a chip of the badge's own colour the badge takes the page's ground and an
            // outline, or it would vanish into the chip.
            const bool sameGround = style.ground.rgb() == theme.secondary.rgb();
            // Bounded by both lists, as the rectangles come from the layout and the texts from the
            // node.
            for (int i = 0; i < geometry.tagBadges.size() && i < texts.size(); ++i) {
                const QRectF badge = geometry.tagBadges[i].adjusted(0.5, 0.5, -0.5, -0.5);
                // The comparison behind sameGround uses rgb(), which leaves alpha out, so a ground
                // thinned by hover or by being disabled still counts as the badge's colour.
                painter.setPen(sameGround ? QPen(theme.border, 1) : Qt::NoPen);
                painter.setBrush(sameGround ? theme.background : theme.secondary);
                painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
                painter.setPen(theme.secondaryForeground);
                painter.drawText(geometry.tagBadges[i], Qt::AlignCenter, texts[i]);
            }
            break;
        }
        case NodeButtonArea::Kind::workflowFlag:
            ui::paintIcon(painter, ui::IconKind::flag, area.rect, theme.destructive);
            break;
        case NodeButtonArea::Kind::issues:
            ui::paintIcon(painter, ui::IconKind::warning, area.rect, theme.destructive);
            break;
        case NodeButtonArea::Kind::lectureBookmark:
            ui::paintIcon(painter, ui::IconKind::lecture, area.rect, style.text);
            break;
        case NodeButtonArea::Kind::todo: {
            // On a chip filled with the primary colour the pill takes the chip's text colour.
            const QColor ink =
                style.ground.rgb() == theme.primary.rgb() ? style.text : theme.primary;
            painter.setPen(Qt::NoPen);
            // A tenth of the ink's own alpha: on a disabled chip whose text colour is the ink, the
            // pill comes out at half its usual strength.
            painter.setBrush(withAlpha(ink, 0.1));
            painter.drawRoundedRect(area.rect, 4, 4);
            const QRectF icon(area.rect.left() + todoPaddingX,
                              area.rect.center().y() - todoIconSize / 2, todoIconSize,
                              todoIconSize);
            ui::paintIcon(painter, ui::IconKind::checklist, icon, ink);
            painter.setFont(badgeFont(base, true));
            painter.setPen(ink);
            // Starts after the icon and runs to the pill's right edge; left alignment leaves the
            // right padding free.
            painter.drawText(QRectF(icon.right() + todoInnerGap, area.rect.top(),
                                    area.rect.right() - icon.right() - todoInnerGap,
                                    area.rect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, todoText(*node));
            break;
        }
        // The chip, edit icon, title and subtitle were drawn above; their areas serve only the
        // pointer.
        default:
            break;
        }
    }
    painter.restore();
}

}  // namespace mindmap
