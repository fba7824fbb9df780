/*
 * Lays out and paints a pressable row by hand, with no child widgets except an optional control at
 * the end. The horizontal text limits and the title height come from shared helpers, used both
 * when a layout asks for the size and when the row is painted, so the measured and the drawn text
 * agree. A tile whose title wraps derives its height from its width; the others have one of two
 * set heights, depending on the subtitle. Setters that can alter the height also tell the layout,
 * not just the painter.
 */
#include "features/mindmap_editor/widgets/editing_tile_widgets/node_action_tile.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/paint_helpers.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "shared/mindmap/views/dot.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>

namespace mindmap_editor {
namespace {

// Serves as the outer margin and also as the gap after the icon and before whatever stands at the
// end.
constexpr int tilePadding = 12;
constexpr int leadingIconSize = 20;
constexpr int dotGap = 8;
constexpr int trailingSize = 18;
constexpr int titlePixels = 14;
constexpr int subtitlePixels = 12;
constexpr int subtitleHeight = 18;

// The chevrons are drawn as strokes: an icon is painted at the device's resolution and does not
// turn with the painter.
void paintTrailing(QPainter &painter, TileTrailing trailing, const QRectF &box,
                   const QColor &color) {
    if (trailing == TileTrailing::none)
        return;
    if (trailing == TileTrailing::arrowRight) {
        ui::paintIcon(painter, ui::IconKind::arrowRight, box, color);
        return;
    }
    const QPointF c = box.center();
    // For the 18 px box h is 4.5, so a chevron spans 9 px along its long side and 4.5 px along its
    // short one, around the box's centre.
    const double h = box.width() / 4;
    QPolygonF stroke;
    switch (trailing) {
    case TileTrailing::chevronRight:
        stroke << QPointF(c.x() - h / 2, c.y() - h) << QPointF(c.x() + h / 2, c.y())
               << QPointF(c.x() - h / 2, c.y() + h);
        break;
    case TileTrailing::chevronUp:
        stroke << QPointF(c.x() - h, c.y() + h / 2) << QPointF(c.x(), c.y() - h / 2)
               << QPointF(c.x() + h, c.y() + h / 2);
        break;
    // Only chevronDown gets here, as none and arrowRight have returned above; a new enum value
    // would be drawn as a down chevron too.
    default:
        stroke << QPointF(c.x() - h, c.y() - h / 2) << QPointF(c.x(), c.y() + h / 2)
               << QPointF(c.x() + h, c.y() - h / 2);
        break;
    }
    painter.save();
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(stroke);
    painter.restore();
}

}  // namespace

// The title is kept as the button's own text, which the measuring and painting code reads back.
// The vertical policy is fixed, so the size hint decides the height.
NodeActionTile::NodeActionTile(const QString &title, std::optional<ui::IconKind> icon,
                               QWidget *parent)
    : Pressable(parent)
    , icon_(icon) {
    setText(title);
    setAccessibleName(title);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSizePolicy(policy);
}

void NodeActionTile::setSubtitle(const QString &subtitle) {
    subtitle_ = subtitle;
    updateGeometry();
    update();
}

void NodeActionTile::setDot(std::optional<protocol::ServerNodeKind> kind) {
    dot_ = kind;
    update();
}

void NodeActionTile::setTrailing(TileTrailing trailing) {
    trailing_ = trailing;
    update();
}

// Reparenting hides a widget, hence the explicit show(). The resize handler is then called by hand
// to place the control, as no resize need follow; it ignores its argument, so null will do.
void NodeActionTile::setTrailingWidget(QWidget *widget) {
    trailingWidget_ = widget;
    if (widget) {
        widget->setParent(this);
        widget->show();
    }
    resizeEvent(nullptr);
    update();
}

void NodeActionTile::setTitleWraps(bool wraps) {
    wraps_ = wraps;
    QSizePolicy policy = sizePolicy();
    // Layouts ask for a height by width only when told that it matters, so this flag is kept in
    // step with wraps_.
    policy.setHeightForWidth(wraps);
    setSizePolicy(policy);
    updateGeometry();
}

// Has to match the steps x takes in paintEvent. With an icon the text starts at 12 + 20 + 12 = 44;
// a dot moves it on by its own size and 8 more.
int NodeActionTile::textLeft() const {
    int x = tilePadding;
    if (icon_)
        x += leadingIconSize + tilePadding;
    if (dot_)
        x += mindmap::Dot::defaultSize + dotGap;
    return x;
}

// For a 280 px tile the text ends at 268, or at 238 when an arrow or chevron takes 18 + 12 off. A
// control of its own counts with its size hint instead.
int NodeActionTile::textRight(int width) const {
    int right = width - tilePadding;
    if (trailingWidget_)
        right -= trailingWidget_->sizeHint().width() + tilePadding;
    else if (trailing_ != TileTrailing::none)
        right -= trailingSize + tilePadding;
    return right;
}

int NodeActionTile::titleHeight(int textWidth) const {
    const QFontMetrics metrics(ui::withPixelSize(font(), titlePixels, true));
    if (!wraps_)
        return 20;
    // The width is held at 1 or more for very narrow tiles, and the tall rectangle leaves the
    // wrapped text room to grow.
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, std::max(1, textWidth), 10000), Qt::TextWordWrap, text());
    return std::max(20, bounds.height());
}

QSize NodeActionTile::sizeHint() const {
    const int width = 280;
    return {width, hasHeightForWidth() ? heightForWidth(width) : (subtitle_.isEmpty() ? 44 : 60)};
}

// A one-line title without subtitle gives 20 + 24 = 44. With a subtitle it gives 20 + 20 + 24 =
// 64, above the minimum of 60.
int NodeActionTile::heightForWidth(int width) const {
    const int title = titleHeight(textRight(width) - textLeft());
    const int content = title + (subtitle_.isEmpty() ? 0 : subtitleHeight + 2);
    return std::max(subtitle_.isEmpty() ? 44 : 60, content + 2 * tilePadding);
}

void NodeActionTile::resizeEvent(QResizeEvent *) {
    if (!trailingWidget_)
        return;
    const QSize size = trailingWidget_->sizeHint();
    trailingWidget_->setGeometry(width() - tilePadding - size.width(),
                                 (height() - size.height()) / 2, size.width(), size.height());
}

void NodeActionTile::paintEvent(QPaintEvent *) {
    const ui::Theme &t = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isHighlighted()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.accent);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::metrics::radius,
                                ui::metrics::radius);
    }
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()), ui::metrics::radius, t);
    const QColor ink = isEnabled() ? t.foreground : t.mutedForeground;
    int x = tilePadding;
    if (icon_) {
        ui::paintIcon(
            painter, *icon_,
            QRectF(x, (height() - leadingIconSize) / 2.0, leadingIconSize, leadingIconSize), ink);
        x += leadingIconSize + tilePadding;
    }
    // From here textLeft() places the text, while x, now past the icon, is only needed for the
    // dot.
    const int left = textLeft();
    const int textWidth = std::max(0, textRight(width()) - left);
    const int title = titleHeight(textWidth);
    const int block = title + (subtitle_.isEmpty() ? 0 : subtitleHeight + 2);
    // Title and subtitle are centred as one block: in a 60 px tile a 20 px title with subtitle
    // makes 40, so it starts at 10.
    const int top = (height() - block) / 2;
    if (dot_) {
        const int size = mindmap::Dot::defaultSize;
        // Centred on the first 20 px of the title, so the dot stays beside the first line when the
        // title wraps.
        mindmap::paintDot(painter, QRectF(x, top + (20 - size) / 2.0, size, size), *dot_,
                          mindmap::dotColor(*dot_, t));
    }
    painter.setFont(ui::withPixelSize(font(), titlePixels, true));
    painter.setPen(ink);
    if (wraps_)
        painter.drawText(QRect(left, top, textWidth, title), Qt::TextWordWrap | Qt::AlignVCenter,
                         ui::unlaidText(text()));
    else
        painter.drawText(QRect(left, top, textWidth, title), Qt::AlignVCenter,
                         ui::elidedLine(painter.fontMetrics(), text(), textWidth));
    if (!subtitle_.isEmpty()) {
        painter.setFont(ui::withPixelSize(font(), subtitlePixels));
        painter.setPen(t.mutedForeground);
        painter.drawText(QRect(left, top + title + 2, textWidth, subtitleHeight), Qt::AlignVCenter,
                         ui::elidedLine(painter.fontMetrics(), subtitle_, textWidth));
    }
    // The guarded pointer turns null if the control is destroyed, and the arrow or chevron is then
    // drawn again.
    if (!trailingWidget_)
        paintTrailing(painter, trailing_,
                      QRectF(width() - tilePadding - trailingSize, (height() - trailingSize) / 2.0,
                             trailingSize, trailingSize),
                      t.mutedForeground);
}

}  // namespace mindmap_editor
