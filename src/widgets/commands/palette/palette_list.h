#pragma once

// The palette's list: one painted row per action (icon, label, the shortcut under it and its
// keys at the end), the current row highlighted and kept in view.

#include "widgets/commands/palette/palette_actions.h"

#include <QWidget>

namespace commands {

class PaletteList : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 48;
    static constexpr int maxVisibleRows = 8;
    static constexpr int padding = 6;

    explicit PaletteList(QWidget *parent = nullptr);

    void setActions(std::vector<PaletteAction> actions);
    int count() const { return int(actions_.size()); }
    int current() const { return current_; }
    void setCurrent(int index);
    // Moves the current row by `rows`, staying within the list.
    void moveBy(int rows);
    // Where row `index` shows now (outside the widget when scrolled away).
    QRect rowRect(int index) const;
    int firstVisibleRow() const { return first_; }

    QSize sizeHint() const override;

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    int rowAt(QPoint point) const;
    int visibleRows() const;
    void scrollTo(int first);

    std::vector<PaletteAction> actions_;
    int current_ = -1;
    int first_ = 0;
};

}  // namespace commands
