/*
 * Defines the one shared provider object, under the name its error reports.
 */
#include "shared/node_content/embeds/node_editor_hook.h"

namespace node_content {

const state::Provider<OpenNodeEditor> openNodeEditorProvider =
    state::mustOverride<OpenNodeEditor>("openNodeEditorProvider");

}  // namespace node_content
