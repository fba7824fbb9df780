#include "shared/authoring/node_validation_hook.h"

namespace authoring {

const state::Provider<ValidateNodeWithContext>
    validateNodeWithContextProvider("validateNodeWithContextProvider", [](state::Ref &) {
        return ValidateNodeWithContext(
            [](const protocol::ServerNode &, const QList<NodeRefPtr> &, const QList<FlowPtr> &,
               const ViolationMarkers &) { return NodeValidationStatus{}; });
    });

}  // namespace authoring
