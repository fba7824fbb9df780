#pragma once

// The marker of a node's kind: a rounded square for a section, a circle for any other node.

#include "protocol/features/spectrum/general/general.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <optional>

class QPainter;

namespace ui {
struct Theme;
}

namespace mindmap {

// The given colour, else the primary colour for a section and the muted foreground otherwise.
QColor dotColor(protocol::ServerNodeKind kind, const ui::Theme &theme,
                const std::optional<QColor> &color = std::nullopt);
void paintDot(QPainter &painter, const QRectF &box, protocol::ServerNodeKind kind,
              const QColor &color);

class Dot : public QWidget {
    Q_OBJECT

public:
    static constexpr int defaultSize = 10;

    explicit Dot(protocol::ServerNodeKind kind, std::optional<QColor> color = std::nullopt,
                 int size = defaultSize, QWidget *parent = nullptr);

    protocol::ServerNodeKind kind() const { return kind_; }
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    protocol::ServerNodeKind kind_;
    std::optional<QColor> color_;
    int size_;
};

}  // namespace mindmap
