#pragma once

// A place of one node that the editor panel asks that node's editor to open: the problem to
// select and, optionally, where in its solution flow to go. The editor reports it back as
// consumed by its sequence number.

#include "services/node_editing/solution_flow/solution_flow_focus_context.h"

#include <optional>

namespace protocol {
struct ServerNode;
}  // namespace protocol

namespace node_editor {

struct PendingNodeProblemAndFlowFocus {
    // The jump that made it: 1, 2, 3 … over the panel's life.
    int sequence = 0;
    // Already clamped to the node's problems.
    std::optional<int> problemIndex;
    std::optional<node_editing::SolutionFlowFocusContext> flowFocus;

    bool hasFlowFocus() const { return flowFocus && flowFocus->hasTarget(); }

    friend bool operator==(const PendingNodeProblemAndFlowFocus &,
                           const PendingNodeProblemAndFlowFocus &) = default;
};

// None for no index; 0 when there are no problems; else the index limited to 0 … count − 1.
std::optional<int> clampProblemIndex(int problemCount, std::optional<int> index);
std::optional<int> clampProblemIndexForNode(const protocol::ServerNode &node,
                                            std::optional<int> index);

}  // namespace node_editor
