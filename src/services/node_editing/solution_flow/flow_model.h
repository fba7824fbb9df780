#pragma once

// What every solution-flow reader derives from a flow's records the same way: the step a
// segment belongs to and the plain text of an evidence premise. The flow model, views and
// checks all share these; none of them fails.

#include <QString>

namespace protocol {
struct SolutionSegment;
struct SolutionEvidenceItem;
}  // namespace protocol

namespace node_editing {

// The segment's step key trimmed, or the text of its id when that is blank: a segment without
// a step key is a step of its own.
QString effectiveStepKey(const protocol::SolutionSegment &segment);

// The trimmed plain text of the premise's rich text when that reads as visible text, else the
// trimmed plain premise (older flows hold only that).
QString evidencePremiseToPlainText(const protocol::SolutionEvidenceItem &item);

}  // namespace node_editing
