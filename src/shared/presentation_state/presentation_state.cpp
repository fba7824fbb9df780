/*
 * Builds each new presentation state from the previous one and answers the questions derived from
 * it. A copy takes over every field and then applies the given changes, so unchanged nodes, index
 * and flow remain the same objects, which the identity comparisons rely on. The flow that the
 * reveal walks through is derived during that copy, and the segment count and both reveal checks
 * read it.
 */
#include "shared/presentation_state/presentation_state.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow/flow_graph.h"

#include <algorithm>

namespace presentation_state {
namespace {

// Unlike a record's copyWith, the state shares what it keeps: a field not given stays the very
// same object.
template <class T>
T keptOrGiven(const protocol::Given<T> &given, const T &source) {
    // Three cases: not given keeps the source, a value replaces it, and given without a value
    // yields a default-constructed T. That is null for a pointer and 0 for a number, but `drawing`
    // for the blackboard mode, which is not the mode a fresh state starts in.
    if (!given.isGiven())
        return source;
    return given.hasValue() ? given.value() : T{};
}

// For fields where having no value has its own meaning: clearing gives nullopt, not an empty
// string or a null id.
template <class T>
std::optional<T> keptOrGivenOptional(const protocol::Given<T> &given,
                                     const std::optional<T> &source) {
    if (!given.isGiven())
        return source;
    return given.hasValue() ? std::optional<T>(given.value()) : std::nullopt;
}

}  // namespace

PresentationState PresentationState::initial(std::int64_t spectrumId) {
    PresentationState state;
    state.spectrumId_ = spectrumId;
    return state;
}

PresentationState PresentationState::copyWith(const Changes &changes) const {
    // A field added to the class is carried over by this copy, but it can be changed only once it
    // is also in Changes and in the list below. Values are taken as given: the problem index and
    // the revealed count are not checked against the list or the flow, which is left to the
    // caller.
    PresentationState next = *this;
    next.spectrumName_ = keptOrGiven(changes.spectrumName, spectrumName_);
    next.index_ = keptOrGiven(changes.index, index_);
    next.nodes_ = keptOrGiven(changes.nodes, nodes_);
    next.rootOrder_ = keptOrGiven(changes.rootOrder, rootOrder_);
    next.solutionFlows_ = keptOrGiven(changes.solutionFlows, solutionFlows_);
    next.currentNode_ = keptOrGiven(changes.currentNode, currentNode_);
    next.currentProblemIndex_ = keptOrGiven(changes.currentProblemIndex, currentProblemIndex_);
    next.currentFlow_ = keptOrGiven(changes.currentFlow, currentFlow_);
    next.nodeStack_ = keptOrGiven(changes.nodeStack, nodeStack_);
    next.revealedSegmentCount_ = keptOrGiven(changes.revealedSegmentCount, revealedSegmentCount_);
    next.lastLectureNodeId_ = keptOrGivenOptional(changes.lastLectureNodeId, lastLectureNodeId_);
    next.blackboardMode_ = keptOrGiven(changes.blackboardMode, blackboardMode_);
    next.isLandscape_ = keptOrGiven(changes.isLandscape, isLandscape_);
    next.isLoading_ = keptOrGiven(changes.isLoading, isLoading_);
    next.errorMessage_ = keptOrGivenOptional(changes.errorMessage, errorMessage_);
    // Compared by pointer, so changing the problem or the reveal keeps the flow already collapsed.
    // A flow modified in place under the same pointer would not be collapsed again; it has to come
    // as a new object.
    if (next.currentFlow_ != currentFlow_)
        next.renderableFlow_ =
            next.currentFlow_ ? node_editing::collapseTopologyOnlyMergeSegments(next.currentFlow_)
                              : ConstFlowPtr();
    return next;
}

ProblemPtr PresentationState::currentProblem() const {
    if (!currentNode_ || currentNode_->kind != protocol::ServerNodeKind::problem ||
        currentNode_->problems.isEmpty())
        return {};
    // With two problems `last` is 1, so a stored index of 4 gives the second one. The empty list
    // has returned above, which keeps the bounds in order.
    const auto last = int(currentNode_->problems.size()) - 1;
    return currentNode_->problems.at(std::clamp(currentProblemIndex_, 0, last));
}

// Counts the collapsed flow's segments, not those of `currentFlow_`, and gives 0 when there is no
// flow.
int PresentationState::totalRenderableSegments() const {
    return renderableFlow_ ? int(renderableFlow_->segments.size()) : 0;
}

// With three segments this holds for counts 0 to 2 and ends at 3, the same bound at which
// Presentation::revealNext stops.
bool PresentationState::canRevealNext() const {
    return renderableFlow_ && revealedSegmentCount_ < totalRenderableSegments();
}

bool PresentationState::canRevealPrevious() const {
    return totalRenderableSegments() >= 1 && revealedSegmentCount_ >= 1;
}

// The error message is left out, as it always comes with the end of loading, which counts.
bool operator==(const PresentationState &left, const PresentationState &right) {
    // The collapsed flow is not compared either, as it follows from `currentFlow_`. A new field
    // that views must react to has to be added here.
    return left.spectrumId_ == right.spectrumId_ && left.spectrumName_ == right.spectrumName_ &&
           left.index_ == right.index_ && left.nodes_ == right.nodes_ &&
           left.rootOrder_ == right.rootOrder_ && left.solutionFlows_ == right.solutionFlows_ &&
           left.currentNode_ == right.currentNode_ &&
           left.currentProblemIndex_ == right.currentProblemIndex_ &&
           left.currentFlow_ == right.currentFlow_ && left.nodeStack_ == right.nodeStack_ &&
           left.revealedSegmentCount_ == right.revealedSegmentCount_ &&
           left.lastLectureNodeId_ == right.lastLectureNodeId_ &&
           left.blackboardMode_ == right.blackboardMode_ &&
           left.isLandscape_ == right.isLandscape_ && left.isLoading_ == right.isLoading_;
}

}  // namespace presentation_state
