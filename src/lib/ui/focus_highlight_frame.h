#pragma once

// A container whose content is set off while a focus request points at it: on, it pads the
// content by 8 and paints the primary colour at 8 % behind it with a primary border 1.5 wide and
// corners of radius 8; off, nothing of it shows. Changes animate over 180 ms, easing out.

#include <QWidget>

class QVariantAnimation;
class QVBoxLayout;

namespace ui {

class FocusHighlightFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 8;
    static constexpr int durationMs = 180;

    explicit FocusHighlightFrame(QWidget *parent = nullptr);

    // Where the content goes.
    QVBoxLayout *column() const { return column_; }

    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    // 0 off, 1 on; between them while animating.
    double progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void apply(double progress);

    QVBoxLayout *column_;
    QVariantAnimation *animation_;
    bool highlighted_ = false;
    double progress_ = 0;
};

}  // namespace ui
