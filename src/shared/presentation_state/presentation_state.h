#pragma once

// The state behind the teaching view of one spectrum: its nodes and index, the node being taught
// with the chain of drill-downs that reached it, the selected problem, the flow of the node or
// problem, how many of the flow's steps are revealed, the blackboard mode and the landscape flag.

#include "protocol/values/given.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>

namespace mindmap {
class MindmapIndex;
}

namespace protocol {
struct ServerNode;
struct SolutionFlow;
struct Problem;
}  // namespace protocol

namespace presentation_state {

// drawing: the blackboard surfaces take the pointer and draw. preserveScroll: the drawings stay
// while the pointer reaches the content beneath. hidden: no drawing shows, all input passes.
enum class BlackboardMode { drawing, preserveScroll, hidden };

using NodePtr = std::shared_ptr<protocol::ServerNode>;
using NodeList = QList<NodePtr>;
using FlowPtr = std::shared_ptr<protocol::SolutionFlow>;
using ConstFlowPtr = std::shared_ptr<const protocol::SolutionFlow>;
using FlowList = QList<FlowPtr>;
using ProblemPtr = std::shared_ptr<protocol::Problem>;
using IndexPtr = std::shared_ptr<const mindmap::MindmapIndex>;

class PresentationState {
public:
    // Fields to change in copyWith; a field left out keeps its value, `protocol::absent` clears
    // an optional one.
    struct Changes {
        protocol::Given<QString> spectrumName;
        protocol::Given<IndexPtr> index;
        protocol::Given<NodeList> nodes;
        protocol::Given<QList<QUuid>> rootOrder;
        protocol::Given<FlowList> solutionFlows;
        protocol::Given<NodePtr> currentNode;
        protocol::Given<int> currentProblemIndex;
        protocol::Given<FlowPtr> currentFlow;
        protocol::Given<QList<QUuid>> nodeStack;
        protocol::Given<int> revealedSegmentCount;
        protocol::Given<QUuid> lastLectureNodeId;
        protocol::Given<BlackboardMode> blackboardMode;
        protocol::Given<bool> isLandscape;
        protocol::Given<bool> isLoading;
        protocol::Given<QString> errorMessage;
    };

    // Nothing loaded, nothing selected, loading, `preserveScroll`, not landscape.
    static PresentationState initial(std::int64_t spectrumId);

    PresentationState copyWith(const Changes &changes) const;

    std::int64_t spectrumId() const { return spectrumId_; }
    const QString &spectrumName() const { return spectrumName_; }
    const IndexPtr &index() const { return index_; }
    const NodeList &nodes() const { return nodes_; }
    const QList<QUuid> &rootOrder() const { return rootOrder_; }
    const FlowList &solutionFlows() const { return solutionFlows_; }
    const NodePtr &currentNode() const { return currentNode_; }
    int currentProblemIndex() const { return currentProblemIndex_; }
    const FlowPtr &currentFlow() const { return currentFlow_; }
    const QList<QUuid> &nodeStack() const { return nodeStack_; }
    int revealedSegmentCount() const { return revealedSegmentCount_; }
    const std::optional<QUuid> &lastLectureNodeId() const { return lastLectureNodeId_; }
    BlackboardMode blackboardMode() const { return blackboardMode_; }
    bool isLandscape() const { return isLandscape_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }

    bool canReturnToParent() const { return nodeStack_.size() > 1; }
    // The selected problem of a problem node, its index clamped into the list; none otherwise.
    ProblemPtr currentProblem() const;
    // The current flow without its content-free merge segments; its segments are the steps the
    // reveal walks through. Worked out once per flow, when the state is made.
    const ConstFlowPtr &currentRenderableFlow() const { return renderableFlow_; }
    int totalRenderableSegments() const;
    bool canRevealNext() const;
    bool canRevealPrevious() const;

    // The index, the current node and the current flow count by identity; the lists element by
    // element (their records by identity too).
    friend bool operator==(const PresentationState &left, const PresentationState &right);

private:
    std::int64_t spectrumId_ = 0;
    QString spectrumName_;
    IndexPtr index_;
    NodeList nodes_;
    QList<QUuid> rootOrder_;
    FlowList solutionFlows_;
    NodePtr currentNode_;
    int currentProblemIndex_ = 0;
    FlowPtr currentFlow_;
    QList<QUuid> nodeStack_;
    int revealedSegmentCount_ = 0;
    std::optional<QUuid> lastLectureNodeId_;
    BlackboardMode blackboardMode_ = BlackboardMode::preserveScroll;
    bool isLandscape_ = false;
    bool isLoading_ = true;
    std::optional<QString> errorMessage_;

    ConstFlowPtr renderableFlow_;
};

}  // namespace presentation_state
