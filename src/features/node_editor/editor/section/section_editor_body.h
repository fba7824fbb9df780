#pragma once

// The body of the node editor for a section node: the rich toolbar and the child node list
// (side by side from 600 wide, stacked below), then the introduction ("精讲内容") with its
// images, videos, formulas, to-do marks, node references and solution-flow blocks. The page
// owns the controller, the keys and the media list; the body adds the wiring: "/todo", the
// section's solution flow, pending focus requests of the editor panel, the to-do jump, the
// focus scope, the overlay registrations, media insertion and removal, and the signed read URLs
// of the stored media, fetched on entering the node and after each confirmed upload, one
// refresh at a time.

#include "features/node_editor/editor/child_nodes_area.h"
#include "features/node_editor/editor/editor_branches.h"
#include "features/node_editor/editor/node_rich_field.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "lib/state_widgets/consumer.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/pending_todo_focus.h"
#include "services/node_editing/solution_flow/solution_flow_focus_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <tuple>

class QBoxLayout;
class QVBoxLayout;

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace node_content {
class NodeRichToolbar;
}  // namespace node_content

namespace node_editor {

using SectionEditorInputs = SectionEditorBranch::Inputs;

class SectionEditorBody : public QWidget {
    Q_OBJECT

public:
    static inline const QString placeholder = QStringLiteral("填写精讲内容，可插入下方子节点引用");
    // From this width the toolbar and the child list stand side by side.
    static constexpr int sideBySideMinWidth = 600;

    explicit SectionEditorBody(SectionEditorInputs inputs, QWidget *parent = nullptr);
    ~SectionEditorBody() override;

    void setInputs(SectionEditorInputs inputs);
    const SectionEditorInputs &inputs() const { return inputs_; }

    bool isSideBySide() const { return sideBySide_; }
    rich_text::Editor *editor() const { return introField_.editor(); }
    node_content::NodeRichToolbar *toolbar() const { return toolbar_; }
    QWidget *toolbarArea() const { return toolbarArea_; }
    QWidget *childArea() const { return childArea_; }
    // The list shown inline; none while the overlay docks it or the mind map is loading.
    ChildNodesListView *childList() const { return childArea_ ? childArea_->list() : nullptr; }
    // The builders of the flow editor: pending media, stored media, formulas and to-do marks.
    const rich_text::EmbedBuilders &flowEditorEmbedBuilders() const { return flowBuilders_; }

    // Media. True when a pending embed went into the controller.
    QCoro::Task<bool> insertSectionMedia(rich_text::Controller *controller, bool isVideo);
    void insertSectionImage(rich_text::Controller *controller);
    void insertSectionVideo(rich_text::Controller *controller);
    void removeSectionPendingMedia(const QString &embedId);
    void removeSyncedSectionMediaByCosKey(const QString &key);
    void onSectionStandardImageRemoved(const QString &url);
    // One at a time; a request during a flight is dropped and one re-run follows it.
    QCoro::Task<> refreshSectionSignedUrls(SectionMediaList targets, QString reason, QUuid nodeId);
    bool isRefreshInFlight() const { return refreshInFlight_; }

    // Opens this section's solution flow; `editOnly` false inserts its block on a save.
    QCoro::Task<> handleInsertOrEditSectionTemplate(
        bool editOnly,
        std::optional<node_editing::SolutionFlowFocusContext> focusContext = std::nullopt);

signals:
    // A refresh of signed URLs starts: its reason and the keys it asks for.
    void signedUrlRefreshStarted(const QString &reason, const QStringList &keys);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void update();
    void showProgress();
    void buildBody();
    void dropBody();
    void arrange(int width);
    void syncEmbedBuilders();

    QWidget *buildSectionToolbarArea(QWidget *parent);
    void buildSectionChildNodesAreaForBodyResolved(bool renewList);
    QWidget *buildSectionSecondaryOverlayChildNodes(QWidget *parent) const;
    std::optional<ChildNodesListInputs> childListInputs() const;

    void handleDocumentChanged();
    void syncTodoJump();
    void releaseFocusIfInactive();
    void syncSectionFocusScope();
    void syncMediaReset();
    void syncResignDecision();
    void syncPendingFlowFocus();
    QCoro::Task<> openPendingFlowFocus(int sequence,
                                       std::optional<node_editing::SolutionFlowFocusContext> focus);
    void syncPendingFocus();
    void syncRichBinding();
    void syncSecondaryOverlay();
    void openNodePreview(const node_editing::ConstNodePtr &node);

    void setMedia(SectionMediaList next);
    void scheduleRefresh(SectionMediaList targets, const QString &reason, const QUuid &nodeId);
    std::optional<QUuid> nodeId() const;

    bool isMounted() const { return !disposed_; }
    void runAfterFrame(std::function<void()> work);

    SectionEditorInputs inputs_;
    std::shared_ptr<state::Container> container_;
    state::Consumer consumer_;
    bool disposed_ = false;

    // What the last build read.
    node_editing::ConstIndexPtr index_;
    QList<node_editing::PendingMediaUpload> pendingUploads_;
    QString pendingSignature_;

    // Media refresh cells.
    std::optional<QUuid> currentNodeId_;
    QSet<QString> rememberedPendingKeys_;
    std::optional<QUuid> lastEnteredNodeId_;
    bool refreshInFlight_ = false;
    bool refreshQueued_ = false;

    // Effect keys: each effect runs when its inputs changed.
    std::optional<std::tuple<std::optional<node_editing::PendingTodoFocusTarget>,
                             std::optional<QUuid>, const void *, bool>>
        todoKey_;
    std::optional<std::optional<QUuid>> mediaResetKey_;
    std::optional<std::tuple<std::optional<QUuid>, QString>> resignKey_;
    std::optional<std::tuple<bool, int, std::optional<node_editing::SolutionFlowFocusContext>>>
        flowFocusKey_;
    std::optional<std::tuple<bool, int, bool>> focusKey_;
    std::optional<std::tuple<const void *, const void *, const void *, QString, bool>>
        focusScopeKey_;
    std::optional<int> lastHandledFlowFocusSequence_;
    std::optional<std::tuple<const void *, QString, const void *, const void *, const void *,
                             const void *, std::optional<QUuid>>>
        secondaryKey_;
    std::optional<std::tuple<const void *, const void *, const void *, QString, int>> builderKey_;
    // Counts the media lists this view published.
    int mediaRevision_ = 0;

    QVBoxLayout *layout_ = nullptr;
    // The built body's views are forgotten as it goes.
    QPointer<QWidget> body_;
    QPointer<QBoxLayout> topBlock_;
    bool sideBySide_ = false;
    QPointer<QWidget> toolbarArea_;
    QPointer<node_content::NodeRichToolbar> toolbar_;
    QPointer<ChildNodesArea> childArea_;
    NodeRichField introField_;
    ChildListOverlay childList_;
    rich_text::EmbedBuilders flowBuilders_;
};

}  // namespace node_editor
