#pragma once

#include <QString>

#include <optional>

namespace node_editing {

// A stored rich-text field of a flow as trimmed plain text: formulas as their markers, other
// embeds as "[embed]"; text that is not a delta comes back trimmed; absent or blank gives "".
QString solutionDeltaToPlainText(const std::optional<QString> &text);

}  // namespace node_editing
