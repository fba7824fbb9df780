/*
 * Fits a requested problem index to the problems a node really has.
 */
#include "features/node_editor/pending_node_problem_and_flow_focus.h"

#include "protocol/features/spectrum/general/general.h"

#include <algorithm>

namespace node_editor {

std::optional<int> clampProblemIndex(int problemCount, std::optional<int> index) {
    if (!index)
        return std::nullopt;
    // Must precede the clamp, whose upper bound would be -1, below its lower bound.
    if (problemCount <= 0)
        return 0;
    // Of 3 problems, index 7 gives 2 and -1 gives 0.
    return std::clamp(*index, 0, problemCount - 1);
}

std::optional<int> clampProblemIndexForNode(const protocol::ServerNode &node,
                                            std::optional<int> index) {
    return clampProblemIndex(int(node.problems.size()), index);
}

}  // namespace node_editor
