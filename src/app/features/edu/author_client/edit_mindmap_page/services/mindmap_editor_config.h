#pragma once

// The capabilities of the editor in each mode, and the configuration of the route's mode.

#include "app/features/edu/author_client/node_editor/services/content/content_init_args.h"
#include "app/shared_services/providers/route/mindmap_editor_mode.h"
#include "lib/state/state.h"

#include <cstdint>
#include <memory>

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

// Where the session's problem contents are fetched: the route's published product in errata
// mode (state::StateError when the route has none), else the owned spectrum.
node_editor::ProblemContentSource resolveMindmapProblemContentSource(state::Container &ref,
                                                                     std::int64_t spectrumId);

struct MindmapContentInitOptions {
    int initialProblemIndex = 0;
    // Absent for a new, empty node.
    std::shared_ptr<const protocol::ServerNode> nodeIn;
};

// The arguments that open a node's content from the editor. Its flow and index readers ask the
// editor state when they are called, so a view opened long ago still sees the latest flows and
// tree; they hold the container weakly. Fails as resolveMindmapProblemContentSource does.
node_editor::ContentInitArgsPtr buildMindmapContentInitArgs(state::Container &ref,
                                                            node_editor::ConstIndexPtr index,
                                                            std::int64_t spectrumId,
                                                            MindmapContentInitOptions options = {});

}  // namespace edit_mindmap
