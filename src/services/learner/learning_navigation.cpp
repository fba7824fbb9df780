/*
 * Computes the page's stacks and saved positions without touching the notifier: every function
 * takes its input by const reference or value and returns a new value. A node advance uses the two
 * build functions together, with the same `pop`, so that tokens and snapshots drop a level in
 * step. For a return from a drill-down, the detail functions take a snapshot's depth and problem
 * index and fit them to the stack and node at hand.
 */
#include "services/learner/learning_navigation.h"

#include "protocol/features/learning/learning.h"

namespace learner {

QList<QString> buildLearningStackAfterNodeAdvance(const QList<QString> &stack,
                                                  const QString &nodeToken, bool pop) {
    QList<QString> next = stack;
    if (pop && !next.isEmpty())
        next.removeLast();
    // Popping the only level leaves nothing to overwrite: [A] with pop and token P becomes [P], so
    // the result is never empty.
    if (next.isEmpty())
        next.append(nodeToken);
    else
        next.last() = nodeToken;
    return next;
}

QList<LearningNodeSessionSnapshot>
buildSnapshotStackAfterNodeAdvance(const QList<LearningNodeSessionSnapshot> &stack, bool pop) {
    QList<LearningNodeSessionSnapshot> next = stack;
    if (pop && !next.isEmpty())
        next.removeLast();
    return next;
}

namespace detail {

LearningNodeSessionSnapshot _buildCurrentNodeSnapshot(const LearningPageState &state) {
    // An empty stack counts as depth 1, so a snapshot always names a level that can be restored.
    const int depth = state.learningStack().isEmpty() ? 1 : int(state.learningStack().size());
    return LearningNodeSessionSnapshot(
        depth, state.currentProblemIndex(), state.completedProblemTokens(), state.isShowAnswer(),
        state.isNodePreviouslyLearned(), state.hasPendingCurrentProblemDraft(),
        state.nodeEnterTime());
}

int _normalizeProblemIndex(int savedIndex, const protocol::ViewerNodeView &node) {
    const int count = int(node.problemTokens.size());
    if (count == 0 || savedIndex < 0)
        return 0;
    // With 3 problems, a saved 4 becomes 2, the last index, and a saved 1 stays 1. A negative
    // index or a node without problems gives 0 above.
    return savedIndex < count ? savedIndex : count - 1;
}

QString _restoreSourceNodeToken(const QList<QString> &stack,
                                const LearningNodeSessionSnapshot &snapshot,
                                const protocol::ViewerNodeView &node) {
    // Depth counts from 1 and the list from 0: depth 2 reads entry 1.
    const int position = snapshot.sourceStackDepth() - 1;
    if (position >= 0 && position < stack.size())
        return stack.at(position);
    return node.nodeToken;
}

ViewerNodePtr _buildNodeViewWithToken(const protocol::ViewerNodeView &node, const QString &token) {
    // Copied because the node passed in may be shared with other states, which must keep their
    // token.
    auto copy = std::make_shared<protocol::ViewerNodeView>(node);
    copy->nodeToken = token;
    return copy;
}

QList<QString> _restoreLearningStack(const QList<QString> &stack,
                                     const LearningNodeSessionSnapshot &snapshot,
                                     const QString &nodeToken) {
    // From [A, B, C] with depth 2 this keeps [A, B], and the node's token then replaces B. Depth 0
    // or less cuts everything away, leaving the token alone.
    QList<QString> restored = stack.mid(0, std::max(0, snapshot.sourceStackDepth()));
    if (restored.isEmpty())
        return {nodeToken};
    restored.last() = nodeToken;
    return restored;
}

}  // namespace detail
}  // namespace learner
