#pragma once

// Cards in rows: a column count and cell width chosen by the width, the cells in list order.
// A row is as tall as its tallest card and every cell of it takes that height, so the cards of
// a row line up and rows stand the spacing apart; a page scrolls the grid with whatever stands
// around it.

#include <QList>
#include <QWidget>

#include <functional>

namespace cards {

// Where a grid's columns stand at a width.
struct GridColumns {
    int columns = 1;
    double cellWidth = 0;
    // Where the first column starts.
    double left = 0;
    int spacing = 16;
};
using GridColumnRule = std::function<GridColumns(int width)>;

// The height a cell asks for at a width: that of the spectrum card it is or holds, else its
// height for that width, else its size hint's. The card fills the cell's height.
int cardCellHeight(const QWidget *cell, int width);

class CardGrid : public QWidget {
    Q_OBJECT

public:
    // A null cell stays empty.
    CardGrid(QList<QWidget *> cells, GridColumnRule rule, QWidget *parent = nullptr);

    const QList<QWidget *> &cells() const { return cells_; }
    int columns() const;
    // Each cell's place at the current width.
    QRect cellRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The cells' places at a width, in list order.
    QList<QRect> cellRects(int width) const;
    void placeCells();

    QList<QWidget *> cells_;
    GridColumnRule rule_;
};

}  // namespace cards
