#include "services/node_editing/solution_flow/proposition_text.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"

namespace node_editing {

std::optional<QString> normalizeOptionalTitleDelta(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QString delta = QString::fromStdString(rich_text::titleToDocument(*text).toJsonText());
    if (rich_text::titleDeltaToPlainText(delta).trimmed().isEmpty())
        return std::nullopt;
    return delta;
}

QString propositionToPlainText(const protocol::SolutionProposition &proposition) {
    if (const auto delta = normalizeOptionalTitleDelta(proposition.contentDelta))
        return rich_text::titleDeltaToPlainText(*delta).trimmed();
    return proposition.text.trimmed();
}

std::optional<QString>
propositionToRenderableTitle(const protocol::SolutionProposition &proposition) {
    if (auto delta = normalizeOptionalTitleDelta(proposition.contentDelta))
        return delta;
    const QString text = proposition.text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

}  // namespace node_editing
