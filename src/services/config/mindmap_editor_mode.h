#pragma once

namespace app {

// What the editor of a mind-map route edits: the spectrum itself, or errata of a published one.
enum class MindmapEditorMode { editable, errata };

}  // namespace app
