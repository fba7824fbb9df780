/*
 * Lays out and paints a step's summary card: a tinted header with an icon, a title and a help
 * glyph, above either read-only rich text or a placeholder. The inputs choose between the two:
 * rebuildItem makes a controller for text that is not blank and none otherwise, and layout and
 * paint branch on that controller. Layout sets positions, title and placeholder colours and the
 * size, and paint draws from them, so layout has to run before the first paint. The text's
 * document item is made on first use; until then its height comes from a measurer.
 */
#include "shared/solution_flow/canvas/step_summary_card.h"

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/icons.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/quill_editor_wiring.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace solution_flow {

namespace {

constexpr double summaryPaddingX = 10;
constexpr double summaryPaddingY = 6;
constexpr double summaryIconSide = 16;
constexpr double summaryContentMargin = 10;
// The frame's widest border, kept clear around the content as the editor's frame does.
constexpr double summaryInset = 2;
constexpr int summaryTitlePixels = 16;
constexpr int summaryEmptyPixels = 17;
constexpr int summaryTextPixels = 14;

// Scales the colour's own alpha instead of replacing it: a colour at 0.5 scaled by 0.08 ends at
// 0.04.
QColor summaryAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// A missing text and one with nothing but whitespace both count as empty.
bool summaryTextIsEmpty(const std::optional<QString> &text) {
    return rich_text::titleDeltaToPlainText(text.value_or(QString())).trimmed().isEmpty();
}

}  // namespace

namespace detail {

// Reports a size only when it differs from the last one. Width and height are compared one by one
// because QSizeF's own equality is fuzzy. The size is stored before the callback runs, so a
// callback that leads back here with the same size returns at once.
void SummaryMeasureWrapper::performLayout(const QSizeF &childSize) {
    if (last_ && last_->width() == childSize.width() && last_->height() == childSize.height())
        return;
    last_ = childSize;
    if (onSizeChanged_)
        onSizeChanged_(childSize);
}

}  // namespace detail

StepSummaryCanvasCard::StepSummaryCanvasCard(StepSummaryCardInputs inputs, QObject *parent)
    : QObject(parent)
    , inputs_(std::move(inputs)) {
    rebuildItem();
}

StepSummaryCanvasCard::~StepSummaryCanvasCard() = default;

void StepSummaryCanvasCard::setInputs(StepSummaryCardInputs inputs) {
    // Compared before the move below overwrites the old inputs.
    const bool buildersChanged = inputs.embedBuilders != inputs_.embedBuilders;
    inputs_ = std::move(inputs);
    const std::optional<QString> text =
        inputs_.summary ? inputs_.summary->summaryDelta : std::nullopt;
    // A new width, offset or selection alone keeps the document, its item and the measured height.
    if (buildersChanged || text != shownText_)
        rebuildItem();
}

void StepSummaryCanvasCard::setTheme(const ui::Theme &theme) {
    theme_ = theme;
    // An item not made yet takes its colour from the theme when textItem makes it.
    if (item_)
        item_->setTextColor(theme_.foreground);
    emit repaintNeeded();
}

void StepSummaryCanvasCard::setBaseFont(const QFont &font) {
    baseFont_ = font;
}

void StepSummaryCanvasCard::rebuildItem() {
    // The item goes first because it holds a raw pointer to the controller. The measured height
    // belongs to the old text and goes too.
    item_.reset();
    controller_.reset();
    measured_.reset();
    shownText_ = inputs_.summary ? inputs_.summary->summaryDelta : std::nullopt;
    if (summaryTextIsEmpty(shownText_))
        return;
    controller_ = std::make_unique<rich_text::Controller>(
        rich_text::titleToDocument(shownText_.value_or(QString())),
        rich_text::TextSelection::collapsed(0));
    controller_->setReadOnly(true);
    rich_text::DocumentItemOptions options;
    options.config.embedBuilders = formulas::ensureMathEmbedBuilder(inputs_.embedBuilders);
    options.config.unknownEmbedBuilder = rich_content::bareQuillEditorWiring().unknownEmbedBuilder;
    options.config.offeredKeys.clear();
    // The card is one tap target: its text answers no pointer and has no shortcuts.
    options.selectable = false;
    options.acceptsPointer = false;
    options.uniformPixelSize = summaryTextPixels;
    itemOptions_ = std::move(options);
    // The measurer is replaced only when it would measure differently under the new options.
    if (!measurer_ || !measurer_->measuresAs(itemOptions_))
        measurer_ = rich_text::DocumentItemMeasurer::shared(itemOptions_);
}

// Returns null when there is no text. Otherwise the item is made once and kept until rebuildItem
// drops it.
rich_text::DocumentItem *StepSummaryCanvasCard::textItem() const {
    if (!item_ && controller_) {
        // Painting makes it too: the item caches the text's layout, it shows nothing else.
        auto *self = const_cast<StepSummaryCanvasCard *>(this);
        item_ = std::make_unique<rich_text::DocumentItem>(controller_.get(), itemOptions_);
        item_->setTextColor(theme_.foreground);
        // Laid out before it is connected: its first layout is no change to report.
        const bool grew = measured_ && item_->heightForWidth(measured_->first) != measured_->second;
        // Layout passes the new size on through the measure wrapper, which stays silent if it did
        // not change, so the repaint is asked for separately.
        const auto measureAgain = [self] {
            self->layout();
            emit self->repaintNeeded();
        };
        connect(item_.get(), &rich_text::DocumentItem::changed, self, measureAgain);
        connect(item_.get(), &rich_text::DocumentItem::repaintNeeded, self,
                &StepSummaryCanvasCard::repaintNeeded);
        // Content that took other room since it was measured measures the card again, after
        // the paint that made the item.
        if (grew)
            QMetaObject::invokeMethod(self, measureAgain, Qt::QueuedConnection);
    }
    return item_.get();
}

// Reads what the last layout left, so there is none before the first layout.
std::optional<QString> StepSummaryCanvasCard::emptyText() const {
    if (!empty_)
        return std::nullopt;
    return empty_->text();
}

QString StepSummaryCanvasCard::titleText() const {
    return title_.text();
}

QSizeF StepSummaryCanvasCard::layout() {
    const double width = std::max(0.0, inputs_.width);
    const double inner = std::max(0.0, width - 2 * summaryInset);
    // Given no width limit, so the title's measure does not depend on the card's width.
    title_ =
        layoutPlainText(QStringLiteral("结论汇总"), flowFont(baseFont_, summaryTitlePixels, 600),
                        std::numeric_limits<double>::infinity(), 1);
    // At least 12 + 16 = 28. A title 22 high gives 34, and its top lands at 2 + (34 - 22) / 2 = 8.
    headerHeight_ = 2 * summaryPaddingY + std::max(summaryIconSide, title_.height());
    title_.topLeft = QPointF(summaryInset + summaryPaddingX + summaryIconSide + 6,
                             summaryInset + (headerHeight_ - title_.height()) / 2);
    title_.color = theme_.foreground;

    double contentHeight = 0;
    // A card 300 wide leaves 296 inside the inset and 276 for the text; a very narrow one stops at
    // 0.
    const double textWidth = std::max(0.0, inner - 2 * summaryContentMargin);
    empty_.reset();
    // The height comes from the live item if there is one, then from the last result for this same
    // width, and only then from the measurer.
    if (controller_) {
        if (item_)
            contentHeight = item_->heightForWidth(textWidth);
        else if (measured_ && measured_->first == textWidth)
            contentHeight = measured_->second;
        else
            contentHeight = measurer_->heightForWidth(shownText_.value_or(QString()),
                                                      controller_->document(), textWidth);
        // Kept for textItem too, which checks a new item's height against it.
        measured_ = std::pair(textWidth, contentHeight);
    } else {
        empty_ = layoutPlainText(QStringLiteral("（此步骤暂无结论汇总）"),
                                 flowFont(baseFont_, summaryEmptyPixels, QFont::Normal, true),
                                 textWidth);
        empty_->color = theme_.mutedForeground;
        empty_->topLeft = QPointF(summaryInset + summaryContentMargin,
                                  summaryInset + headerHeight_ + summaryContentMargin);
        contentHeight = empty_->height();
    }
    // Only the height is rounded up: 4 + 34 + 40.3 + 20 = 98.3 becomes 99.
    size_ = QSizeF(width, std::ceil(2 * summaryInset + headerHeight_ + contentHeight +
                                    2 * summaryContentMargin));
    // Runs last because the size callback fires inside this call and may read the finished layout.
    measure_.performLayout(size_);
    return size_;
}

// Includes the card's offset, unlike the title's own position; paint takes the offset off again
// because its painter is already moved.
QRectF StepSummaryCanvasCard::helpRect() const {
    constexpr double side = 16;
    const double left = title_.topLeft.x() + title_.layout.contentWidth() + 6;
    return QRectF(left, summaryInset + (headerHeight_ - side) / 2, side, side)
        .translated(inputs_.offset);
}

void StepSummaryCanvasCard::paint(QPainter &painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(inputs_.offset);
    const QRectF box(QPointF(0, 0), size_);

    // A soft shadow, 4 down: a few widening rings of the foreground at low opacity.
    painter.setPen(Qt::NoPen);
    // The rings spread by 0, 2, 4, 6 and 8 and overlap, so with an opaque foreground the shadow
    // fades from about 5% to 1% at its outer edge.
    for (int ring = 0; ring < 5; ++ring) {
        const double spread = 2.0 * ring;
        painter.setBrush(summaryAlpha(theme_.foreground, 0.05 / 5));
        painter.drawRoundedRect(box.translated(0, 4).adjusted(-spread, -spread, spread, spread),
                                radius + spread, radius + spread);
    }

    const bool selected = inputs_.selected;
    const double border = selected ? 2 : 1;
    // Pulled in by half the pen's width, so the whole stroke falls inside the card: 1 for the
    // selected border of 2, 0.5 otherwise.
    const QRectF frame = box.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.setBrush(theme_.background);
    painter.drawPath(clip);
    // The tint is translucent and needs the background painted beneath it.
    if (selected) {
        painter.setBrush(summaryAlpha(theme_.primary, 0.08));
        painter.drawPath(clip);
    }

    painter.save();
    // Keeps the header's square corners and the text within the rounded outline.
    painter.setClipPath(clip);
    const QRectF header(summaryInset, summaryInset, size_.width() - 2 * summaryInset,
                        headerHeight_);
    painter.fillRect(header, selected ? summaryAlpha(theme_.primary, 0.10) : theme_.muted);
    ui::paintIcon(painter, ui::IconKind::checklist,
                  QRectF(header.left() + summaryPaddingX,
                         header.top() + (headerHeight_ - summaryIconSide) / 2, summaryIconSide,
                         summaryIconSide),
                  theme_.primary);
    paintText(painter, title_);
    // The help glyph right after the title.
    ui::paintIcon(painter, ui::IconKind::helpCircle, helpRect().translated(-inputs_.offset),
                  theme_.mutedForeground);
    if (controller_)
        textItem()->paint(painter, QPointF(summaryInset + summaryContentMargin,
                                           summaryInset + headerHeight_ + summaryContentMargin));
    else if (empty_)
        paintText(painter, *empty_);
    painter.restore();

    // Drawn after the clip is lifted and over the content, so neither cuts into the border.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(selected ? theme_.primary : theme_.border, border));
    painter.drawRoundedRect(frame, radius, radius);
    painter.restore();
}

}  // namespace solution_flow
