#pragma once

// The capabilities of the editor in each mode, and the configuration of the route's mode.

#include "lib/state/state.h"
#include "services/config/mindmap_editor_mode.h"
#include "services/node_editing/content_init_args.h"

#include <cstdint>
#include <memory>

namespace authoring {

class EditMindmapState;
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

// Where the session's problem contents are fetched: the route's published product in errata
// mode (state::StateError when the route has none), else the owned spectrum.
node_editing::ProblemContentSource resolveMindmapProblemContentSource(state::Container &ref,
                                                                      std::int64_t spectrumId);

struct MindmapContentInitOptions {
    int initialProblemIndex = 0;
    // Absent for a new, empty node.
    std::shared_ptr<const protocol::ServerNode> nodeIn;
};

// The state's index as a shared pointer that keeps the state alive.
node_editing::ConstIndexPtr sharedIndexOf(EditMindmapState state);

// The arguments that open a node's content from the editor. Its flow and index readers ask the
// editor state when they are called, so a view opened long ago still sees the latest flows and
// tree; they hold the container weakly. Fails as resolveMindmapProblemContentSource does.
node_editing::ContentInitArgsPtr
buildMindmapContentInitArgs(state::Container &ref, node_editing::ConstIndexPtr index,
                            std::int64_t spectrumId, MindmapContentInitOptions options = {});

}  // namespace authoring
