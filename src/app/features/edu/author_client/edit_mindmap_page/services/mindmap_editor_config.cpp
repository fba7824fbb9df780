/*
 * Defines the two constant sets of editor capabilities and picks one by the route's mode. The
 * provider watches that mode, so a change of route mode yields the other set.
 */
#include "app/features/edu/author_client/edit_mindmap_page/services/mindmap_editor_config.h"

#include "app/shared_services/providers/route/route_providers.h"

namespace edit_mindmap {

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

// Capabilities not named here keep their false defaults, so a newly added flag is off in errata
// mode until it is listed.
const MindmapEditorConfig MindmapEditorConfig::errata{
    .mode = MindmapEditorMode::errata,
    .showPublishErrataEntry = true,
};

// Compares by enumerator order, so reordering the modes changes which set they get.
const MindmapEditorConfig &MindmapEditorConfig::forMode(MindmapEditorMode mode) {
    return static_cast<int>(mode) <= static_cast<int>(MindmapEditorMode::editable) ? editable
                                                                                   : errata;
}

// The pointer refers to a static object, so holders need not manage its lifetime.
const state::Provider<const MindmapEditorConfig *> mindmapEditorConfigProvider(
    "mindmapEditorConfigProvider", [](state::Ref &ref) -> const MindmapEditorConfig * {
        return &MindmapEditorConfig::forMode(ref.watch(app::routeMindmapEditorModeProvider));
    });

}  // namespace edit_mindmap
