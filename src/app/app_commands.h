#pragma once

// The editor and global groups of the command registry, and the groups the application gives
// the registry: mind map and node (the mind-map editor's), editor and global (these).

#include "widgets/commands/command_registry.h"

namespace app {

commands::CommandMap registerEditorCommands();
commands::CommandMap registerGlobalCommands();

// The four groups, in the registry's order.
commands::CommandGroups appCommandGroups();
// Fills the registry's seam in the root scope.
state::Override appCommandGroupsOverride();
// The node commands open the node editor page; its save hands the node, the transaction's
// child links and its flow drafts to the opening's callback.
state::Override nodeEditorOpenerOverride();
// The node editors' flow entries open the flow edit page.
state::Override solutionFlowEditPageOverride();
// The node references' edit button opens the same page.
state::Override nodeReferenceEditorOverride();
// The workspace's node editor pane shows the map editor's sibling-order tile.
state::Override indexManipulateTileOverride();

}  // namespace app
