/*
 * Two painted progress indicators, each driven by an endlessly looping animation whose value
 * changes only request a repaint; painting then reads the animation's current value and the
 * theme's colours. The circle's animation runs between its show and hide events. The bar's runs
 * from construction and stops while a fraction is set.
 */
#include "lib/ui/progress.h"

#include "lib/ui/theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace ui {

CircularProgress::CircularProgress(int diameter, QWidget *parent)
    : QWidget(parent)
    , diameter_(diameter)
    , spin_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

bool CircularProgress::spinning() const {
    return spin_->state() == QAbstractAnimation::Running;
}

void CircularProgress::showEvent(QShowEvent *event) {
    spin_->start();
    QWidget::showEvent(event);
}

void CircularProgress::hideEvent(QHideEvent *event) {
    spin_->stop();
    QWidget::hideEvent(event);
}

void CircularProgress::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the diameter but at least 2: 3.2 for a diameter of 32, 2 for 16. A
    // pen straddles its outline, so the box is inset by half a stroke to keep the ring within the
    // diameter.
    const double stroke = std::max(2.0, diameter_ / 10.0);
    const QRectF box = QRectF(QPointF((width() - diameter_) / 2.0, (height() - diameter_) / 2.0),
                              QSizeF(diameter_, diameter_))
                           .adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    painter.setPen(QPen(t.muted, stroke));
    painter.drawEllipse(box);
    QPen pen(t.primary, stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
    // Negating the value makes the arc turn clockwise from the top: at 90 the start is -1440 +
    // 1440 = 0, three o'clock. The negative span runs 100 degrees clockwise from there.
    const int start = int(-spin_->currentValue().toDouble() * 16) + 90 * 16;
    painter.drawArc(box, start, -100 * 16);
}

LinearProgress::LinearProgress(QWidget *parent)
    : QWidget(parent)
    , sweep_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sweep_->setStartValue(0.0);
    sweep_->setEndValue(1.0);
    sweep_->setDuration(1400);
    sweep_->setLoopCount(-1);
    connect(sweep_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    sweep_->start();
}

// A fraction outside 0 to 1 is clamped, so the fill cannot outgrow the track. Without a fraction
// the sweep runs; starting it while it already runs changes nothing, so repeated calls do not make
// it jump.
void LinearProgress::setValue(std::optional<double> fraction) {
    if (fraction)
        fraction = std::clamp(*fraction, 0.0, 1.0);
    value_ = fraction;
    if (value_)
        sweep_->stop();
    else
        sweep_->start();
    update();
}

void LinearProgress::paintEvent(QPaintEvent *) {
    const Theme &t = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(0, (height() - 4) / 2.0, width(), 4);
    painter.setBrush(t.muted);
    painter.drawRoundedRect(track, 2, 2);
    painter.setBrush(t.primary);
    if (value_) {
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * *value_, 4), 2,
                                2);
    } else {
        const double phase = sweep_->currentValue().toDouble();
        const double w = track.width() * 0.35;
        // The segment enters from beyond the left edge and leaves past the right one, so the loop
        // restarts unseen. On a track 200 wide, w is 70 and x goes from -70 to 200, passing 65
        // (centred) at half phase. The clip hides what lies outside the track.
        const double x = -w + (track.width() + w) * phase;
        painter.setClipRect(track);
        painter.drawRoundedRect(QRectF(x, track.top(), w, 4), 2, 2);
    }
}

}  // namespace ui
