#pragma once

// A box around one section of an editor pane that lights up while a focus request names that
// section: a tint of the primary colour, a primary border and an inner spacing, coming and going
// over a short animation. Unlit it adds nothing around its content.

#include <QEasingCurve>
#include <QWidget>

class QVBoxLayout;
class QVariantAnimation;

namespace ui {

struct FocusHighlightStyle {
    double fillOpacity = 0.08;
    double borderWidth = 1.5;
    double radius = 8;
    int spacing = 8;
    int durationMs = 180;
    QEasingCurve easing = QEasingCurve::OutCubic;
};

class FocusHighlightFrame : public QWidget {
    Q_OBJECT

public:
    explicit FocusHighlightFrame(QWidget *content = nullptr, FocusHighlightStyle style = {},
                                 QWidget *parent = nullptr);

    // Replaces the content; the previous one is deleted.
    void setContent(QWidget *content);
    QWidget *content() const { return content_; }

    // Animated unless `animate` is false; the same value again changes nothing.
    void setHighlighted(bool highlighted, bool animate = true);
    bool isHighlighted() const { return highlighted_; }
    // 0 unlit … 1 lit, as painted now.
    double highlightProgress() const { return progress_; }
    const FocusHighlightStyle &style() const { return style_; }
    QVariantAnimation *animation() const { return animation_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void apply(double progress);

    FocusHighlightStyle style_;
    QVBoxLayout *layout_;
    QWidget *content_ = nullptr;
    bool highlighted_ = false;
    double progress_ = 0;
    QVariantAnimation *animation_;
};

}  // namespace ui
