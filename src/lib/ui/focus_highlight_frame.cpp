#include "lib/ui/focus_highlight_frame.h"

#include "lib/ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace ui {

FocusHighlightFrame::FocusHighlightFrame(QWidget *content, FocusHighlightStyle style,
                                         QWidget *parent)
    : QWidget(parent)
    , style_(std::move(style))
    , layout_(new QVBoxLayout(this))
    , animation_(new QVariantAnimation(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    animation_->setDuration(style_.durationMs);
    animation_->setEasingCurve(style_.easing);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { apply(value.toDouble()); });
    setContent(content);
}

void FocusHighlightFrame::setContent(QWidget *content) {
    if (content == content_)
        return;
    if (content_) {
        layout_->removeWidget(content_);
        delete content_;
    }
    content_ = content;
    if (content_)
        layout_->addWidget(content_);
}

void FocusHighlightFrame::setHighlighted(bool highlighted, bool animate) {
    if (highlighted == highlighted_)
        return;
    highlighted_ = highlighted;
    animation_->stop();
    const double target = highlighted ? 1.0 : 0.0;
    if (!animate || style_.durationMs <= 0) {
        apply(target);
        return;
    }
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    animation_->start();
}

void FocusHighlightFrame::apply(double progress) {
    progress_ = progress;
    const int margin = int(std::lround(style_.spacing * progress));
    layout_->setContentsMargins(margin, margin, margin, margin);
    update();
}

void FocusHighlightFrame::paintEvent(QPaintEvent *) {
    if (progress_ <= 0)
        return;
    const Theme &theme = themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = style_.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QColor fill = theme.primary;
    fill.setAlphaF(float(fill.alphaF() * style_.fillOpacity * progress_));
    QColor border = theme.primary;
    border.setAlphaF(float(border.alphaF() * progress_));
    painter.setPen(QPen(border, style_.borderWidth));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, style_.radius, style_.radius);
}

}  // namespace ui
