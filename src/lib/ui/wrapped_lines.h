#pragma once

// A column of word-wrapped lines of text, a ui::NearViewList: a row is made only for the lines
// in view and one view's height above and below, the rest stand at a height estimated from
// their length until they come near, when their row measures them. A row is a label of its
// line, or any widget whose height follows its width (an icon, the wrapped text, a mark).
// WrappedLinesBox holds a column as tall as its lines up to a bound, then scrolling: the flow
// page's checks, the flow card's warnings and a node's issues list their messages in one, the
// flow save's dialogs in a column of their own.

#include "lib/ui/near_view_list.h"

#include <QMargins>
#include <QScrollArea>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace ui {

struct WrappedLinesStyle {
    // Rows 0 to leadRows - 1 are in the column's own font; the others at linePixelSize (0: in
    // the column's font too).
    int leadRows = 0;
    int linePixelSize = 13;
    int spacing = 6;
    QMargins margins;
    // The row a line is shown in: a label (word wrap is set after) or a widget whose height
    // follows its width; a plain label if unset. Rows past the lead rows take linePixelSize on
    // the font they are given.
    std::function<QWidget *(qsizetype index, const QString &text, QWidget *parent)> makeRow;
    // What a row holds beside its text: the width of what stands before and after it (an icon,
    // a mark) and the height above and below it. Measures and estimates of rows not made count
    // them.
    int rowInset = 0;
    int rowPadding = 0;
};

class WrappedLines final : public NearViewList {
public:
    WrappedLines(const QStringList &lines, WrappedLinesStyle style, int hintLimit,
                 QWidget *parent = nullptr);

    // The size hint is that of a column of labels, taken from labels that measure: its width is
    // the widest row's wish, its height that of the rows at that width, counted only up to
    // hintLimit. Of many rows, the width is measured over the first and the longest ones, since a
    // label's wish grows with its text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, columnHeight()}; }

    // The column's height at `width`, margins included, measured only until it passes `limit`:
    // then limit + 1.
    int heightForWidthUpTo(int width, int limit) const;

    void setLines(const QStringList &lines);
    const QStringList &lines() const { return lines_; }
    // The rows made now that are labels, top to bottom (madeRows() has them all).
    QList<QLabel *> madeLabels() const;

protected:
    QWidget *makeRow(size_t index) override;
    int estimatedHeight(size_t index, int width) const override;
    void changeEvent(QEvent *event) override;

private:
    // What the estimate of a line's height reads, in the lines' font.
    struct LineMetrics {
        int narrow = 0;
        int wide = 0;
        int oneLine = 0;
        int perLine = 0;
    };

    bool isLead(size_t index) const { return index < size_t(style_.leadRows); }
    QFont rowFont(size_t index) const;
    // A row's height at the width: its text's at the width less the inset, and the padding.
    int measuredHeight(size_t index, int width) const;
    QLabel *measurer(size_t index, const QString &text) const;
    QLabel *measurer(size_t index) const { return measurer(index, lines_[qsizetype(index)]); }
    const LineMetrics &lineMetrics() const;
    int naturalWidth(size_t index) const;
    std::vector<size_t> widthDecidingRows() const;
    void forgetMeasures();

    WrappedLinesStyle style_;
    int hintLimit_;
    QStringList lines_;
    // The estimate's width of each line's text on one line; -1 until taken in the current font.
    mutable std::vector<int> naturalWidths_;
    mutable std::optional<QSize> hint_;
    mutable std::optional<LineMetrics> lineMetrics_;
    mutable std::unique_ptr<QLabel> leadMeasurer_;
    mutable std::unique_ptr<QLabel> lineMeasurer_;
};

// A column of wrapped lines in a scroll area as tall as the lines up to `maxHeight`, then
// scrolling: a list of any length that leaves what follows it in place, its first lines in view
// and the rest a scroll away. Scrolled to its end, it stays there while the lines near the end
// are measured.
class WrappedLinesBox final : public QScrollArea {
public:
    WrappedLinesBox(WrappedLines *lines, int maxHeight, QWidget *parent = nullptr);

    WrappedLines *lines() const { return lines_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    WrappedLines *lines_;
    int maxHeight_;
};

}  // namespace ui
