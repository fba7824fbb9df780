#pragma once

// The flow card of a node preview opens the flow editor only for a node of the mind map that
// this author is editing (the map is open, so its lock is held): a snapshot, a removed node or a
// product's node shows its card without the button. A flow saved there goes to the node's open
// edit session when it has one, else into the map as one history step.

#include "services/node_editing/content_init_args.h"

class QWidget;

namespace solution_flow {
struct SolutionFlowPreviewOptions;
}  // namespace solution_flow

namespace node_content {

// Whether a card shown in `context` for the previewed node of `args` can open the editor.
bool previewCanEditFlows(QWidget *context, const node_editing::ContentInitArgs &args);

// Fills the card's editor button and the check that shows it.
void addPreviewFlowEditor(solution_flow::SolutionFlowPreviewOptions &fields,
                          const node_editing::ContentInitArgsPtr &args);

}  // namespace node_content
