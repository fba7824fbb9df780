#include "features/flow_editor/save_dialog.h"

#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/visible_window.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

namespace flow_editor {

namespace {

// The messages' lines are set a little smaller than the intro.
constexpr int linePixelSize = 13;

// Up to this many rows every one is measured for the column's width; past it the first rows
// and the longest are.
constexpr size_t measuredRowsForWidth = 200;
constexpr size_t widthSampleSize = 16;

// The intro and the lines as a column of wrapped labels 6 apart shows them, with a label only
// for the rows in view and one view's height above and below it: the others stand at a height
// estimated from their length until they come near, when their label measures them. Thousands
// of lines cost what a view of them costs.
//
// The size hints are those of the column of labels, taken from labels that measure: its width
// is the widest row's wish, its height that of the rows at that width, counted only up to the
// most the dialog shows. Of many rows, the width is measured over the first and the longest
// ones, since a label's wish grows with its text.
class SaveDialogLines final : public QWidget {
public:
    static constexpr int spacing = 6;

    SaveDialogLines(const QString &intro, const QStringList &lines, int hintLimit)
        : hintLimit_(hintLimit) {
        rows_.reserve(size_t(lines.size()) + 1);
        rows_.push_back({intro});
        for (const QString &line : lines)
            rows_.push_back({line});
        watch_ = new ui::VisibleWindowWatch(this, [this] { placeRows(); });
    }
    // The watch goes first: the hiding that comes with the widget's end must not place rows of
    // a column whose members are gone.
    ~SaveDialogLines() override { delete watch_; }

    QSize sizeHint() const override {
        if (hint_)
            return *hint_;
        // The widest row's wish, then every row's height at that width, as a column lays them.
        int width = 0;
        for (const size_t index : widthDecidingRows())
            width = std::max(width, measurer(index)->sizeHint().width());
        hint_ = QSize(width, heightForWidthUpTo(width, hintLimit_));
        return *hint_;
    }

    QSize minimumSizeHint() const override { return {0, totalHeight_}; }

    // The column's height at `width`, measured only until it passes `limit`: then limit + 1.
    int heightForWidthUpTo(int width, int limit) const {
        int height = 0;
        for (size_t index = 0; index < rows_.size() && height <= limit; ++index)
            height += (index > 0 ? spacing : 0) + measurer(index)->heightForWidth(width);
        return std::min(height, limit + 1);
    }

protected:
    void changeEvent(QEvent *event) override {
        // What was measured or estimated in one font does not hold for another.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            hint_.reset();
            lineMetrics_.reset();
            for (Row &row : rows_)
                row.naturalWidth = -1;
            laidWidth_ = -1;
            updateGeometry();
            placeRows();
        }
        QWidget::changeEvent(event);
    }

private:
    struct Row {
        QString text;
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

    QFont rowFont(size_t index) const {
        QFont rowFont = font();
        if (index > 0)
            rowFont.setPixelSize(linePixelSize);
        return rowFont;
    }

    QLabel *makeLabel(size_t index) {
        QLabel *label = ui::plainLabel(rows_[index].text, this);
        label->setWordWrap(true);
        if (index > 0)
            label->setFont(rowFont(index));
        return label;
    }

    // A label outside the window, in the font of the row, that measures the text as the row's
    // label would.
    QLabel *measurer(size_t index, const QString &text) const {
        std::unique_ptr<QLabel> &label = index > 0 ? lineMeasurer_ : introMeasurer_;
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
    QLabel *measurer(size_t index) const { return measurer(index, rows_[index].text); }

    const LineMetrics &lineMetrics() const {
        if (!lineMetrics_) {
            const QFontMetrics metrics(rowFont(1));
            const int one = measurer(1, QStringLiteral("x"))->heightForWidth(QWIDGETSIZE_MAX);
            const int two = measurer(1, QStringLiteral("x\nx"))->heightForWidth(QWIDGETSIZE_MAX);
            lineMetrics_ = LineMetrics{metrics.averageCharWidth(),
                                       metrics.horizontalAdvance(QChar(u'\u4e00')), one, two - one};
        }
        return *lineMetrics_;
    }

    // The width of a row's text on one line, counted from its characters: the CJK and other
    // wide scripts at an ideograph's advance, all else at the average.
    int naturalWidth(size_t index) const {
        const Row &row = rows_[index];
        if (row.naturalWidth < 0) {
            const LineMetrics &metrics = lineMetrics();
            int width = 0;
            for (const QChar character : row.text)
                width += character.unicode() >= 0x2e80 ? metrics.wide : metrics.narrow;
            row.naturalWidth = width;
        }
        return row.naturalWidth;
    }

    // The rows whose wishes give the column's width: all of them, or of many the first and
    // those the estimate finds longest.
    std::vector<size_t> widthDecidingRows() const {
        std::vector<size_t> indexes(rows_.size());
        std::iota(indexes.begin(), indexes.end(), size_t(0));
        if (indexes.size() <= measuredRowsForWidth)
            return indexes;
        // The lines by the estimate's width, the widest first; the intro goes with the first.
        const auto lines = indexes.begin() + 1;
        std::partial_sort(lines, lines + ptrdiff_t(widthSampleSize), indexes.end(),
                          [this](size_t a, size_t b) { return naturalWidth(a) > naturalWidth(b); });
        indexes.resize(widthSampleSize + 1);
        for (size_t index = 1; index <= widthSampleSize; ++index)
            indexes.push_back(index);
        return indexes;
    }

    int estimatedHeight(size_t index, int width) const {
        // The intro is one row in its own font: measured, not estimated.
        if (index == 0)
            return measurer(0)->heightForWidth(width);
        const LineMetrics &metrics = lineMetrics();
        const int lines = width > 0 ? std::max(1, (naturalWidth(index) + width - 1) / width) : 1;
        return metrics.oneLine + (lines - 1) * metrics.perLine;
    }

    // Stacks the rows at the width, makes the labels of the rows near the seen part and lets go
    // of the others; a made row whose measure differs from its estimate stacks them again.
    void placeRows() {
        if (placing_)
            return;
        placing_ = true;
        if (width() != laidWidth_) {
            laidWidth_ = width();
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
        // Rows made on the last pass moved the ones below them: those stand where they go,
        // and any made beyond the seen part's reach wait for the next placing.
        if (restack) {
            stack();
            for (const Row &row : rows_)
                if (row.label)
                    row.label->setGeometry(0, row.top, width(), row.height);
        }
        placing_ = false;
    }

    void stack() {
        int top = 0;
        for (Row &row : rows_) {
            row.top = top;
            top += row.height + spacing;
        }
        const int total = top - spacing;
        if (total != totalHeight_) {
            totalHeight_ = total;
            updateGeometry();
        }
    }

    // True when a made row turned out taller or shorter than it was stacked.
    bool makeNearRows() {
        const QRect seen = ui::visibleWindowOf(this);
        if (seen.isEmpty())
            return false;
        const int reach = seen.height();
        const int from = seen.top() - reach;
        const int to = seen.bottom() + reach;
        bool restack = false;
        for (size_t index = 0; index < rows_.size(); ++index) {
            Row &row = rows_[index];
            if (row.top + row.height < from || row.top > to) {
                delete row.label;
                row.label = nullptr;
                continue;
            }
            if (!row.label) {
                row.label = makeLabel(index);
                if (const int height = row.label->heightForWidth(width()); height != row.height) {
                    row.height = height;
                    restack = true;
                }
                row.label->show();
            }
            row.label->setGeometry(0, row.top, width(), row.height);
        }
        return restack;
    }

    int hintLimit_;
    ui::VisibleWindowWatch *watch_ = nullptr;
    std::vector<Row> rows_;
    int laidWidth_ = -1;
    int totalHeight_ = 0;
    bool placing_ = false;
    mutable std::optional<QSize> hint_;
    mutable std::optional<LineMetrics> lineMetrics_;
    mutable std::unique_ptr<QLabel> introMeasurer_;
    mutable std::unique_ptr<QLabel> lineMeasurer_;
};

// Scrolled to its end, the view stays there while rows measured near the end take another
// height than estimated.
void keepAtEnd(QScrollBar *bar) {
    auto atEnd = std::make_shared<bool>(false);
    QObject::connect(bar, &QAbstractSlider::valueChanged, bar, [bar, atEnd](int value) {
        *atEnd = value > bar->minimum() && value == bar->maximum();
    });
    QObject::connect(bar, &QAbstractSlider::rangeChanged, bar, [bar, atEnd](int, int maximum) {
        if (*atEnd)
            bar->setValue(maximum);
    });
}

}  // namespace

ui::Dialog *saveDialog(QWidget *window, const node_editing::SaveDialogPrompt &prompt) {
    const int maxHeight = int(window->height() * 0.6);
    auto *lines = new SaveDialogLines(prompt.intro, prompt.lines, maxHeight);
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("saveDialogScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(lines);
    keepAtEnd(area->verticalScrollBar());
    // The card's inner width, less the scroll bar's place.
    const int width = ui::Dialog::cardWidth(ui::Dialog::maxWidth, window->width()) - 64;
    area->setMaximumHeight(maxHeight);
    area->setMinimumHeight(std::min(lines->heightForWidthUpTo(width, maxHeight), maxHeight));
    return new ui::Dialog(window, prompt.title, area);
}

}  // namespace flow_editor
