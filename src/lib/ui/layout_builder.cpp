/*
 * Turns nested descriptions of rows, columns and grids into Qt layouts. An Item holds a widget, a
 * layout, a nested Box, a stretch or a gap, and the setters return the object itself so that calls
 * chain. The description makes no Qt layout until layout() or widget() runs, which walks the items
 * and recurses into nested boxes. Null widgets and null layouts are skipped, so optional parts can
 * be listed directly.
 */
#include "lib/ui/layout_builder.h"

#include "lib/ui/theme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QWidget>

namespace ui {

Item::Item(QWidget *widget, int stretch, Qt::Alignment alignment)
    : content_(widget)
    , stretch_(stretch)
    , alignment_(alignment) {}

Item::Item(QLayout *layout, int stretch)
    : content_(layout)
    , stretch_(stretch) {}

Item::Item(const Box &box, int stretch)
    : content_(std::make_shared<const Box>(box))
    , stretch_(stretch) {}

Item::Item(Stretch stretch)
    : content_(stretch) {}

Item::Item(Gap gap)
    : content_(gap) {}

Item &Item::columnSpan(int columns) {
    // Read only by Grid; a Box ignores it.
    columnSpan_ = columns;
    return *this;
}

Box::Box(Qt::Orientation orientation, std::initializer_list<Item> items)
    : orientation_(orientation)
    , items_(items)
    , spacing_(space::sm) {}

Box &Box::spacing(int pixels) {
    spacing_ = pixels;
    return *this;
}

Box &Box::margins(int pixels) {
    return margins(QMargins(pixels, pixels, pixels, pixels));
}

Box &Box::margins(const QMargins &insets) {
    margins_ = insets;
    return *this;
}

// Given a parent, installs the layout on it, so the parent must not have one yet. Without one the
// result is free, ready for addLayout, as the nested call below uses it. The items hold plain
// pointers, so a second call would lay out the same widgets again, not copies.
QBoxLayout *Box::layout(QWidget *parent) const {
    // The cast gives both branches a common type; the two pointer types do not convert to each
    // other.
    QBoxLayout *box = orientation_ == Qt::Horizontal
                          ? static_cast<QBoxLayout *>(new QHBoxLayout(parent))
                          : new QVBoxLayout(parent);
    box->setSpacing(spacing_);
    box->setContentsMargins(margins_);
    for (const Item &item : items_) {
        if (auto *widget = std::get_if<QWidget *>(&item.content_)) {
            if (*widget)
                box->addWidget(*widget, item.stretch_, item.alignment_);
        } else if (auto *child = std::get_if<QLayout *>(&item.content_)) {
            if (*child)
                box->addLayout(*child, item.stretch_);
        } else if (auto *nested = std::get_if<std::shared_ptr<const Box>>(&item.content_)) {
            box->addLayout((*nested)->layout(), item.stretch_);
        } else if (auto *stretch = std::get_if<Stretch>(&item.content_)) {
            box->addStretch(stretch->factor);
        } else if (auto *gap = std::get_if<Gap>(&item.content_)) {
            box->addSpacing(gap->pixels);
        }
    }
    return box;
}

QWidget *Box::widget() const {
    auto *holder = new QWidget();
    // Installing the layout makes the listed widgets children of the holder, which has no parent
    // itself until the caller gives it one.
    layout(holder);
    return holder;
}

Box row(std::initializer_list<Item> items) {
    return Box(Qt::Horizontal, items);
}

Box column(std::initializer_list<Item> items) {
    return Box(Qt::Vertical, items);
}

Grid::Grid(std::initializer_list<std::initializer_list<Item>> rows)
    : spacing_(space::sm) {
    for (const auto &cells : rows)
        rows_.emplace_back(cells);
}

Grid &Grid::spacing(int pixels) {
    spacing_ = pixels;
    return *this;
}

Grid &Grid::margins(int pixels) {
    return margins(QMargins(pixels, pixels, pixels, pixels));
}

Grid &Grid::margins(const QMargins &insets) {
    margins_ = insets;
    return *this;
}

Grid &Grid::columnStretch(int column, int factor) {
    // Kept until layout() applies them in order, so the last factor given for a column wins.
    columnStretches_.emplace_back(column, factor);
    return *this;
}

QGridLayout *Grid::layout(QWidget *parent) const {
    auto *grid = new QGridLayout(parent);
    grid->setSpacing(spacing_);
    grid->setContentsMargins(margins_);
    for (int r = 0; r < int(rows_.size()); ++r) {
        int c = 0;
        for (const Item &item : rows_[size_t(r)]) {
            if (auto *widget = std::get_if<QWidget *>(&item.content_)) {
                if (*widget)
                    grid->addWidget(*widget, r, c, 1, item.columnSpan_, item.alignment_);
            } else if (auto *child = std::get_if<QLayout *>(&item.content_)) {
                if (*child)
                    grid->addLayout(*child, r, c, 1, item.columnSpan_);
            } else if (auto *nested = std::get_if<std::shared_ptr<const Box>>(&item.content_)) {
                grid->addLayout((*nested)->layout(), r, c, 1, item.columnSpan_);
            }
            // Moves on even when nothing was placed, so a null widget, a stretch or a gap leaves
            // its cell blank and later cells stay aligned. Spans of 2, 1 and 1 start at columns 0,
            // 2 and 3.
            c += item.columnSpan_;
        }
    }
    for (const auto &[index, factor] : columnStretches_)
        grid->setColumnStretch(index, factor);
    return grid;
}

QWidget *Grid::widget() const {
    auto *holder = new QWidget();
    layout(holder);
    return holder;
}

}  // namespace ui
