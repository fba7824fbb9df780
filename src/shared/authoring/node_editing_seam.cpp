/*
 * Connects node content editing to the mind-map session: queries are answered from the container's
 * providers and edits are forwarded to the edit notifier. Each call first locks the weak container
 * pointer and holds it until the work is done. Once the container is gone, queries give false, an
 * empty list or no id, and edits do nothing.
 */
#include "shared/authoring/node_editing_seam.h"

#include "services/node_editing/mindmap_editing_seam.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "shared/authoring/sync/problem_id_mapping.h"

namespace authoring {

namespace {

// Holds the container weakly: the container owns the provider that owns this seam.
class MindmapSessionSeam : public node_editing::MindmapEditingSeam {
public:
    explicit MindmapSessionSeam(std::weak_ptr<state::Container> container)
        : container_(std::move(container)) {}

    bool allowProblemEditing() const override {
        const auto container = container_.lock();
        return container && container->read(mindmapEditorConfigProvider)->allowProblemEditing;
    }

    // Const like the other edits here: the seam keeps no session data of its own, and the change
    // happens in the notifier.
    void removeProblemScopedSolutionFlow(const QUuid &nodeId,
                                         const QString &scopeRef) const override {
        if (const auto container = container_.lock())
            container->notifier(editMindmapProvider)
                .removeProblemScopedSolutionFlow(nodeId, scopeRef);
    }

    QList<std::shared_ptr<const protocol::SolutionFlow>> currentSolutionFlows() const override {
        QList<std::shared_ptr<const protocol::SolutionFlow>> flows;
        const auto container = container_.lock();
        if (!container)
            return flows;
        const auto &value = container->read(editMindmapProvider);
        // The value is dereferenced below, so a state without data has to leave here with the
        // empty list.
        if (!value.hasData())
            return flows;
        for (const FlowPtr &flow : value.value()->history().solutionFlows)
            flows.push_back(flow);
        return flows;
    }

    std::optional<QUuid> mappedProblemId(const QString &tempId) const override {
        const auto container = container_.lock();
        if (!container)
            return std::nullopt;
        const ProblemIdMap &mapped = container->read(problemIdMappingProvider);
        // The id is looked up exactly as given, without trimming or a change of case. A plain
        // value() would return a null UUID for an unmapped id, which callers could not tell from a
        // mapping; the iterator keeps "not mapped" distinct.
        const auto found = mapped.constFind(tempId);
        return found == mapped.constEnd() ? std::nullopt : std::optional<QUuid>(*found);
    }

    void editContent(node_editing::ConstNodePtr node) const override {
        if (const auto container = container_.lock())
            container->notifier(editMindmapProvider).editContent(std::move(node));
    }

    void applyChildLinks(const QList<ChildLinkInfo> &links) const override {
        if (const auto container = container_.lock())
            container->notifier(editMindmapProvider).applyChildLinks(links);
    }

    void upsertSolutionFlowsForNode(const QList<FlowPtr> &flows,
                                    const QUuid &nodeId) const override {
        if (const auto container = container_.lock())
            container->notifier(editMindmapProvider).upsertSolutionFlowsForNode(flows, nodeId);
    }

private:
    std::weak_ptr<state::Container> container_;
};

}  // namespace

state::Override mindmapEditingSeamOverride() {
    // The seam is bound to the container that builds it, so its reads and edits reach that
    // container's session.
    return node_editing::mindmapEditingSeamProvider.overrideWithBuild([](state::Ref &ref) {
        return node_editing::MindmapEditingSeamPtr(
            std::make_shared<MindmapSessionSeam>(ref.container()));
    });
}

}  // namespace authoring
