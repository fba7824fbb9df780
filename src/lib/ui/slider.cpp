/*
 * Maps a real value to a thumb position along a track and back again. Pointer and key input go
 * through changeByUser, which clamps, stores, repaints and signals; setRange and setValue store
 * without signalling. The track is inset by half a thumb at each end, and painting and hit-testing
 * share those ends, so the thumb's centre sits where the pointer put it.
 */
#include "lib/ui/slider.h"

#include "lib/ui/focus_ring.h"
#include "lib/ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ui {

Slider::Slider(QWidget *parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void Slider::setRange(double minimum, double maximum) {
    minimum_ = minimum;
    // A maximum below the minimum collapses the range to one point, which keeps the bounds valid
    // for std::clamp.
    maximum_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, minimum_, maximum_);
    update();
}

void Slider::setValue(double value) {
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_)
        return;
    value_ = value;
    update();
}

double Slider::trackStart() const {
    return thumbDiameter / 2.0;
}

double Slider::trackEnd() const {
    // Never left of the start, so a widget narrower than the thumb gives an empty track, not a
    // reversed one.
    return std::max(trackStart(), width() - thumbDiameter / 2.0);
}

// At width 216 the track runs from 8 to 208; x 108 is fraction 0.5, which in a range of 0 to 10
// gives 5. Positions beyond the ends give the end values.
double Slider::valueAt(double x) const {
    const double span = trackEnd() - trackStart();
    if (span <= 0)
        return minimum_;
    const double fraction = std::clamp((x - trackStart()) / span, 0.0, 1.0);
    return minimum_ + fraction * (maximum_ - minimum_);
}

// A value equal to the current one after clamping is silent, so pushing against an end does not
// signal again.
void Slider::changeByUser(double value) {
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_)
        return;
    value_ = value;
    update();
    emit valueChanged(value_);
}

void Slider::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = height() / 2.0;
    const double range = maximum_ - minimum_;
    // An empty range would divide by zero; the thumb then rests at the start.
    const double fraction = range > 0 ? (value_ - minimum_) / range : 0;
    const double thumbX = trackStart() + fraction * (trackEnd() - trackStart());
    QColor filled = t.primary;
    if (!isEnabled())
        filled.setAlphaF(0.5f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.secondary);
    painter.drawRoundedRect(QRectF(trackStart(), middle - 2, trackEnd() - trackStart(), 4), 2, 2);
    painter.setBrush(filled);
    painter.drawRoundedRect(QRectF(trackStart(), middle - 2, thumbX - trackStart(), 4), 2, 2);
    const QRectF thumb(thumbX - thumbDiameter / 2.0, middle - thumbDiameter / 2.0, thumbDiameter,
                       thumbDiameter);
    // A full disc drawn before the thumb, which covers all but its outer 3 pixels.
    if (showsFocusRing(this)) {
        painter.setBrush(t.ring);
        painter.drawEllipse(thumb.adjusted(-3, -3, 3, 3));
    }
    painter.setPen(QPen(filled, 2));
    painter.setBrush(t.background);
    painter.drawEllipse(thumb.adjusted(1, 1, -1, -1));
}

void Slider::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    changeByUser(valueAt(event->position().x()));
}

void Slider::mouseMoveEvent(QMouseEvent *event) {
    if (dragging_)
        changeByUser(valueAt(event->position().x()));
}

void Slider::mouseReleaseEvent(QMouseEvent *event) {
    if (dragging_ && event->button() == Qt::LeftButton) {
        // The release point is applied while the drag is still on, so the last position counts.
        changeByUser(valueAt(event->position().x()));
        dragging_ = false;
    }
}

void Slider::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        changeByUser(value_ - step_);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        changeByUser(value_ + step_);
        break;
    case Qt::Key_Home:
        changeByUser(minimum_);
        break;
    case Qt::Key_End:
        changeByUser(maximum_);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

}  // namespace ui
