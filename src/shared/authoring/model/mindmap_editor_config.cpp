/*
 * Derives an editing session's capabilities from the route's mode and assembles the arguments that
 * open a node's content. The mode selects one of two constant configurations, and that
 * configuration then decides whether problem contents come from a published product or from the
 * owned spectrum. The argument builder records the flows and index known at opening and adds
 * readers that look up the editor state again through a weak container pointer. When that state is
 * gone, the flow reader answers nothing and the index reader returns the index given at opening.
 */
#include "shared/authoring/model/mindmap_editor_config.h"

#include "protocol/features/spectrum/general/general.h"
#include "services/config/route_providers.h"
#include "shared/authoring/edit_mindmap_notifier.h"

namespace authoring {

const MindmapEditorConfig MindmapEditorConfig::editable{
    .mode = MindmapEditorMode::editable,
    .allowTreeEditing = true,
    .allowProblemEditing = true,
    .allowPasteBoard = true,
    .showNodeEditorTools = true,
    .allowSaveAndSync = true,
    .showAiDraftEntry = true,
    .showPresentationEntry = true,
    .showPublishEntry = true,
    .showPublishErrataEntry = false,
};

const MindmapEditorConfig MindmapEditorConfig::errata{
    .mode = MindmapEditorMode::errata,
    .showPublishErrataEntry = true,
};

// Compares by enumerator order, so the place of a mode in the enum decides its rights: one
// inserted before `editable` gets full editing, one inserted after it gets the errata set.
const MindmapEditorConfig &MindmapEditorConfig::forMode(MindmapEditorMode mode) {
    return static_cast<int>(mode) <= static_cast<int>(MindmapEditorMode::editable) ? editable
                                                                                   : errata;
}

const state::Provider<const MindmapEditorConfig *> mindmapEditorConfigProvider(
    "mindmapEditorConfigProvider", [](state::Ref &ref) -> const MindmapEditorConfig * {
        return &MindmapEditorConfig::forMode(ref.watch(app::routeMindmapEditorModeProvider));
    });

namespace {

// The editor state when the container is alive and the editor has a value.
std::optional<EditMindmapState> currentEditorState(const std::weak_ptr<state::Container> &weak) {
    // The locked pointer keeps the container alive during the read. The state is returned by
    // value, so the caller can use it after the lock is released.
    const std::shared_ptr<state::Container> container = weak.lock();
    if (!container)
        return std::nullopt;
    const auto &value = container->read(editMindmapProvider);
    return value.value();
}

QList<node_editing::ConstFlowPtr> flowsOf(const EditMindmapState &state) {
    QList<node_editing::ConstFlowPtr> flows;
    flows.reserve(state.history().solutionFlows.size());
    for (const FlowPtr &flow : state.history().solutionFlows)
        flows.push_back(flow);
    return flows;
}

}  // namespace

node_editing::ProblemContentSource resolveMindmapProblemContentSource(state::Container &ref,
                                                                      std::int64_t spectrumId) {
    // Tests the configuration's mode, not the route's own: any mode that forMode maps to the
    // errata instance takes this branch too.
    if (ref.read(mindmapEditorConfigProvider)->mode == MindmapEditorMode::errata) {
        const std::optional<std::int64_t> productId = ref.read(app::routeSpectrumProductIdProvider);
        if (!productId)
            throw state::StateError("勘误会话缺少 spectrumProductId");
        return node_editing::ProblemContentSource::publishedProduct(*productId);
    }
    return node_editing::ProblemContentSource::ownedSpectrum(spectrumId);
}

node_editing::ContentInitArgsPtr buildMindmapContentInitArgs(state::Container &ref,
                                                             node_editing::ConstIndexPtr index,
                                                             std::int64_t spectrumId,
                                                             MindmapContentInitOptions options) {
    auto args = std::make_shared<node_editing::ContentInitArgs>();
    args->spectrumId = spectrumId;
    args->node = std::move(options.nodeIn);
    args->index = index;
    args->initialProblemIndex = options.initialProblemIndex;
    args->viewerReadonly = false;
    args->contentSource = resolveMindmapProblemContentSource(ref, spectrumId);

    // The readers below outlive this call inside the arguments, so they capture a weak pointer; a
    // shared one would keep the whole container alive as long as the arguments.
    const std::weak_ptr<state::Container> weak = ref.shared_from_this();
    node_editing::PreviewFlowSource flowSource;
    if (const auto now = currentEditorState(weak))
        flowSource.flows = flowsOf(*now);
    flowSource.flowsReader = [weak]() -> std::optional<QList<node_editing::ConstFlowPtr>> {
        const auto now = currentEditorState(weak);
        if (!now)
            return std::nullopt;
        return flowsOf(*now);
    };
    args->flowSource = std::move(flowSource);

    args->latestIndexReader = [weak, index]() -> node_editing::ConstIndexPtr {
        auto now = currentEditorState(weak);
        if (!now)
            return index;
        return sharedIndexOf(std::move(*now));
    };
    return args;
}

node_editing::ConstIndexPtr sharedIndexOf(EditMindmapState state) {
    // The index lives in the state's shared cache; the pointer keeps that state alive.
    auto holder = std::make_shared<const EditMindmapState>(std::move(state));
    // The aliasing constructor shares the holder's reference count but points at its index. The
    // index must be asked of the holder, because the parameter has been moved from.
    return node_editing::ConstIndexPtr(holder, &holder->index());
}

}  // namespace authoring
