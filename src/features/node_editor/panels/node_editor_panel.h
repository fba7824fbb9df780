#pragma once

// The right pane of the wide workspace: it edits the node selected in the map with the same
// page as the routed editor, but keeps one live page per node visited (the session pool), so
// that coming back to a node finds its caret, unsaved edits and scroll position. Above each
// page: the node's top tools, its open warnings with jumps to their place, and the sibling-order
// tile. It can show a read-only preview instead (the pages stay built, hidden), rebinds every
// session when the spectrum version changes and no draft is pending, locks itself while the
// selected node is missing from the snapshot, and carries out issue jumps set elsewhere.

#include "features/node_editor/panels/editor_session_pool.h"
#include "features/node_editor/panels/node_editor_panel_helpers.h"
#include "features/node_editor/pending_node_problem_and_flow_focus.h"
#include "lib/state_widgets/consumer.h"
#include "services/core/validation_issue.h"
#include "services/workspace/workspace_layout.h"
#include "shared/node_content/embeds/node_editor_hook.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace authoring {
class EditMindmapState;
}  // namespace authoring

namespace node_editor {

class MissingNodeOverlayToast;
class NodeEditPage;
class NodeEditorOverlayHost;
class NodeEditorTopTools;
class NodeIssueAlert;

namespace detail {
class _InlineNodePreviewPane;
}  // namespace detail

// The sibling-order tile of the map's node tiles, built by the application (the tile belongs to
// the map editor); without one the pane shows none.
using IndexManipulateTileBuilder =
    std::function<QWidget *(tools::ConstServerNodePtr node, tools::ConstServerNodePtr parent)>;
extern const state::Provider<IndexManipulateTileBuilder> indexManipulateTileBuilderProvider;

namespace detail {

class _NodeEditorPanelBody : public QWidget {
    Q_OBJECT

public:
    static constexpr int sessionLimit = 6;

    explicit _NodeEditorPanelBody(QWidget *parent = nullptr);
    ~_NodeEditorPanelBody() override;

    // Cached per node and bound version; a cached entry is returned even when the node has
    // changed since.
    node_editing::ContentInitArgsPtr
    resolveEditorArgs(const tools::WorkspaceSelectedNodeState &selected,
                      tools::ConstServerNodePtr node, std::int64_t spectrumId,
                      const authoring::EditMindmapState &state, std::int64_t bindingVersion);
    void removeEditorArgsCacheForNode(const QUuid &nodeId);
    void syncEditorBindingsIfNeeded(const authoring::EditMindmapState &state,
                                    bool hasPendingDrafts);
    void applyBindingReset(std::optional<std::int64_t> version);
    // A sync moved the spectrum to `version`, and the open pages followed it: the sessions are
    // bound to it with their pages kept, and so the author's place and undo history in them.
    void followSyncedVersion(const authoring::EditMindmapState &state, std::int64_t version);

    void applyIssueJumpTargetIfPossible(const authoring::EditMindmapState &state,
                                        const std::optional<app::IssueJumpTarget> &pendingTarget,
                                        bool clearGlobalTarget);
    void scheduleClearIssueJumpTarget();
    void consumePendingJumpForNode(const QUuid &nodeId, int sequence);

    // While no workspace shows the panel, its editors live on hidden and a global issue jump
    // waits for the pane that shows; once shown again the panel takes it up.
    void setParked(bool parked);
    bool parked() const { return parked_; }

    std::optional<std::int64_t> boundVersion() const { return boundVersion_; }
    const std::optional<QString> &lastJumpKey() const { return lastJumpKey_; }
    int jumpSequence() const { return jumpSequence_; }
    int editorArgsCacheSize() const { return int(argsCache_.size()); }
    const QHash<QUuid, PendingNodeProblemAndFlowFocus> &pendingFocusMap() const {
        return pendingFocus_;
    }
    const EditorSessionPool &pool() const { return *pool_; }

    // The centred text ("请选择一个节点开始编辑", "题谱信息缺失"), or null while hidden.
    QLabel *message() const;
    NodeEditorOverlayHost *host() const;
    NodeEditPage *page(const QUuid &nodeId) const;
    NodeEditorTopTools *topTools(const QUuid &nodeId) const;
    NodeIssueAlert *issueAlert(const QUuid &nodeId) const;
    QWidget *indexTile(const QUuid &nodeId) const;
    _InlineNodePreviewPane *previewPane() const;
    MissingNodeOverlayToast *missingNodeToast() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Layer;
    enum class Shown { none, message, progress, error, editor };

    void requestRefresh();
    void refresh();
    void showOnly(Shown shown);
    void showMessage(const QString &text);
    void ensureHost();
    void syncLayers(const authoring::EditMindmapState &state,
                    const tools::WorkspaceSelectedNodeState &selected,
                    tools::WorkspaceRightPaneMode mode);
    void syncSelectedLayer(Layer &layer, const EditorSessionEntry &session,
                           const authoring::EditMindmapState &state,
                           const tools::WorkspaceSelectedNodeState &selected);
    void buildPage(Layer &layer, const QUuid &nodeId);
    std::optional<PendingNodeProblemAndFlowFocus> pendingFocusFor(const QUuid &nodeId) const;
    void syncPreview(const EditorSessionEntry *session, tools::WorkspaceRightPaneMode mode);
    void syncMissingNode(bool missing);
    bool closeEditorsOfDeletedNodes(const authoring::EditMindmapState &state,
                                    const QUuid &selectedId);
    void dropLayers();
    void maybeApplyGlobalJumpTarget(const authoring::EditMindmapState &state,
                                    const std::optional<app::IssueJumpTarget> &target);
    node_content::NodeSaveCallback saveCallback(tools::ConstServerNodePtr parentNode);
    state::Container &container() { return consumer_.container(); }

    state::Consumer consumer_;
    bool refreshQueued_ = false;
    bool parked_ = false;
    std::optional<std::int64_t> boundVersion_;
    // The spectrum version at the binding check that first saw the editors' last followed sync,
    // and the count it saw (NodeEditSessionStack::followedSyncCount).
    std::optional<std::int64_t> syncedVersion_;
    int followedSyncsSeen_ = 0;
    std::optional<QString> lastJumpKey_;
    int jumpSequence_ = 0;
    QHash<QString, node_editing::ContentInitArgsPtr> argsCache_;
    QHash<QUuid, PendingNodeProblemAndFlowFocus> pendingFocus_;
    std::unique_ptr<EditorSessionPool> pool_;
    // The nodes of the pooled sessions that were on the map at the last build.
    QSet<QUuid> sessionNodesOnMap_;

    // What the global target was last tried against.
    const void *jumpStateKey_ = nullptr;
    const void *jumpSpectrumKey_ = nullptr;
    std::optional<app::IssueJumpTarget> jumpTargetSeen_;

    Shown shown_ = Shown::none;
    QLabel *message_ = nullptr;
    QPointer<QWidget> progress_;
    QPointer<QWidget> error_;
    QPointer<NodeEditorOverlayHost> host_;
    QPointer<QWidget> stack_;
    QHash<QUuid, std::shared_ptr<Layer>> layers_;
    QPointer<_InlineNodePreviewPane> preview_;
    std::pair<const void *, QString> previewKey_;
    QPointer<MissingNodeOverlayToast> missing_;
};

}  // namespace detail

class NodeEditorPanel : public QWidget {
    Q_OBJECT

public:
    // The body is found as its child (findChild) by whoever needs it.
    explicit NodeEditorPanel(QWidget *parent = nullptr);

    // Set by the keeper that holds the panel, with its live editors, while no workspace shows it.
    void setParked(bool parked);

private:
    void keepWorkspaceStateAlive();

    state::Consumer consumer_;
    detail::_NodeEditorPanelBody *body_;
    bool subscribed_ = false;
};

}  // namespace node_editor
