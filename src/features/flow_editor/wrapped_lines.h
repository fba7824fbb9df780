#pragma once

// A column of word-wrapped lines of text that makes a label only for the lines in view and one
// view's height above and below: the rest stand at a height estimated from their length until
// they come near, when their label measures them. Thousands of lines cost what a view of them
// costs. The save's dialogs and the page's floating checks list their messages in one.

#include <QMargins>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace ui {
class VisibleWindowWatch;
}  // namespace ui

namespace flow_editor {

struct WrappedLinesStyle {
    // Rows 0 to leadRows - 1 are in the column's own font; the others at linePixelSize.
    int leadRows = 0;
    int linePixelSize = 13;
    int spacing = 6;
    QMargins margins;
    // The label a line is shown in (word wrap and font are set after); a plain label if unset.
    std::function<QLabel *(const QString &text, QWidget *parent)> makeLabel;
};

class WrappedLines final : public QWidget {
public:
    WrappedLines(const QStringList &lines, WrappedLinesStyle style, int hintLimit,
                 QWidget *parent = nullptr);
    // The watch goes first: the hiding that comes with the widget's end must not place rows of
    // a column whose members are gone.
    ~WrappedLines() override;

    // The size hint is that of a column of labels, taken from labels that measure: its width is
    // the widest row's wish, its height that of the rows at that width, counted only up to
    // hintLimit. Of many rows, the width is measured over the first and the longest ones, since a
    // label's wish grows with its text.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, totalHeight_}; }

    // The column's height at `width`, margins included, measured only until it passes `limit`:
    // then limit + 1.
    int heightForWidthUpTo(int width, int limit) const;

    void setLines(const QStringList &lines);
    const QStringList &lines() const { return lines_; }
    // The labels made now, top to bottom (rows out of reach have none).
    QList<QLabel *> madeLabels() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Row {
        int top = 0;
        int height = 0;
        // The estimate's width of the text on one line; -1 until taken in the current font.
        mutable int naturalWidth = -1;
        QLabel *label = nullptr;
    };

    // What the estimate of a line's height reads, in the lines' font.
    struct LineMetrics {
        int narrow = 0;
        int wide = 0;
        int oneLine = 0;
        int perLine = 0;
    };

    bool isLead(size_t index) const { return index < size_t(style_.leadRows); }
    QFont rowFont(size_t index) const;
    QLabel *makeLabel(size_t index);
    QLabel *measurer(size_t index, const QString &text) const;
    QLabel *measurer(size_t index) const { return measurer(index, lines_[qsizetype(index)]); }
    const LineMetrics &lineMetrics() const;
    int naturalWidth(size_t index) const;
    std::vector<size_t> widthDecidingRows() const;
    int estimatedHeight(size_t index, int width) const;
    int innerWidth() const { return width() - style_.margins.left() - style_.margins.right(); }
    void forgetMeasures();
    void placeRows();
    void stack();
    bool makeNearRows();

    WrappedLinesStyle style_;
    int hintLimit_;
    ui::VisibleWindowWatch *watch_ = nullptr;
    QStringList lines_;
    std::vector<Row> rows_;
    int laidWidth_ = -1;
    int totalHeight_ = 0;
    bool placing_ = false;
    mutable std::optional<QSize> hint_;
    mutable std::optional<LineMetrics> lineMetrics_;
    mutable std::unique_ptr<QLabel> leadMeasurer_;
    mutable std::unique_ptr<QLabel> lineMeasurer_;
};

}  // namespace flow_editor
