#pragma once

// The node editor page: one node's title, tags and either a section's introduction or a
// problem node's problems, edited inside a node editing transaction over the node's content
// notifier. It saves nothing itself: "确定" builds the node the editors represent, checks its
// tags and hands node and transaction to the caller. Meanwhile it records every user edit, keeps
// the editing session's save flags on its draft, keeps its session on the node edit session
// stack so that open drafts can be seen, committed and synced from outside, and reports its
// layout to the overlay bridge when there is one.

#include "features/node_editor/editor/editor_branches.h"
#include "features/node_editor/editor/problem_editor_lifecycle.h"
#include "features/node_editor/editor/rich_editor_support.h"
#include "features/node_editor/pending_node_problem_and_flow_focus.h"
#include "lib/delta/delta.h"
#include "lib/state_widgets/consumer.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/content_state.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/node_edit_transaction.h"
#include "shared/node_content/embeds/node_editor_hook.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QScrollArea;
class QVBoxLayout;

namespace protocol {
struct ServerNode;
}  // namespace protocol

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace node_content {
class NodeSnapshotBuilder;
}  // namespace node_content

namespace ui {
class Button;
}  // namespace ui

namespace node_editor {

class NodeEditorOverlayBridge;
class TagInputField;
class TitleEditorSection;

// One definition with the node references' hook, which opens this page from below.
using NodeEditRequest = node_content::NodeEditRequest;
using NodeSaveCallback = node_content::NodeSaveCallback;

// A section's introduction as stored, read into a document: none or empty gives the empty
// document; else its JSON ("ops" of an object, or a list) when that holds operations; anything
// else opens empty too, but counts as unreadable: the stored text is kept while the document
// stays untouched.
struct SectionIntroDocument {
    delta::Delta document;
    bool unreadable = false;
};
SectionIntroDocument decodeSectionIntroBody(const std::optional<QString> &body);
std::unique_ptr<rich_text::Controller>
createSectionIntroBodyController(const std::optional<QString> &body);

// When the page tells the overlay where it has scrolled to: the first report, a move of a pixel
// or more from the last reported position, or 48 ms since that report. Without a position
// every notification reports and nothing is stored.
class ScrollReportThrottle {
public:
    static constexpr double minimumStepPx = 1.0;
    static constexpr std::int64_t minimumIntervalMs = 48;

    bool shouldReport(std::optional<double> pixels, std::int64_t nowMs);
    void reset();

private:
    std::optional<double> lastPixels_;
    std::optional<std::int64_t> lastAtMs_;
};

class NodeEditPage : public QWidget {
    Q_OBJECT

public:
    struct Options {
        node_editing::ContentInitArgsPtr args;
        NodeSaveCallback onSave;
        std::optional<NodeEditRequest> request;
        // Inside the workspace panel rather than a routed page; passed to the overlay bridge.
        bool embedded = false;
        // The routed page leaves after a successful save.
        bool popAfterSave = false;
        // The caller's scrolling view around the page: its scroll position and its top. A
        // NodeEditScrollArea also keeps the band of the detached toolbar's handle out of its
        // viewport while the handle hangs over this page.
        QPointer<QScrollArea> scrollView;
        // None: the container of the page's parent.
        std::shared_ptr<state::Container> container;
        // Hidden sessions of the panel are inactive.
        bool active = true;
        std::optional<PendingNodeProblemAndFlowFocus> pendingFocus;
        PendingFocusConsumed onPendingFocusConsumed;
    };

    explicit NodeEditPage(Options options, QWidget *parent = nullptr);
    ~NodeEditPage() override;

    void setActive(bool active);
    void setPendingFocus(std::optional<PendingNodeProblemAndFlowFocus> pendingFocus);

    // "确定". A press while a save is in flight is ignored.
    QCoro::Task<> save();
    bool isSaving() const { return saving_; }

    // The node the editors represent now; throws as the snapshot builder does, or when the
    // content has not loaded.
    std::shared_ptr<protocol::ServerNode> buildCurrentNode() const;
    // Whether leaving would lose anything: children or flow drafts gathered here, or a node that
    // no longer reads as it opened. True when the node cannot be built.
    bool hasUnsavedChanges() const;
    // Folds the tracked problem flows into the transaction.
    void commitAdditionalSolutionFlowDrafts();
    // A sync assigned ids while the page was open: what it shows and will save takes them (the
    // problems' ids, the flow blocks of its texts, the flows it tracks, the node it opened), and
    // what the author typed stays. The session follows once the page has taken the content in.
    void followSync(const node_editing::SyncedIds &ids);
    // Called by the problem editors with the flow the flow editor returned.
    void updateSolutionFlowDraft(const QString &scopeRefId, node_editing::SolutionFlowPtr flow);

    const QString &overlaySessionId() const { return sessionId_; }
    const std::shared_ptr<node_editing::NodeEditTransaction> &transaction() const {
        return transaction_;
    }
    rich_text::Controller *titleController() const { return titleController_.get(); }
    rich_text::Controller *sectionController() const { return sectionController_.get(); }
    TitleEditorSection *titleSection() const { return titleSection_; }
    TagInputField *tagInput() const { return tagInput_; }
    ui::Button *saveButton() const { return saveButton_; }
    ProblemEditorBranch *problemBranch() const { return problemBranch_; }
    SectionEditorBranch *sectionBranch() const { return sectionBranch_; }
    const ProblemEditorLifecycle *lifecycle() const { return lifecycle_.get(); }
    const std::shared_ptr<node_editing::TextListenable> &titleDeltaJson() const {
        return titleDelta_;
    }
    bool dirtyMarked() const { return dirtyMark_.isMarked(); }
    bool secondaryDocked() const { return docked_; }

private:
    void rebuild();
    void dropBody();
    void showContent(const node_editing::ContentState &content);
    void syncControllers(const node_editing::ContentState &content);
    void syncBranch(const node_editing::ContentState &content);
    void subscribeDocuments();
    void syncCurrentTitleDelta();
    void handleTagsChanged(const QStringList &tags);
    void recordUserEdit();
    void followSessionDraft(QWidget *preserveFocusNode = nullptr);
    void renewSessionContext();
    void reclaimDisplacedSession(const node_editing::SessionList &stack);
    void applyPendingProblemFocus(const node_editing::ContentState &content);
    void setPrimaryAnchor(QWidget *anchor);
    void setSecondaryAnchor(QWidget *anchor);
    void startOverlaySession();
    void syncSecondaryDockedState();
    void syncHandleBand();
    void scheduleOverlayMetrics();
    void reportOverlayMetrics();
    void handleScroll();
    // Deferred work first asks this: not disposed, and still in its page stack.
    bool isMounted() const;
    void runAfterFrame(std::function<void()> work);
    bool isNodeSection(const node_editing::ContentState &content) const;
    void showToast(const QString &title, const QString &description);

    Options options_;
    std::shared_ptr<state::Container> container_;
    state::Consumer consumer_;
    std::shared_ptr<node_editing::NodeEditTransaction> transaction_;
    QString sessionId_;
    QPointer<NodeEditorOverlayBridge> bridge_;

    std::unique_ptr<rich_text::Controller> titleController_;
    std::optional<std::pair<QUuid, std::optional<QString>>> titleControllerKey_;
    std::unique_ptr<rich_text::Controller> sectionController_;
    std::optional<std::pair<QUuid, std::optional<QString>>> sectionControllerKey_;
    std::optional<QString> storedIntroBody_;
    bool introUnreadable_ = false;
    std::shared_ptr<SectionEditorKeys> sectionKeys_;
    std::optional<QUuid> sectionKeysNodeId_;
    std::shared_ptr<SectionMediaList> media_;
    std::shared_ptr<node_editing::TextListenable> titleDelta_;
    QList<QMetaObject::Connection> documentConnections_;

    std::optional<node_editing::ContentState> lastContent_;
    // The node as the page opened it: the content state's node takes the tags as they change.
    std::shared_ptr<const protocol::ServerNode> openedNode_;
    std::shared_ptr<node_content::NodeSnapshotBuilder> builder_;
    std::unique_ptr<ProblemEditorLifecycle> lifecycle_;

    bool firstFrameDone_ = false;
    SessionDirtyMark dirtyMark_;
    bool saving_ = false;
    bool disposed_ = false;

    // The session context: renewed when one of these changes, and after a sync.
    int sessionGeneration_ = 0;
    bool renewAfterSync_ = false;
    std::optional<QUuid> sessionNodeId_;
    qsizetype sessionProblemCount_ = -1;
    // Whether the node was new to the map when first registered; kept, so that a node that
    // leaves the map later still closes its session.
    std::optional<std::pair<QUuid, bool>> sessionNewToMap_;
    state::Subscription stackAlive_;
    // The session this page last put on the stack, for as long as it stands for the page.
    node_editing::SessionPtr pushedSession_;
    bool reclaimQueued_ = false;

    // Pending problem focus: applied when one of these changes.
    std::optional<std::tuple<bool, std::optional<int>, int, int>> focusKey_;

    // Overlay.
    QPointer<QWidget> primaryAnchor_;
    QPointer<QWidget> secondaryAnchor_;
    bool docked_ = false;
    bool overlayReportQueued_ = false;
    std::optional<std::tuple<bool, int, bool>> overlayKey_;
    ScrollReportThrottle scrollThrottle_;
    QMetaObject::Connection bridgeConnection_;
    QMetaObject::Connection scrollConnection_;

    QVBoxLayout *layout_ = nullptr;
    QWidget *body_ = nullptr;
    enum class Shown { nothing, loading, error, content };
    Shown shown_ = Shown::nothing;
    TitleEditorSection *titleSection_ = nullptr;
    TagInputField *tagInput_ = nullptr;
    QVBoxLayout *titleSlot_ = nullptr;
    QVBoxLayout *branchSlot_ = nullptr;
    ProblemEditorBranch *problemBranch_ = nullptr;
    SectionEditorBranch *sectionBranch_ = nullptr;
    ui::Button *saveButton_ = nullptr;
    QPointer<QWidget> focusTarget_;
};

}  // namespace node_editor
