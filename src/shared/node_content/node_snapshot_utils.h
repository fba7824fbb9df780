#pragma once

// The helpers of the node snapshot: the title kept on one line, the rule that every document
// change counts as the user's, and the author to-dos a solution flow holds.

#include "lib/delta/delta.h"

namespace protocol {
struct SolutionFlow;
}  // namespace protocol

namespace node_content {

// Inserts only; line breaks become spaces (trailing space after them trimmed), embeds kept, and
// one plain line feed at the end.
delta::Delta sanitizeTitleDelta(const delta::Delta &title);

// Every change of a title, statement or answer document is the user's own edit.
bool isUserLocalContentChange(const delta::Delta &change);

// The unresolved author to-dos in the derivation, output and narrative of every segment.
int solutionFlowTodoCount(const protocol::SolutionFlow &flow);

}  // namespace node_content
