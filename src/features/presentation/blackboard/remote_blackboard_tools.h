#pragma once

// The blackboard tools panel inside the floating remote: the visibility toggle, the four tools,
// the pen colours, the width (or, with the eraser, the radius) and undo and clear. It follows the
// controller's changes and the presentation's mode.

#include "shared/presentation_state/blackboard_controller.h"
#include "shared/presentation_state/presentation_state.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;

namespace ui {
class Button;
class IconButton;
class Slider;
class Tooltip;
}  // namespace ui

namespace presentation::detail {

// A round colour to pick, ringed in the theme's primary colour when it is the current one.
class ColorSwatch : public QWidget {
    Q_OBJECT

public:
    ColorSwatch(QColor color, QWidget *parent = nullptr);
    QColor color() const { return color_; }
    bool isCurrent() const { return current_; }
    void setCurrent(bool current);
    QSize sizeHint() const override { return {24, 24}; }

signals:
    void picked(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor color_;
    bool current_ = false;
};

class RemoteBlackboardTools : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 300;
    // Red accent, blue accent, amber, green, white.
    static constexpr std::array<QRgb, 5> swatchColors{0xFFFF5252, 0xFF448AFF, 0xFFFFC107,
                                                      0xFF4CAF50, 0xFFFFFFFF};

    RemoteBlackboardTools(presentation_state::BlackboardController *controller,
                          presentation_state::BlackboardMode mode,
                          std::function<void(presentation_state::BlackboardMode)> setMode,
                          std::function<void()> toggleVisibility, QWidget *parent = nullptr);

    void setMode(presentation_state::BlackboardMode mode);
    presentation_state::BlackboardMode mode() const { return mode_; }

    ui::IconButton *visibilityButton() const { return visibility_; }
    QString visibilityTooltip() const;
    // "拖拽", "画笔", "激光笔", "橡皮擦", in this order.
    const std::array<ui::Button *, 4> &toolButtons() const { return tools_; }
    const QList<ColorSwatch *> &swatches() const { return swatches_; }
    // Whether the swatch row is shown.
    bool swatchesShown() const;
    ui::Slider *slider() const { return slider_; }
    QLabel *sliderValue() const { return sliderValue_; }
    ui::Button *undoButton() const { return undo_; }
    ui::Button *clearButton() const { return clear_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    bool editsRadius() const;
    void switchToDrawingTool(presentation_state::BlackboardTool tool);

    QPointer<presentation_state::BlackboardController> controller_;
    presentation_state::BlackboardMode mode_;
    std::function<void(presentation_state::BlackboardMode)> setMode_;
    std::function<void()> toggleVisibility_;
    ui::IconButton *visibility_;
    ui::Tooltip *visibilityTip_;
    std::array<ui::Button *, 4> tools_{};
    QWidget *swatchRow_;
    QList<ColorSwatch *> swatches_;
    ui::Slider *slider_;
    QLabel *sliderValue_;
    ui::Button *undo_;
    ui::Button *clear_;
};

}  // namespace presentation::detail
