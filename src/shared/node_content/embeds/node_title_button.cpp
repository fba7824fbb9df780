/*
 * Parses the title into runs once, then measures and paints those runs itself. sizeHint asks for
 * the whole line, while painting lays the line out again at the current width; both use titleFont,
 * so the measured and drawn widths belong to the same font.
 */
#include "shared/node_content/embeds/node_title_button.h"

#include "lib/ui/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace node_content {

NodeTitleButton::NodeTitleButton(const QString &title, QWidget *parent)
    : ui::Pressable(parent)
    , runs_(rich_text::titleRuns(title)) {
    // The title is painted by hand, so assistive tools get its text from here.
    setAccessibleName(rich_text::titleDeltaToPlainText(title));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize NodeTitleButton::sizeHint() const {
    const double width = mindmap::titleLineWidth(runs_, titleFont());
    return {int(std::ceil(width)) + 2 * paddingX, ui::metrics::smallControlHeight};
}

QSize NodeTitleButton::minimumSizeHint() const {
    return {2 * paddingX + 24, ui::metrics::smallControlHeight};
}

void NodeTitleButton::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    QColor ground = theme.secondary;
    // Pressed is tested before hovered, since a button under the mouse is usually both.
    if (isDown())
        ground = theme.dark ? ground.lighter(125) : ground.darker(112);
    else if (isHovered())
        ground = theme.dark ? ground.lighter(115) : ground.darker(106);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), ui::metrics::radius - 2, ui::metrics::radius - 2);
    painter.fillPath(shape, ground);
    const mindmap::TitleLayout line = lineLayout();
    mindmap::paintTitle(painter, line, QPointF(paddingX, (height() - line.height()) / 2),
                        theme.secondaryForeground);
}

mindmap::TitleLayout NodeTitleButton::lineLayout() const {
    // Clamped because a width of 20 would otherwise leave 20 - 24 = -4 for the text.
    return mindmap::layoutTitle(runs_, titleFont(), std::max(0, width() - 2 * paddingX), 1);
}

QFont NodeTitleButton::titleFont() const {
    QFont font = this->font();
    font.setPixelSize(14);
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace node_content
