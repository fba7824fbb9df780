/*
 * Supplies the default seam for a node opened without a mind map: editing is allowed, and queries
 * about the map come back empty.
 */
#include "services/node_editing/mindmap_editing_seam.h"

#include "protocol/features/spectrum/development/development.h"

namespace node_editing {

namespace {

class StandaloneNode : public MindmapEditingSeam {
public:
    bool allowProblemEditing() const override { return true; }
    void removeProblemScopedSolutionFlow(const QUuid &, const QString &) const override {}
    QList<std::shared_ptr<const protocol::SolutionFlow>> currentSolutionFlows() const override {
        return {};
    }
    std::optional<QUuid> mappedProblemId(const QString &) const override { return std::nullopt; }
};

}  // namespace

// The seam is handed out as a pointer to const, so its users can call only the const methods.
const state::Provider<MindmapEditingSeamPtr>
    mindmapEditingSeamProvider("mindmapEditingSeamProvider", [](state::Ref &) {
        return MindmapEditingSeamPtr(std::make_shared<StandaloneNode>());
    });

}  // namespace node_editing
