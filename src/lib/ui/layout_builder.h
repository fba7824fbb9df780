#pragma once

// Declarative layouts: rows, columns and grids written as nested lists, with spacing and margins
// from the spacing scale (theme.h). A row of buttons pushed to the left:
//
//     ui::row({save, cancel, ui::Stretch{}}).widget();
//
// Defaults: spacing space::sm, no margins. A null widget is skipped, so optional parts need no
// branches.

#include <QMargins>
#include <Qt>

#include <initializer_list>
#include <memory>
#include <variant>
#include <vector>

class QBoxLayout;
class QGridLayout;
class QLayout;
class QWidget;

namespace ui {

// Free space that grows with the given factor.
struct Stretch {
    int factor = 1;
};

// Fixed space in addition to the layout's spacing.
struct Gap {
    int pixels = 0;
};

class Box;

// One entry of a row, a column or a grid cell.
class Item {
public:
    Item(QWidget *widget, int stretch = 0, Qt::Alignment alignment = {});
    Item(QLayout *layout, int stretch = 0);
    Item(const Box &box, int stretch = 0);
    Item(Stretch stretch);
    Item(Gap gap);

    // In a grid: how many columns the item covers.
    Item &columnSpan(int columns);

private:
    friend class Box;
    friend class Grid;

    std::variant<QWidget *, QLayout *, std::shared_ptr<const Box>, Stretch, Gap> content_;
    int stretch_ = 0;
    Qt::Alignment alignment_;
    int columnSpan_ = 1;
};

// A row or a column. Each build makes new layouts, so a Box may be built more than once.
class Box {
public:
    Box(Qt::Orientation orientation, std::initializer_list<Item> items);

    Box &spacing(int pixels);
    Box &margins(int pixels);
    Box &margins(const QMargins &insets);

    // A new layout holding the items, installed on the parent when one is given.
    QBoxLayout *layout(QWidget *parent = nullptr) const;
    // A new widget holding the layout.
    QWidget *widget() const;

private:
    Qt::Orientation orientation_;
    std::vector<Item> items_;
    int spacing_;
    QMargins margins_;
};

Box row(std::initializer_list<Item> items);
Box column(std::initializer_list<Item> items);

// Rows of cells; a row may be shorter than others, an item may span columns. A Stretch or Gap
// leaves its cell empty.
class Grid {
public:
    Grid(std::initializer_list<std::initializer_list<Item>> rows);

    Grid &spacing(int pixels);
    Grid &margins(int pixels);
    Grid &margins(const QMargins &insets);
    Grid &columnStretch(int column, int factor);

    QGridLayout *layout(QWidget *parent = nullptr) const;
    QWidget *widget() const;

private:
    std::vector<std::vector<Item>> rows_;
    std::vector<std::pair<int, int>> columnStretches_;
    int spacing_;
    QMargins margins_;
};

inline Grid grid(std::initializer_list<std::initializer_list<Item>> rows) {
    return Grid(rows);
}

}  // namespace ui
