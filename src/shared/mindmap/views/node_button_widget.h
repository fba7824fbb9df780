#pragma once

// A widget that hosts one painted NodeButton, for lists, pickers and labels: it sizes itself to
// the chip, paints it, routes presses (tap, secondary press, long press) and shows the tooltip
// of the area under the pointer.

#include "shared/mindmap/views/node_button.h"

#include <QWidget>

class QTimer;

namespace ui {
class Tooltip;
}

namespace mindmap {

class NodeButtonWidget : public QWidget {
    Q_OBJECT

public:
    explicit NodeButtonWidget(NodeButton button, QWidget *parent = nullptr);

    const NodeButton &button() const { return button_; }
    void setButton(NodeButton button);
    // The chip's geometry at the widget's width.
    const NodeButtonLayout &chipLayout() const;
    ui::Tooltip *tooltip() const { return tooltip_; }
    bool isPressed() const { return pressed_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refreshTooltip(const QPointF &point);
    void release(const QPointF &point);

    NodeButton button_;
    mutable std::optional<NodeButtonLayout> layout_;
    mutable int layoutWidth_ = -1;
    ui::Tooltip *tooltip_;
    QTimer *longPressTimer_;
    QPointF pressPosition_;
    bool hovered_ = false;
    bool pressed_ = false;
    bool heldLong_ = false;
};

}  // namespace mindmap
