#pragma once

// The helpers of the node snapshot: the title kept on one line, the rule that every document
// change counts as the user's, the author to-dos a solution flow holds, and the flow blocks of an
// open document following the scopes a sync renamed.

#include "lib/delta/delta.h"
#include "services/node_editing/solution_flow_scope.h"

namespace protocol {
struct SolutionFlow;
}  // namespace protocol

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace node_content {

// Inserts only; line breaks become spaces (trailing space after them trimmed), embeds kept, and
// one plain line feed at the end.
delta::Delta sanitizeTitleDelta(const delta::Delta &title);

// Every change of a title, statement or answer document is the user's own edit.
bool isUserLocalContentChange(const delta::Delta &change);

// The unresolved author to-dos in the derivation, output and narrative of every segment.
int solutionFlowTodoCount(const protocol::SolutionFlow &flow);

// The flow blocks of an open document that name a renamed problem scope name the new one, in one
// change kept out of the history: the sync's, not the author's, so undo cannot bring the old id
// back. Offsets, the caret and the blocks' attributes stay. False when no block was renamed.
bool renameFlowBlocksIn(rich_text::Controller &controller,
                        const node_editing::ProblemScopeRenames &renames);

}  // namespace node_content
