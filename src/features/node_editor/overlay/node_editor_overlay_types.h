#pragma once

// What the overlay bridge stores per editor page: the rich editors that may drive the detached
// toolbar, the page's raw and resolved layout, and the feature flags of the host.

#include "lib/rich_text/controller.h"
#include "lib/state/state.h"
#include "services/workspace/active_scope.h"

#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace rich_text {
class Editor;
}

namespace node_editor {

// Compared by identity: an editor that registers again with a new binding counts as a change.
struct NodeEditorRichBinding {
    QPointer<rich_text::Controller> controller;
    QPointer<rich_text::Editor> editorKey;
    std::function<void(rich_text::Controller &)> onInsertImage;
    std::function<void(rich_text::Controller &)> onInsertVideo;
};
using NodeEditorRichBindingRef = std::shared_ptr<const NodeEditorRichBinding>;

// Builds the secondary block for docking into the overlay; compared by identity.
using NodeEditorSecondaryOverlayBuilder =
    std::shared_ptr<const std::function<QWidget *(QWidget *)>>;

// In insertion order; a scope appears once.
using NodeEditorRichBindings =
    std::vector<std::pair<tools::AppFocusScope, NodeEditorRichBindingRef>>;

// Only the problem content, answer and section editors serve the detached toolbar.
bool isOverlayEditorScope(tools::AppFocusScope scope);

// Rectangles by their four edges, reals exactly, absent equal only to absent.
bool sameRect(const std::optional<QRectF> &a, const std::optional<QRectF> &b);
bool sameReal(const std::optional<double> &a, const std::optional<double> &b);

struct NodeEditorOverlaySessionChanges;

// Immutable: every change makes a new one.
class NodeEditorOverlaySessionState {
public:
    QString sessionId;
    bool embedded = false;
    std::optional<QRectF> rawPrimaryToolbarRect;
    std::optional<QRectF> rawMeasuredSecondaryRect;
    std::optional<double> rawViewportTopGlobal;
    std::optional<double> rawScrollOffset;
    std::optional<QRectF> primaryToolbarRect;
    std::optional<QRectF> secondaryBlockRect;
    NodeEditorSecondaryOverlayBuilder secondaryOverlayBuilder;
    bool secondaryDocked = false;
    // The height of the band along the page's top that the detached toolbar's handle takes,
    // kept out of the page's viewport; 0 while no handle hangs over this page.
    double handleBand = 0;
    std::optional<double> viewportTopGlobal;
    NodeEditorRichBindings richBindings;

    static NodeEditorOverlaySessionState create(QString sessionId, bool embedded = false);

    NodeEditorOverlaySessionState copyWith(const NodeEditorOverlaySessionChanges &changes) const;

    NodeEditorRichBindingRef bindingFor(tools::AppFocusScope scope) const;
    bool hasRawLayoutEqual(const NodeEditorOverlaySessionState &other) const;
    bool hasResolvedLayoutEqual(const NodeEditorOverlaySessionState &other) const;
};

// Absent values keep the old ones; a clear flag empties its field and wins over a value beside it.
struct NodeEditorOverlaySessionChanges {
    std::optional<bool> embedded;
    std::optional<QRectF> rawPrimaryToolbarRect;
    std::optional<QRectF> rawMeasuredSecondaryRect;
    std::optional<double> rawViewportTopGlobal;
    std::optional<double> rawScrollOffset;
    std::optional<QRectF> primaryToolbarRect;
    std::optional<QRectF> secondaryBlockRect;
    std::optional<NodeEditorSecondaryOverlayBuilder> secondaryOverlayBuilder;
    std::optional<bool> secondaryDocked;
    std::optional<double> handleBand;
    std::optional<double> viewportTopGlobal;
    std::optional<NodeEditorRichBindings> richBindings;
    bool clearRawPrimaryToolbarRect = false;
    bool clearRawMeasuredSecondaryRect = false;
    bool clearPrimaryToolbarRect = false;
    bool clearSecondaryBlockRect = false;
    bool clearSecondaryOverlayBuilder = false;
};

struct NodeEditorOverlayFeatureFlags {
    bool detachedToolbarEnabled = false;
    // No instance sets it.
    bool secondaryOverlayEnabled = false;

    friend bool operator==(const NodeEditorOverlayFeatureFlags &,
                           const NodeEditorOverlayFeatureFlags &) = default;
};

// Both off outside a host; the host overrides it for its subtree.
inline const state::Provider<NodeEditorOverlayFeatureFlags> nodeEditorOverlayFeatureFlagsProvider(
    "nodeEditorOverlayFeatureFlagsProvider",
    [](state::Ref &) { return NodeEditorOverlayFeatureFlags{}; });

}  // namespace node_editor
