#pragma once

// The capabilities of the editor in each mode, and the configuration of the route's mode.

#include "app/shared_services/providers/route/mindmap_editor_mode.h"
#include "lib/state/state.h"

namespace edit_mindmap {

using app::MindmapEditorMode;

struct MindmapEditorConfig {
    MindmapEditorMode mode = MindmapEditorMode::editable;
    bool allowTreeEditing = false;
    bool allowProblemEditing = false;
    bool allowPasteBoard = false;
    bool showNodeEditorTools = false;
    bool allowSaveAndSync = false;
    bool showAiDraftEntry = false;
    bool showPresentationEntry = false;
    bool showPublishEntry = false;
    bool showPublishErrataEntry = false;

    // The constant instance of the mode: every mode after `editable` gets the errata one.
    static const MindmapEditorConfig &forMode(MindmapEditorMode mode);
    static const MindmapEditorConfig editable;
    static const MindmapEditorConfig errata;
};

// The configuration of the route's mode (the constant instance itself).
extern const state::Provider<const MindmapEditorConfig *> mindmapEditorConfigProvider;

}  // namespace edit_mindmap
