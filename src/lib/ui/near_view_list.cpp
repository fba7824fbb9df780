#include "lib/ui/near_view_list.h"

#include "lib/ui/visible_window.h"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWidgetItem>

#include <memory>
#include <utility>

namespace ui {

namespace {

// What a column layout gives a made row: its height for the width, or its hint raised to its
// minimum.
int columnHeightOfRow(QWidget *row, int width) {
    const QWidgetItem item(row);
    return item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height();
}

}  // namespace

NearViewList::NearViewList(Layout layout, QWidget *parent)
    : QWidget(parent)
    , layout_(layout) {
    watch_ = new VisibleWindowWatch(this, [this] { placeRows(); });
}

NearViewList::~NearViewList() {
    delete watch_;
}

QList<QWidget *> NearViewList::madeRows() const {
    QList<QWidget *> made;
    for (const Row &row : rows_)
        if (row.widget)
            made.append(row.widget);
    return made;
}

QRect NearViewList::rowRect(size_t index) const {
    const Row &row = rows_[index];
    return {layout_.margins.left(), row.top, laidWidth_, row.height};
}

bool NearViewList::keepsFarRow(const QWidget *row) const {
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == row || row->isAncestorOf(focus));
}

void NearViewList::resetRows(size_t count, std::span<const KeptRow> kept) {
    std::vector<Row> next(count);
    for (const KeptRow &keep : kept) {
        Row &was = rows_[keep.from];
        next[keep.index].height = was.height;
        next[keep.index].widget = std::exchange(was.widget, nullptr);
    }
    for (const Row &row : rows_)
        if (row.widget)
            release(row.widget);
    rows_ = std::move(next);
    placeRows();
}

void NearViewList::placeRows() {
    if (placing_)
        return;
    placing_ = true;
    takeHeights();
    bool restack = true;
    for (int pass = 0; restack && pass < 2; ++pass) {
        stack();
        restack = makeNearRows();
    }
    // Rows made on the last pass moved the ones below them: those stand where they go, and any
    // made beyond the seen part's reach wait for the next placing.
    if (restack) {
        stack();
        for (size_t index = 0; index < rows_.size(); ++index)
            if (rows_[index].widget)
                rows_[index].widget->setGeometry(rowRect(index));
    }
    placing_ = false;
}

// Estimates the rows not made yet at the width; a change of width for rows that wrap, or of
// font, estimates and measures them all again.
void NearViewList::takeHeights() {
    const int width = innerWidth();
    const bool again = std::exchange(remeasure_, false) ||
                       (width != laidWidth_ && layout_.heights == RowHeights::followWidth);
    laidWidth_ = width;
    for (size_t index = 0; index < rows_.size(); ++index) {
        Row &row = rows_[index];
        if (row.widget && again)
            row.height = columnHeightOfRow(row.widget, width);
        else if (!row.widget && (again || row.height < 0))
            row.height = estimatedHeight(index, width);
    }
}

void NearViewList::stack() {
    int top = layout_.margins.top();
    for (Row &row : rows_) {
        row.top = top;
        top += row.height + layout_.spacing;
    }
    const int total = (rows_.empty() ? top : top - layout_.spacing) + layout_.margins.bottom();
    if (total != columnHeight_) {
        columnHeight_ = total;
        updateGeometry();
    }
}

// True when a made row turned out taller or shorter than it was stacked.
bool NearViewList::makeNearRows() {
    const QRect band = nearVisibleWindowOf(this);
    if (band.isEmpty())
        return false;
    // The band is three views high.
    const int head = layout_.head == Head::alwaysMade ? band.height() / 3 : -1;
    bool restack = false;
    for (size_t index = 0; index < rows_.size(); ++index) {
        Row &row = rows_[index];
        const bool near =
            (row.top + row.height >= band.top() && row.top <= band.bottom()) || row.top <= head;
        if (!near) {
            if (row.widget && !keepsFarRow(row.widget)) {
                release(row.widget);
                row.widget = nullptr;
            } else if (row.widget) {
                row.widget->setGeometry(rowRect(index));
            }
            continue;
        }
        if (!row.widget) {
            row.widget = makeRow(index);
            row.widget->setGeometry(rowRect(index));
            // Measured shown and polished, as a layout would measure it.
            row.widget->show();
            if (const int height = columnHeightOfRow(row.widget, laidWidth_);
                height != row.height) {
                row.height = height;
                restack = true;
            }
            rowShown(row.widget);
        }
        row.widget->setGeometry(rowRect(index));
    }
    return restack;
}

void NearViewList::release(QWidget *row) {
    row->hide();
    // Later: the row may be the one whose event started this change.
    row->deleteLater();
}

bool NearViewList::event(QEvent *event) {
    // A row made or shown asks to be placed. A made row's height was taken when it was made;
    // only another width (for rows that wrap) or another font measures it again, since
    // measuring lays its contents out anew.
    if (event->type() == QEvent::LayoutRequest)
        placeRows();
    return QWidget::event(event);
}

void NearViewList::changeEvent(QEvent *event) {
    // Heights found in one font do not hold in another.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        remeasure_ = true;
        placeRows();
    }
    QWidget::changeEvent(event);
}

void keepScrolledToEnd(QScrollBar *bar) {
    auto atEnd = std::make_shared<bool>(false);
    QObject::connect(bar, &QAbstractSlider::valueChanged, bar, [bar, atEnd](int value) {
        *atEnd = value > bar->minimum() && value == bar->maximum();
    });
    QObject::connect(bar, &QAbstractSlider::rangeChanged, bar, [bar, atEnd](int, int maximum) {
        if (*atEnd)
            bar->setValue(maximum);
    });
}

}  // namespace ui
