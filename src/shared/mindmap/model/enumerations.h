#pragma once

// The small enumerations the mind map views share. Each renders as its type name, a dot and the
// value name ("NodeSyncVisualState.synced").

#include "shared/mindmap/model/mindmap_diff_status.h"

#include <QString>

namespace mindmap {

// Save-and-sync state of a node in the editor.
enum class NodeSyncVisualState { synced, savedNotSynced, unsavedDraft };

// Whether a chip reacts to the pointer.
enum class NodeInteractionMode { display, action };

// The mode of a mind map view.
enum class MindmapType { edit, preview };

QString toString(NodeSyncVisualState state);
QString toString(NodeInteractionMode mode);
QString toString(MindmapType type);

}  // namespace mindmap
