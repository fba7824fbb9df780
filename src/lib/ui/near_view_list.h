#pragma once

// A column of rows stacked at their heights of which only the rows in view and one view's
// height above and below are made: the others stand at an estimated height until they come
// near, when the made row's measure replaces the estimate. Thousands of rows cost what a view
// of them costs. A subclass makes the rows and estimates their heights: ui::WrappedLines for
// lines of text, the flow editor's proposition ledger for its entries.

#include <QList>
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <span>
#include <vector>

class QScrollBar;

namespace ui {

class VisibleWindowWatch;

class NearViewList : public QWidget {
public:
    enum class RowHeights {
        // A row wraps: a change of width estimates and measures every row again.
        followWidth,
        // A row is as tall at any width: measured once made, again only for another font.
        fixed,
    };
    enum class Head {
        nearOnly,
        // The rows within the first view's height of the list are made whatever is seen, so
        // that a pane scrolled to the list finds its first rows there.
        alwaysMade,
    };
    struct Layout {
        int spacing = 0;
        QMargins margins;
        RowHeights heights = RowHeights::followWidth;
        Head head = Head::nearOnly;
    };
    // A made row that a reset keeps: row `from` before it is row `index` after it.
    struct KeptRow {
        size_t index = 0;
        size_t from = 0;
    };

    explicit NearViewList(Layout layout, QWidget *parent = nullptr);
    // The watch goes first: the hiding that comes with the widget's end must not place rows of
    // a list whose members are gone.
    ~NearViewList() override;

    size_t rowCount() const { return rows_.size(); }
    // The rows made now, top to bottom: those near the view and those kept far from it.
    QList<QWidget *> madeRows() const;
    QWidget *madeRow(size_t index) const { return rows_[index].widget; }
    // Where the row stands, made or not, at the width the rows were last placed at.
    QRect rowRect(size_t index) const;
    // The column's height, margins included: the rows measured or estimated.
    int columnHeight() const { return columnHeight_; }

protected:
    // A row's widget, a child of the list, made as the row comes near the view.
    virtual QWidget *makeRow(size_t index) = 0;
    // The height of a row not made, at the width the rows take.
    virtual int estimatedHeight(size_t index, int width) const = 0;
    // Whether a made row far from the view stays made: by default one that holds the focus,
    // which would otherwise be lost with it.
    virtual bool keepsFarRow(const QWidget *row) const;
    // A made row, shown and measured: what else it asks of the list can be read now, once its
    // layout holds for its place.
    virtual void rowShown(QWidget *) {}

    // `count` rows, none made but those kept, which keep their widgets and heights. The other
    // rows made go; then the rows are placed.
    void resetRows(size_t count, std::span<const KeptRow> kept = {});
    // Stacks the rows at the width, makes the rows near the seen part and lets go of the
    // others; a made row whose measure differs from its estimate stacks them again.
    void placeRows();

    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Row {
        int top = 0;
        // -1 until estimated at the width.
        int height = -1;
        QWidget *widget = nullptr;
    };

    int innerWidth() const { return width() - layout_.margins.left() - layout_.margins.right(); }
    void takeHeights();
    void stack();
    bool makeNearRows();
    static void release(QWidget *row);

    Layout layout_;
    VisibleWindowWatch *watch_ = nullptr;
    std::vector<Row> rows_;
    int laidWidth_ = -1;
    int columnHeight_ = 0;
    bool remeasure_ = false;
    bool placing_ = false;
};

// Keeps a scroll bar that was moved to its end at the end while its range changes, as rows
// measured near the end take another height than was estimated for them.
void keepScrolledToEnd(QScrollBar *bar);

}  // namespace ui
