/*
 * Draws a turning arc over a button, as a child widget that lets mouse events through.
 * setSpinning() fits it to the button, shows it and runs a looping animation. Each new animation
 * value only asks for a repaint, and paintEvent() reads the current angle to place the arc.
 */
#pragma once

// The small spinner that stands in for a button's label while the button's action runs.

#include "lib/ui/buttons.h"

#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace spectrum_management::detail {

// 16 × 16, in the button's text colour.
class ButtonSpinner : public QWidget {
public:
    explicit ButtonSpinner(ui::Button *button)
        : QWidget(button)
        , button_(button)
        , spin_(new QVariantAnimation(this)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        spin_->setStartValue(0.0);
        spin_->setEndValue(360.0);
        spin_->setDuration(900);
        spin_->setLoopCount(-1);
        connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        hide();
    }
    // Visibility is the whole state. isHidden() tells of an explicit hide, so the answer holds
    // even while the window itself is not on screen.
    bool spinning() const { return !isHidden(); }
    void setSpinning(bool spinning) {
        setGeometry(button_->rect());
        setVisible(spinning);
        if (spinning)
            spin_->start();
        else
            spin_->stop();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        constexpr double diameter = 16;
        constexpr double stroke = 2;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(QPointF((width() - diameter) / 2, (height() - diameter) / 2),
                         QSizeF(diameter, diameter));
        QPen pen(button_->colors().text, stroke);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts sixteenths of a degree anticlockwise from three o'clock, so the minus turns
        // clockwise and 90 * 16 starts at the top: at 90.0, -1440 + 1440 = 0.
        const int start = int(-spin_->currentValue().toDouble() * 16) + 90 * 16;
        painter.drawArc(box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), start,
                        -270 * 16);
    }

private:
    ui::Button *button_;
    QVariantAnimation *spin_;
};

}  // namespace spectrum_management::detail
