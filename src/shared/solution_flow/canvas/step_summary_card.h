#pragma once

// A step summary as the flow canvas shows it: a painted card under its step, read-only, with
// the summary editor's header (icon, "结论汇总", the help glyph) over the text, or over
// "（此步骤暂无结论汇总）" when the text is empty. It never edits, so a new text gets a new
// document; its text takes no pointer, and the whole card is the canvas's tap target but for
// the help glyph, which opens the same help as the editor's.
//
// detail::SummaryMeasureWrapper tells the canvas the card's size during layout; the canvas stores
// it after the frame.

#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "lib/theme/theme.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "shared/solution_flow/canvas/measure_size.h"
#include "shared/solution_flow/canvas/painted_text.h"

#include <QFont>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

class QPainter;

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace solution_flow {

namespace detail {

// Lays nothing out itself: it is told the child's size after each layout and reports it at once
// when there was none before or either side differs. A new handler keeps the last size.
class SummaryMeasureWrapper {
public:
    explicit SummaryMeasureWrapper(SizeHandler onSizeChanged = {})
        : onSizeChanged_(std::move(onSizeChanged)) {}
    void setOnSizeChanged(SizeHandler onSizeChanged) { onSizeChanged_ = std::move(onSizeChanged); }
    void performLayout(const QSizeF &childSize);
    const std::optional<QSizeF> &lastReportedSize() const { return last_; }

private:
    SizeHandler onSizeChanged_;
    std::optional<QSizeF> last_;
};

}  // namespace detail

struct StepSummaryCardInputs {
    node_editing::StepSummaryPtr summary;
    bool selected = false;
    rich_text::EmbedBuilders embedBuilders;
    QPointF offset;
    double width = 0;
};

class StepSummaryCanvasCard : public QObject {
    Q_OBJECT

public:
    static constexpr double radius = 12;

    explicit StepSummaryCanvasCard(StepSummaryCardInputs inputs, QObject *parent = nullptr);
    ~StepSummaryCanvasCard() override;

    // A new text makes a new document; the rest only lays out again.
    void setInputs(StepSummaryCardInputs inputs);
    const StepSummaryCardInputs &inputs() const { return inputs_; }
    void setTheme(const ui::Theme &theme);
    void setBaseFont(const QFont &font);
    void setOnSizeChanged(SizeHandler onSizeChanged) {
        measure_.setOnSizeChanged(std::move(onSizeChanged));
    }

    // Lays out at the slot's width and reports the size when it changed.
    QSizeF layout();
    QSizeF size() const { return size_; }
    QRectF rect() const { return QRectF(inputs_.offset, size_); }
    bool contains(const QPointF &canvasPoint) const { return rect().contains(canvasPoint); }
    // The help glyph after the title, on the canvas; a press there opens the summary's help.
    QRectF helpRect() const;

    void paint(QPainter &painter) const;

    // What is shown, for tests: the text item (none for an empty text; made on first use) and
    // the empty line.
    rich_text::DocumentItem *textItem() const;
    std::optional<QString> emptyText() const;
    QString titleText() const;
    // The text is measured through a measurer shared by the summaries with the same builders;
    // its item is made when painted and let go when the host scrolls far away.
    bool holdsTextItem() const { return item_ != nullptr; }
    void releaseItem() { item_.reset(); }

signals:
    void repaintNeeded();

private:
    void rebuildItem();

    StepSummaryCardInputs inputs_;
    ui::Theme theme_;
    QFont baseFont_;
    std::unique_ptr<rich_text::Controller> controller_;
    rich_text::DocumentItemOptions itemOptions_;
    std::shared_ptr<rich_text::DocumentItemMeasurer> measurer_;
    // (width, height) of the last measure of the text.
    std::optional<std::pair<double, double>> measured_;
    mutable std::unique_ptr<rich_text::DocumentItem> item_;
    std::optional<QString> shownText_;
    detail::SummaryMeasureWrapper measure_;
    QSizeF size_;
    PaintedText title_;
    std::optional<PaintedText> empty_;
    double headerHeight_ = 0;
};

}  // namespace solution_flow
