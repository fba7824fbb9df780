#include "lib/ui/wrapped_lines.h"

#include "lib/ui/plain_label.h"
#include "lib/ui/visible_window.h"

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
    : QWidget(parent)
    , style_(std::move(style))
    , hintLimit_(hintLimit)
    , lines_(lines)
    , rows_(size_t(lines.size())) {
    watch_ = new ui::VisibleWindowWatch(this, [this] { placeRows(); });
}

WrappedLines::~WrappedLines() {
    delete watch_;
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
    for (size_t index = 0; index < rows_.size() && height <= limit; ++index)
        height += (index > 0 ? style_.spacing : 0) + measuredHeight(index, inner);
    height += style_.margins.bottom();
    return std::min(height, limit + 1);
}

void WrappedLines::setLines(const QStringList &lines) {
    if (lines == lines_)
        return;
    for (Row &row : rows_)
        delete row.label;
    lines_ = lines;
    rows_.assign(size_t(lines.size()), Row{});
    hint_.reset();
    laidWidth_ = -1;
    updateGeometry();
    placeRows();
}

QList<QWidget *> WrappedLines::madeRows() const {
    QList<QWidget *> made;
    for (const Row &row : rows_)
        if (row.label)
            made.append(row.label);
    return made;
}

QList<QLabel *> WrappedLines::madeLabels() const {
    QList<QLabel *> labels;
    for (const Row &row : rows_)
        if (auto *label = qobject_cast<QLabel *>(row.label))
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
        placeRows();
    }
    QWidget::changeEvent(event);
}

void WrappedLines::forgetMeasures() {
    hint_.reset();
    lineMetrics_.reset();
    for (Row &row : rows_)
        row.naturalWidth = -1;
    laidWidth_ = -1;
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
    const Row &row = rows_[index];
    if (row.naturalWidth < 0) {
        const LineMetrics &metrics = lineMetrics();
        int width = 0;
        for (const QChar character : lines_[qsizetype(index)])
            width += character.unicode() >= 0x2e80 ? metrics.wide : metrics.narrow;
        row.naturalWidth = width;
    }
    return row.naturalWidth;
}

// The rows whose wishes give the column's width: all of them, or of many the lead rows, the
// first lines and those the estimate finds longest.
std::vector<size_t> WrappedLines::widthDecidingRows() const {
    std::vector<size_t> indexes(rows_.size());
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

// Stacks the rows at the width, makes the labels of the rows near the seen part and lets go of
// the others; a made row whose measure differs from its estimate stacks them again.
void WrappedLines::placeRows() {
    if (placing_)
        return;
    placing_ = true;
    if (innerWidth() != laidWidth_) {
        laidWidth_ = innerWidth();
        for (size_t index = 0; index < rows_.size(); ++index)
            rows_[index].height = rows_[index].label
                                      ? rows_[index].label->heightForWidth(laidWidth_)
                                      : estimatedHeight(index, laidWidth_);
    }
    bool restack = true;
    for (int pass = 0; restack && pass < 2; ++pass) {
        stack();
        restack = makeNearRows();
    }
    // Rows made on the last pass moved the ones below them: those stand where they go, and any
    // made beyond the seen part's reach wait for the next placing.
    if (restack) {
        stack();
        for (const Row &row : rows_)
            if (row.label)
                row.label->setGeometry(style_.margins.left(), row.top, laidWidth_, row.height);
    }
    placing_ = false;
}

void WrappedLines::stack() {
    int top = style_.margins.top();
    for (Row &row : rows_) {
        row.top = top;
        top += row.height + style_.spacing;
    }
    const int total = (rows_.empty() ? top : top - style_.spacing) + style_.margins.bottom();
    if (total != totalHeight_) {
        totalHeight_ = total;
        updateGeometry();
    }
}

// True when a made row turned out taller or shorter than it was stacked.
bool WrappedLines::makeNearRows() {
    const QRect near = ui::nearVisibleWindowOf(this);
    if (near.isEmpty())
        return false;
    bool restack = false;
    for (size_t index = 0; index < rows_.size(); ++index) {
        Row &row = rows_[index];
        if (row.top + row.height < near.top() || row.top > near.bottom()) {
            delete row.label;
            row.label = nullptr;
            continue;
        }
        if (!row.label) {
            row.label = makeRow(index);
            if (const int height = row.label->heightForWidth(laidWidth_); height != row.height) {
                row.height = height;
                restack = true;
            }
            row.label->show();
        }
        row.label->setGeometry(style_.margins.left(), row.top, laidWidth_, row.height);
    }
    return restack;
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
