/*
 * Drives the content's margin, the tint and the border from one progress value between 0 and 1.
 * setHighlighted sets the target, apply() stores each step and relays it to the margins, and
 * paintEvent reads what was stored.
 */
#include "lib/ui/focus_highlight_frame.h"

#include "lib/ui/theme.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace ui {

FocusHighlightFrame::FocusHighlightFrame(QWidget *parent)
    : QWidget(parent)
    , column_(new QVBoxLayout(this))
    , animation_(new QVariantAnimation(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    animation_->setDuration(durationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { apply(value.toDouble()); });
}

void FocusHighlightFrame::setHighlighted(bool highlighted) {
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    animation_->stop();
    // Starting from the current progress lets a change in mid-run turn back from where it stands,
    // without a jump.
    animation_->setStartValue(progress_);
    animation_->setEndValue(highlighted ? 1.0 : 0.0);
    // Not shown yet: nothing to watch change.
    if (!isVisible()) {
        apply(highlighted ? 1.0 : 0.0);
        return;
    }
    animation_->start();
}

void FocusHighlightFrame::apply(double progress) {
    progress_ = progress;
    // Layout margins are whole pixels, so progress 0.5 gives 4.
    const int margin = int(std::lround(spacing * progress));
    column_->setContentsMargins(margin, margin, margin, margin);
    update();
}

void FocusHighlightFrame::paintEvent(QPaintEvent *) {
    if (progress_ <= 0)
        return;
    const QColor primary = themeOf(this).primary;
    QColor fill = primary;
    fill.setAlphaF(float(0.08 * progress_));
    QColor edge = primary;
    edge.setAlphaF(float(progress_));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edge, 1.5));
    painter.setBrush(fill);
    // The pen is centred on the path, so an inset of half its width, 0.75, keeps the border inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
}

}  // namespace ui
