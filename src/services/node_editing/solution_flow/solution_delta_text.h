#pragma once

#include <QString>

#include <optional>

namespace node_editing {

// A stored rich-text field of a flow as trimmed plain text: formulas as their markers, other
// embeds as "[embed]"; text that is not a delta comes back trimmed; absent or blank gives "".
QString solutionDeltaToPlainText(const std::optional<QString> &text);

// Whether solutionDeltaToPlainText(text) is "", read only as far as it takes: a field that opens
// with visible text is not blank however long the wordings its embeds carry.
bool solutionDeltaReadsBlank(const std::optional<QString> &text);

}  // namespace node_editing
