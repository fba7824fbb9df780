#pragma once

// The learner's path inside a running mode, as pure functions over the page's stacks: a jump
// to a peer replaces the current level, a jump to the parent leaves it, and a return to a
// drill-down's source restores the position saved when it was left.

#include "services/learner/learning_page_state.h"

#include <QList>
#include <QString>

namespace learner {

// The token stack after a move to `nodeToken`: with `pop`, one level up first; the token then
// takes the last level's place, or is the only one on an empty stack.
QList<QString> buildLearningStackAfterNodeAdvance(const QList<QString> &stack,
                                                  const QString &nodeToken, bool pop);
// The snapshot stack after a move: with `pop`, without its most recent snapshot.
QList<LearningNodeSessionSnapshot>
buildSnapshotStackAfterNodeAdvance(const QList<LearningNodeSessionSnapshot> &stack, bool pop);

namespace detail {

// The position on the state's node, as a drill-down leaves it.
LearningNodeSessionSnapshot _buildCurrentNodeSnapshot(const LearningPageState &state);
// The saved problem index, brought within the problems the node has now.
int _normalizeProblemIndex(int savedIndex, const protocol::ViewerNodeView &node);
// The token the source had on the stack, or the node's own when the stack is shorter.
QString _restoreSourceNodeToken(const QList<QString> &stack,
                                const LearningNodeSessionSnapshot &snapshot,
                                const protocol::ViewerNodeView &node);
// The node under another token; every other field the same.
ViewerNodePtr _buildNodeViewWithToken(const protocol::ViewerNodeView &node, const QString &token);
// The stack cut back to the source's depth, its last entry the node's token.
QList<QString> _restoreLearningStack(const QList<QString> &stack,
                                     const LearningNodeSessionSnapshot &snapshot,
                                     const QString &nodeToken);

}  // namespace detail
}  // namespace learner
