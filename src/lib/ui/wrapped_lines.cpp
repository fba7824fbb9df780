#include "lib/ui/wrapped_lines.h"

#include "lib/ui/plain_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>

#include <algorithm>
#include <numeric>

namespace ui {

namespace {

// Up to this many rows every one is measured for the column's width; past it the first rows
// and the longest are.
constexpr size_t measuredRowsForWidth = 200;
constexpr size_t widthSampleSize = 16;

}  // namespace

WrappedLines::WrappedLines(const QStringList &lines, WrappedLinesStyle style, int hintLimit,
                           QWidget *parent)
    : NearViewList({.spacing = style.spacing, .margins = style.margins}, parent)
    , style_(std::move(style))
    , hintLimit_(hintLimit)
    , lines_(lines)
    , naturalWidths_(size_t(lines.size()), -1) {
    resetRows(size_t(lines.size()));
}

QSize WrappedLines::sizeHint() const {
    if (hint_)
        return *hint_;
    // The widest row's wish, then every row's height at that width, as a column lays them.
    int width = 0;
    for (const size_t index : widthDecidingRows())
        width = std::max(width, measurer(index)->sizeHint().width() + style_.rowInset);
    width += style_.margins.left() + style_.margins.right();
    hint_ = QSize(width, heightForWidthUpTo(width, hintLimit_));
    return *hint_;
}

int WrappedLines::heightForWidthUpTo(int width, int limit) const {
    const int inner = width - style_.margins.left() - style_.margins.right();
    int height = style_.margins.top();
    for (size_t index = 0; index < size_t(lines_.size()) && height <= limit; ++index)
        height += (index > 0 ? style_.spacing : 0) + measuredHeight(index, inner);
    height += style_.margins.bottom();
    return std::min(height, limit + 1);
}

void WrappedLines::setLines(const QStringList &lines) {
    if (lines == lines_)
        return;
    lines_ = lines;
    naturalWidths_.assign(size_t(lines.size()), -1);
    hint_.reset();
    updateGeometry();
    resetRows(size_t(lines.size()));
}

QList<QLabel *> WrappedLines::madeLabels() const {
    QList<QLabel *> labels;
    for (QWidget *row : madeRows())
        if (auto *label = qobject_cast<QLabel *>(row))
            labels.append(label);
    return labels;
}

int WrappedLines::measuredHeight(size_t index, int width) const {
    return measurer(index)->heightForWidth(std::max(1, width - style_.rowInset)) +
           style_.rowPadding;
}

void WrappedLines::changeEvent(QEvent *event) {
    // What was measured or estimated in one font does not hold for another.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        forgetMeasures();
        updateGeometry();
    }
    // The rows are estimated and measured again there.
    NearViewList::changeEvent(event);
}

void WrappedLines::forgetMeasures() {
    hint_.reset();
    lineMetrics_.reset();
    std::fill(naturalWidths_.begin(), naturalWidths_.end(), -1);
}

QFont WrappedLines::rowFont(size_t index) const {
    QFont rowFont = font();
    if (!isLead(index) && style_.linePixelSize > 0)
        rowFont.setPixelSize(style_.linePixelSize);
    return rowFont;
}

QWidget *WrappedLines::makeRow(size_t index) {
    const QString &text = lines_[qsizetype(index)];
    QWidget *row =
        style_.makeRow ? style_.makeRow(qsizetype(index), text, this) : ui::plainLabel(text, this);
    if (auto *label = qobject_cast<QLabel *>(row))
        label->setWordWrap(true);
    if (!isLead(index) && style_.linePixelSize > 0) {
        // The size only: what else the row set on its font (an underline) stays.
        QFont font = row->font();
        font.setPixelSize(style_.linePixelSize);
        row->setFont(font);
    }
    return row;
}

// A label outside the window, in the font of the row, that measures the text as the row's
// label would.
QLabel *WrappedLines::measurer(size_t index, const QString &text) const {
    std::unique_ptr<QLabel> &label = isLead(index) ? leadMeasurer_ : lineMeasurer_;
    if (!label) {
        label.reset(ui::plainLabel(QString()));
        label->setWordWrap(true);
    }
    QFont wanted = rowFont(index);
    // Outside the window nothing is inherited: every property is the row's.
    wanted.setResolveMask(QFont::AllPropertiesResolved);
    if (label->font() != wanted)
        label->setFont(wanted);
    label->setText(text);
    return label.get();
}

const WrappedLines::LineMetrics &WrappedLines::lineMetrics() const {
    if (!lineMetrics_) {
        const size_t line = size_t(style_.leadRows);
        const QFontMetrics metrics(rowFont(line));
        const int one = measurer(line, QStringLiteral("x"))->heightForWidth(QWIDGETSIZE_MAX);
        const int two = measurer(line, QStringLiteral("x\nx"))->heightForWidth(QWIDGETSIZE_MAX);
        lineMetrics_ = LineMetrics{metrics.averageCharWidth(),
                                   metrics.horizontalAdvance(QChar(u'\u4e00')), one, two - one};
    }
    return *lineMetrics_;
}

// The width of a row's text on one line, counted from its characters: the CJK and other wide
// scripts at an ideograph's advance, all else at the average.
int WrappedLines::naturalWidth(size_t index) const {
    int &natural = naturalWidths_[index];
    if (natural < 0) {
        const LineMetrics &metrics = lineMetrics();
        int width = 0;
        for (const QChar character : lines_[qsizetype(index)])
            width += character.unicode() >= 0x2e80 ? metrics.wide : metrics.narrow;
        natural = width;
    }
    return natural;
}

// The rows whose wishes give the column's width: all of them, or of many the lead rows, the
// first lines and those the estimate finds longest.
std::vector<size_t> WrappedLines::widthDecidingRows() const {
    std::vector<size_t> indexes(size_t(lines_.size()));
    std::iota(indexes.begin(), indexes.end(), size_t(0));
    if (indexes.size() <= measuredRowsForWidth)
        return indexes;
    const size_t lead = std::min(size_t(style_.leadRows), indexes.size());
    // The lines by the estimate's width, the widest first.
    const auto lines = indexes.begin() + ptrdiff_t(lead);
    std::partial_sort(lines, lines + ptrdiff_t(widthSampleSize), indexes.end(),
                      [this](size_t a, size_t b) { return naturalWidth(a) > naturalWidth(b); });
    indexes.resize(lead + widthSampleSize);
    for (size_t index = lead; index < lead + widthSampleSize; ++index)
        indexes.push_back(index);
    return indexes;
}

int WrappedLines::estimatedHeight(size_t index, int width) const {
    // A lead row is in its own font: measured, not estimated.
    if (isLead(index))
        return measuredHeight(index, width);
    const LineMetrics &metrics = lineMetrics();
    const int textWidth = width - style_.rowInset;
    const int lines =
        textWidth > 0 ? std::max(1, (naturalWidth(index) + textWidth - 1) / textWidth) : 1;
    return metrics.oneLine + (lines - 1) * metrics.perLine + style_.rowPadding;
}

WrappedLinesBox::WrappedLinesBox(WrappedLines *lines, int maxHeight, QWidget *parent)
    : QScrollArea(parent)
    , lines_(lines)
    , maxHeight_(maxHeight) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    viewport()->setAutoFillBackground(false);
    setWidget(lines_);
    // setWidget fills the widget's background; what lies under the box shows through instead.
    lines_->setAutoFillBackground(false);
    keepScrolledToEnd(verticalScrollBar());
}

QSize WrappedLinesBox::sizeHint() const {
    const int width = viewport()->width() > 0 ? viewport()->width() : lines_->sizeHint().width();
    return {lines_->sizeHint().width(),
            std::min(lines_->heightForWidthUpTo(width, maxHeight_), maxHeight_)};
}

QSize WrappedLinesBox::minimumSizeHint() const {
    return {0, std::min(sizeHint().height(), 40)};
}

void WrappedLinesBox::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    // The lines wrap to the new width and so take another height.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

}  // namespace ui
