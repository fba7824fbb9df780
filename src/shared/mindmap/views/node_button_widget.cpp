/*
 * Hosts a NodeButton as a widget: Qt events set the hover, press and long press flags, while the
 * button itself measures, paints and finds areas. The layout is cached by width in chipLayout()
 * and dropped on a new button, a resize or a font change. A left press starts the timer; if it
 * fires first, the press becomes a long press, otherwise the release comes through eventFilter()
 * and release() decides on the tap.
 */
#include "shared/mindmap/views/node_button_widget.h"

#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace mindmap {
namespace {

// Wide enough for any chip a list shows on one line.
constexpr double unbounded = 1 << 20;

}  // namespace

NodeButtonWidget::NodeButtonWidget(NodeButton button, QWidget *parent)
    : QWidget(parent)
    , button_(std::move(button))
    , tooltip_(new ui::Tooltip(this, button_.tooltip()))
    , longPressTimer_(new QTimer(this)) {
    // Without tracking, moves arrive only while a mouse button is held, and the tooltip could not
    // follow a hovering pointer from area to area.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    longPressTimer_->setSingleShot(true);
    longPressTimer_->setInterval(tooltip_->timings().longPressMs);
    connect(longPressTimer_, &QTimer::timeout, this, [this] {
        // Makes release() skip the tap when the button finally comes up. The pressed look ends
        // here already, while the pointer is still down.
        heldLong_ = true;
        pressed_ = false;
        update();
        button_.longPress();
    });
    // Installed after the tooltip's filter, so it sees a release before the tooltip may take it.
    installEventFilter(this);
}

void NodeButtonWidget::setButton(NodeButton button) {
    button_ = std::move(button);
    // The cache compares only widths, so at an unchanged width it would keep serving the old
    // button's layout.
    layout_.reset();
    tooltip_->setText(button_.tooltip());
    updateGeometry();
    update();
}

const NodeButtonLayout &NodeButtonWidget::chipLayout() const {
    // Qt holds back the resize event of a hidden widget, so the width is compared here as well.
    // The returned reference holds until the next reset or relayout.
    if (!layout_ || layoutWidth_ != width()) {
        layout_ = button_.layout(font(), width());
        layoutWidth_ = width();
    }
    return *layout_;
}

QSize NodeButtonWidget::sizeHint() const {
    // Rounded up, as cutting 80.2 down to 80 would leave the chip less room than it measured.
    const QSizeF size = button_.measure(font(), unbounded);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSize NodeButtonWidget::minimumSizeHint() const {
    // The title shrinks to nothing; the padding, edit icon and marks stay.
    const QSizeF size = button_.measure(font(), 0);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

int NodeButtonWidget::heightForWidth(int width) const {
    return int(std::ceil(button_.measure(font(), width).height()));
}

void NodeButtonWidget::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const NodeButtonLayout &geometry = chipLayout();
    // The chip stands at the top-left; a taller widget centres it vertically.
    painter.translate(0, std::floor((height() - geometry.size.height()) / 2));
    button_.paint(painter, geometry, ui::themeOf(this), font(),
                  {.hovered = hovered_, .pressed = pressed_});
}

void NodeButtonWidget::resizeEvent(QResizeEvent *event) {
    layout_.reset();
    QWidget::resizeEvent(event);
}

void NodeButtonWidget::mousePressEvent(QMouseEvent *event) {
    if (!button_.acceptsPointer()) {
        // A display chip lets presses through to what lies beneath.
        event->ignore();
        return;
    }
    event->accept();
    heldLong_ = false;
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPosition_ = event->position();
        // Held this long it is a long press (the tooltip shows), never a tap, whether or not
        // the chip listens for long presses.
        longPressTimer_->start();
        update();
    } else if (event->button() == Qt::RightButton && button_.hasContextHandler()) {
        button_.secondaryTapDown({event->position(), event->globalPosition()});
    }
}

// Wandering off stops only the timer; pressed_ stays set, so a release back inside the widget is
// still a tap.
void NodeButtonWidget::mouseMoveEvent(QMouseEvent *event) {
    refreshTooltip(event->position());
    // A press that wanders off is no long press.
    if (longPressTimer_->isActive() &&
        (event->position() - pressPosition_).manhattanLength() > QApplication::startDragDistance())
        longPressTimer_->stop();
    if (!button_.acceptsPointer())
        event->ignore();
}

// The tap itself has been handled by then: eventFilter() sees the release before this handler
// does.
void NodeButtonWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (!button_.acceptsPointer())
        event->ignore();
}

// pressed_ is copied and cleared before tap() runs, so the handler finds the chip no longer
// pressed. A release outside the widget or after a long press ends the press without a tap.
void NodeButtonWidget::release(const QPointF &point) {
    longPressTimer_->stop();
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && !heldLong_ && rect().contains(point.toPoint()))
        button_.tap();
    heldLong_ = false;
}

bool NodeButtonWidget::eventFilter(QObject *watched, QEvent *event) {
    if (watched == this && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && button_.acceptsPointer())
            release(mouse->position());
    }
    // The release is not consumed here, so it goes on to the tooltip's filter.
    return QWidget::eventFilter(watched, event);
}

void NodeButtonWidget::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    refreshTooltip(event->position());
    update();
    QWidget::enterEvent(event);
}

void NodeButtonWidget::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

void NodeButtonWidget::changeEvent(QEvent *event) {
    // A new font leaves the width as it was, so the cache check would not notice it.
    if (event->type() == QEvent::FontChange)
        layout_.reset();
    QWidget::changeEvent(event);
}

void NodeButtonWidget::refreshTooltip(const QPointF &point) {
    const NodeButtonLayout &geometry = chipLayout();
    // Undoes the centring of paintEvent() and must match it: with a height of 30 and a chip of 21
    // the offset is 4, so y 10 becomes 6. The area's rectangle is moved back by the same 4.
    const QPointF local = point - QPointF(0, std::floor((height() - geometry.size.height()) / 2));
    const auto area = button_.areaAt(geometry, local);
    if (area && area->tooltip)
        tooltip_->setAnchorRect(area->rect.translated(point - local).toAlignedRect());
    else
        tooltip_->setAnchorRect({});
    tooltip_->setText(button_.tooltipAt(geometry, local));
}

}  // namespace mindmap
