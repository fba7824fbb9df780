/*
 * Chooses what a proposition shows and presents it in one of two forms: a layout value that is
 * measured first and painted later, or a widget row. Both forms take their wording from
 * propositionShownWording, so the choice between start and whole is the same for them. On the
 * painted path layoutPropositionContent does the choosing and measuring; propositionContentText
 * and paintPropositionContent then work from its result alone, so a change of width, font or
 * options needs a new layout.
 */
#include "shared/solution_flow/proposition_content_renderer.h"

#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_text.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <limits>

namespace solution_flow {

namespace {

std::vector<rich_text::TitleRun> plainRuns(const QString &text) {
    rich_text::TitleRun run;
    run.text = text;
    return {run};
}

// A limit below one is raised to one, so 0 or -3 still gives a single line. None stays none and
// means no limit.
std::optional<int> lineLimitOf(const PropositionContentOptions &options) {
    if (!options.maxLines)
        return std::nullopt;
    return std::max(1, *options.maxLines);
}

std::optional<QString> propositionShownWording(const protocol::SolutionProposition &proposition,
                                               const PropositionContentOptions &options) {
    if (options.wholeWording)
        return node_editing::propositionToRenderableTitle(proposition);
    if (auto start = node_editing::propositionToStartTitle(proposition))
        return std::move(start->title);
    return std::nullopt;
}

}  // namespace

PropositionContentLayout layoutPropositionContent(const protocol::SolutionProposition &proposition,
                                                  const PropositionContentOptions &options,
                                                  const QFont &ambientFont, double width) {
    PropositionContentLayout layout;
    const QFont font = options.style.fontOver(ambientFont);
    const QString prefix = options.prefix.value_or(QString());
    const auto limit = lineLimitOf(options);
    const std::optional<QString> wording = propositionShownWording(proposition, options);
    if (!wording || wording->isEmpty()) {
        layout.kind = PropositionContentLayout::Kind::empty;
        QFont italic = font;
        italic.setItalic(true);
        layout.text = mindmap::layoutTitle(plainRuns(prefix + options.emptyText), italic, width,
                                           limit, mindmap::TitleOverflow::ellipsis);
        layout.size = QSizeF(width, layout.text.height());
        return layout;
    }
    // Plain text joins the prefix in one run, so its second line wraps back under the prefix.
    if (!rich_text::isTitleDelta(*wording)) {
        layout.kind = PropositionContentLayout::Kind::plainTitle;
        layout.text = mindmap::layoutTitle(plainRuns(prefix + *wording), font, width, limit,
                                           mindmap::TitleOverflow::ellipsis);
        layout.size = QSizeF(width, layout.text.height());
        return layout;
    }
    layout.kind = PropositionContentLayout::Kind::richTitle;
    double textWidth = width;
    // A rich wording has to reach titleRuns unchanged, so the prefix cannot be glued to it and
    // gets a layout of its own.
    if (!prefix.isEmpty()) {
        // Infinite width and a limit of one line keep the prefix from wrapping, however narrow the
        // place is.
        layout.prefix = mindmap::layoutTitle(plainRuns(prefix), font,
                                             std::numeric_limits<double>::infinity(), 1);
        layout.prefixText = prefix;
        // The advance, not the ink: the prefix's closing space belongs to the gap.
        layout.prefixWidth = std::min(width, QFontMetricsF(font).horizontalAdvance(prefix));
        // At width 200 a prefix advance of 36 leaves 164 for the wording. At width 30 the prefix
        // takes all 30 and the wording is still laid out at 1, not at zero or less.
        textWidth = std::max(1.0, width - layout.prefixWidth);
    }
    layout.text = mindmap::layoutTitle(rich_text::titleRuns(*wording), font, textWidth, limit,
                                       mindmap::TitleOverflow::ellipsis);
    const double prefixHeight = layout.prefix ? layout.prefix->height() : 0;
    // The width reported is the one asked for, not that of the text. The height is that of the
    // taller column.
    layout.size = QSizeF(width, std::max(prefixHeight, layout.text.height()));
    return layout;
}

QString propositionContentText(const PropositionContentLayout &layout) {
    QString text;
    auto append = [&text](const mindmap::TitleLayout &lines) {
        for (const auto &line : lines.lines)
            for (const auto &piece : line.pieces)
                text += piece.kind == mindmap::TitlePiece::Kind::formula
                            ? QStringLiteral("[[math:%1]]").arg(piece.latex)
                            : piece.text;
    };
    // In the plain and empty kinds the prefix is already inside layout.text, so adding it there
    // would double it.
    if (layout.prefix)
        text += layout.prefixText;
    append(layout.text);
    return text;
}

void paintPropositionContent(QPainter &painter, const PropositionContentLayout &layout,
                             const QPointF &topLeft, const QColor &color) {
    if (layout.prefix)
        mindmap::paintTitle(painter, *layout.prefix, topLeft, color);
    // prefixWidth stays 0 unless the prefix has its own column, so the other kinds start exactly
    // at topLeft.
    mindmap::paintTitle(painter, layout.text, topLeft + QPointF(layout.prefixWidth, 0), color);
}

PropositionContentRenderer::PropositionContentRenderer(
    const protocol::SolutionProposition &proposition, PropositionContentOptions options,
    QWidget *parent)
    : QWidget(parent)
    , options_(std::move(options)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const std::optional<QString> wording = propositionShownWording(proposition, options_);
    // title_ stays null on this path, which is how isEmptyProposition tells the two cases apart.
    if (!wording) {
        empty_ = new ui::ToneLabel(options_.prefix.value_or(QString()) + options_.emptyText,
                                   ui::LabelTone::muted, this);
        QFont font = options_.style.fontOver(this->font());
        font.setItalic(true);
        empty_->setFont(font);
        row->addWidget(empty_, 1);
        return;
    }
    if (options_.prefix) {
        auto *prefix = new ui::ToneLabel(*options_.prefix, ui::LabelTone::foreground, this);
        prefix->setFont(options_.style.fontOver(this->font()));
        row->addWidget(prefix, 0, Qt::AlignTop);
    }
    title_ = new mindmap::TitleDeltaRenderer(
        *wording,
        mindmap::TitleRendererOptions{.style = options_.style,
                                      .maxLines = options_.maxLines,
                                      .overflow = mindmap::TitleOverflow::ellipsis,
                                      .whole = options_.wholeWording},
        this);
    // Ignoring the horizontal size hint lets a long wording shrink to the row instead of forcing
    // the row wide; the stretch of 1 then gives it the space left by the prefix.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
}

// The colour is stored in the options' style, so the font chosen there is kept when the style is
// handed on. The label of an empty proposition keeps its muted tone.
void PropositionContentRenderer::setTextColor(std::optional<QColor> color) {
    options_.style.color = color;
    if (title_)
        title_->setTextStyle(options_.style);
}

}  // namespace solution_flow
