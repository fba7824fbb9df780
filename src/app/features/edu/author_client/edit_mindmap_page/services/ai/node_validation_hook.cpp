/*
 * Supplies the default node validator, which ignores the node, flows and markers it is given and
 * returns a default-constructed status; overriding the provider puts another in its place.
 */
#include "app/features/edu/author_client/edit_mindmap_page/services/ai/node_validation_hook.h"

namespace edit_mindmap {

const state::Provider<ValidateNodeWithContext>
    validateNodeWithContextProvider("validateNodeWithContextProvider", [](state::Ref &) {
        return ValidateNodeWithContext(
            [](const protocol::ServerNode &, const QList<NodeRefPtr> &, const QList<FlowPtr> &,
               const ViolationMarkers &) { return NodeValidationStatus{}; });
    });

}  // namespace edit_mindmap
