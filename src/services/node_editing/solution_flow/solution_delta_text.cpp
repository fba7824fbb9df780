/*
 * Turns a stored delta or plain text into trimmed plain text, and answers whether it is blank
 * through a separate reader.
 */
#include "services/node_editing/solution_flow/solution_delta_text.h"

#include "lib/rich_text/title_delta.h"

namespace node_editing {

QString solutionDeltaToPlainText(const std::optional<QString> &text) {
    if (!text || text->trimmed().isEmpty())
        return {};
    return rich_text::titleDeltaToPlainText(*text).trimmed();
}

bool solutionDeltaReadsBlank(const std::optional<QString> &text) {
    return !text || rich_text::titleReadsBlank(*text);
}

}  // namespace node_editing
