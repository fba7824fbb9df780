#include "shared/solution_flow/proposition_content_renderer.h"

#include "lib/ui/plain_label.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_text.h"

#include <QHBoxLayout>

namespace solution_flow {

PropositionContentRenderer::PropositionContentRenderer(
    const protocol::SolutionProposition &proposition, PropositionContentOptions options,
    QWidget *parent)
    : QWidget(parent)
    , options_(std::move(options)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const std::optional<QString> wording = node_editing::propositionToRenderableTitle(proposition);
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
                                      .maxLines = std::max(1, options_.maxLines),
                                      .overflow = mindmap::TitleOverflow::ellipsis},
        this);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title_, 1);
}

void PropositionContentRenderer::setTextColor(std::optional<QColor> color) {
    options_.style.color = color;
    if (title_)
        title_->setTextStyle(options_.style);
}

}  // namespace solution_flow
