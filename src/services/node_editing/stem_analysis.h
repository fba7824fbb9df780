#pragma once

// The stem-analysis head of a problem's solution flow: the flow's one root segment, logical,
// whose step key begins with the stem-analysis prefix. Pure functions, shared by the flow
// editor, its validation and the check of a cached draft.

#include <QString>

#include <memory>
#include <optional>

namespace protocol {
struct SolutionFlow;
struct SolutionSegment;
}  // namespace protocol

namespace node_editing {

inline constexpr QStringView stemAnalysisStepKeyPrefix = u"stem-analysis:";

// The prefix followed by a new random UUID's text.
QString createStemAnalysisStepKey();

// Exactly the prefix, case-sensitive, untrimmed; false for none.
bool isStemAnalysisStepKey(const std::optional<QString> &stepKey);

// The only segment without an incoming edge (edges with an end outside the flow ignored);
// none without segments, or with no or several such segments.
std::shared_ptr<protocol::SolutionSegment>
findUniqueRootSegment(const protocol::SolutionFlow &flow);

bool isStemAnalysisSegmentForFlow(const protocol::SolutionFlow &flow,
                                  const protocol::SolutionSegment &segment);

// Whether the flow's unique root is its stem-analysis segment.
bool hasStemAnalysisHead(const protocol::SolutionFlow &flow);

}  // namespace node_editing
