#include "services/node_editing/solution_flow/flow_model.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"

#include <QUuid>

namespace node_editing {

QString effectiveStepKey(const protocol::SolutionSegment &segment) {
    if (segment.stepKey) {
        const auto trimmed = segment.stepKey->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return segment.id.toString(QUuid::WithoutBraces);
}

QString evidencePremiseToPlainText(const protocol::SolutionEvidenceItem &item) {
    if (item.premiseDelta && !item.premiseDelta->trimmed().isEmpty()) {
        // The premise normalised as a title delta: plain premises become one, deltas are read
        // back through the document so that stray shapes read as the editor would show them.
        const auto document = rich_text::titleToDocument(*item.premiseDelta);
        const auto normalized = QString::fromStdString(document.toJsonText());
        const auto plain = rich_text::titleDeltaToPlainText(normalized).trimmed();
        if (!plain.isEmpty())
            return plain;
    }
    return item.premiseText.trimmed();
}

}  // namespace node_editing
