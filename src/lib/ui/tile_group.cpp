/*
 * Builds a column with an optional label above a bordered box and stacks the caller's rows in that
 * box, a one-pixel line between neighbours. The box and the dividers read the theme on each paint,
 * so a repaint is enough to follow a theme change.
 */
#include "lib/ui/tile_group.h"

#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace ui {

namespace {

// The box's border and the dividers between its rows, in the theme's border colour.
class GroupBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme &theme = themeOf(this);
        painter.setPen(QPen(theme.border, 1));
        painter.setBrush(theme.card);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

class Divider : public QWidget {
public:
    Divider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter(this).fillRect(rect(), themeOf(this).border);
    }
};

}  // namespace

TileGroup::TileGroup(const QString &label, QWidget *parent)
    : QWidget(parent)
    , box_(new GroupBox())
    , boxLayout_(new QVBoxLayout(box_)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space::xs);
    if (!label.isEmpty()) {
        label_ = new ToneLabel(label, LabelTone::muted);
        column->addWidget(label_);
    }
    // One pixel at the sides keeps rows and dividers off the painted border.
    boxLayout_->setContentsMargins(1, 4, 1, 4);
    boxLayout_->setSpacing(0);
    // The box was created without a parent; adding it here makes the group its owner.
    column->addWidget(box_);
}

void TileGroup::addRow(QWidget *row) {
    // The divider goes in before the new row, so none trails the last one: three rows have two
    // dividers.
    if (!rows_.isEmpty())
        boxLayout_->addWidget(new Divider());
    boxLayout_->addWidget(row);
    rows_.push_back(row);
}

}  // namespace ui
