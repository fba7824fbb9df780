#pragma once

// The editor of one problem of a problem node: its name, its stem ("题目内容") under the rich
// toolbar, and the node's child references. It keeps no document of its own: the stem lives in
// the problem editor state's controller and the name in the node's content state. What it adds
// is the wiring: the session marked dirty once, every edit recorded, the "/todo" trigger, the
// workspace focus scope, the overlay registrations, the jump to a to-do mark, media insertion
// and the stored media signed again once the problem has a server id. Its final answer and its
// solution-flow entry have their own files (final_answer_editor, problem_flow_entry).

#include "features/node_editor/editor/child_nodes_area.h"
#include "features/node_editor/editor/editor_branches.h"
#include "features/node_editor/editor/node_rich_field.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/editor/rich_editor_support.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "lib/state_widgets/consumer.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/pending_todo_focus.h"
#include "services/workspace/active_scope.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <tuple>

class QVBoxLayout;

namespace mindmap {
class MindmapIndex;
}  // namespace mindmap

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace ui {
class TextField;
}  // namespace ui

namespace node_content {
class NodeRichToolbar;
struct ProblemEditorState;
}  // namespace node_content

namespace node_editor {

class FinalAnswerKeeper;
class FinalAnswerSection;
class NodeEditorOverlayBridge;
class ProblemFlowEntry;

// The trimmed text; a blank one gives the empty text.
QString normalizeNameInput(const QString &text);

// One text per pending upload of this problem (its content id equals the problem's, or its
// temporary id the content's): embed id, ":", status name, ":", content id or "null"; sorted and
// joined with "|". Uploads of other problems and section media leave it unchanged.
QString pendingMediaSignature(const node_editing::PendingMediaMap &pending,
                              const protocol::Problem &problem);

// The content's temporary id, else the problem's content id, else the problem object itself: a
// problem whose key changes gets a fresh editor.
QString problemQuillEditorKey(const protocol::Problem &problem);

struct ProblemQuillEditorInputs {
    node_editing::ContentInitArgsPtr args;
    node_editing::ProblemPtr problem;
    int problemIndex = 0;
    QString sessionId;
    bool selected = true;
    bool active = true;
    std::shared_ptr<node_editing::NodeEditTransaction> transaction;
    AnchorKeySetter onToolbarKey;
    AnchorKeySetter onBodyKey;
    FlowDraftCallback onFlowDraft;
    std::optional<PendingNodeProblemAndFlowFocus> pendingFocus;
    PendingFocusConsumed onPendingFocusConsumed;
};

class ProblemQuillEditor : public QWidget {
    Q_OBJECT

public:
    static inline const QString contentPlaceholder =
        QStringLiteral("请编辑题目内容，输入 /todo 可快捷插入待办");

    explicit ProblemQuillEditor(ProblemQuillEditorInputs inputs, QWidget *parent = nullptr);
    ~ProblemQuillEditor() override;

    // Same key only (problemQuillEditorKey); the owner makes a new editor for another key.
    void setInputs(ProblemQuillEditorInputs inputs);
    const ProblemQuillEditorInputs &inputs() const { return inputs_; }
    QString key() const { return key_; }
    // Selected and active: only a live editor reports focus, hands its keys to the owner and
    // keeps the keyboard.
    bool isLive() const { return inputs_.selected && inputs_.active; }
    bool dirtyMarked() const { return dirtyMark_.isMarked(); }

    ui::TextField *nameField() const;
    rich_text::Editor *contentEditor() const { return contentField_.editor(); }
    rich_text::Controller *contentController() const;
    node_content::NodeRichToolbar *toolbar() const { return toolbar_; }
    // The wrapper the owner measures the toolbar by.
    QWidget *toolbarKey() const { return toolbarKey_; }
    // The wrapper of the child references, which the owner measures.
    QWidget *secondaryArea() const { return secondaryKey_; }
    // The list shown inline; none while the overlay docks it.
    ChildNodesListView *childList() const;
    QWidget *finalAnswerSection() const { return finalAnswerSection_; }
    FinalAnswerSection *finalAnswer() const;
    FinalAnswerKeeper *finalAnswerKeeper() const { return answerKeeper_; }
    QWidget *flowSection() const { return flowSection_; }
    ProblemFlowEntry *flowEntry() const { return flowEntry_; }

    // Picks, registers and inserts a medium; toasts what was inserted.
    QCoro::Task<> insertMedia(rich_text::Controller *controller, bool isVideo,
                              node_editing::MediaDeltaTarget target);
    void insertContentImage(rich_text::Controller *controller);
    void insertContentVideo(rich_text::Controller *controller);

private:
    friend class ProblemFlowEntry;

    void update();
    void showState(const node_content::ProblemEditorState &state);
    void buildBody(const node_content::ProblemEditorState &state);
    void dropBody();
    rich_text::EmbedBuilders contentEmbedBuilders(const node_content::ProblemEditorState &state);
    // The statement's references to other nodes, as chips that open the node's preview.
    std::shared_ptr<const rich_text::EmbedBuilder> nodeReferenceBuilder() const;

    void syncName(bool force);
    void handleNameChanged(const QString &name);
    void handleContentChanged();
    void recordUserEdit();
    void followSessionDraft(QWidget *preserveFocusNode);
    void onProblemFocusChanged();
    void releaseFocusIfNotLive();
    void syncTodoJump();
    void syncMediaRefresh();
    void syncOverlayRegistrations();
    void syncOwnerKeys();
    // `renewList`: the list's inputs may have changed; else only the docked state is looked at.
    void refreshSecondaryArea(bool renewList);
    std::optional<ChildNodesListInputs> secondaryListInputs() const;
    QWidget *buildSecondaryChildNodesArea(QWidget *parent) const;
    tools::AppFocusScope rememberedEditorScope();

    bool isMounted() const { return !disposed_; }
    void runAfterFrame(std::function<void()> work);

    ProblemQuillEditorInputs inputs_;
    QString key_;
    std::shared_ptr<state::Container> container_;
    state::Consumer consumer_;
    QPointer<NodeEditorOverlayBridge> bridge_;
    bool disposed_ = false;

    // Memory of the mounted editor.
    SessionDirtyMark dirtyMark_;
    bool nameSyncing_ = false;
    std::optional<QString> storedName_;
    std::optional<std::pair<std::optional<QUuid>, std::optional<QString>>> nameKey_;
    tools::AppFocusScope rememberedScope_ = tools::AppFocusScope::contentEditor;

    // The state shown and what was derived from it.
    std::shared_ptr<rich_text::Controller> controller_;
    rich_text::EmbedBuilders shownBuilders_;
    rich_text::EmbedBuilders stateBuilders_;
    const mindmap::MindmapIndex *shownIndex_ = nullptr;
    std::shared_ptr<const mindmap::MindmapIndex> index_;
    std::optional<QUuid> nodeId_;
    NodeRichField contentField_;
    ChildListOverlay childList_;
    std::optional<std::tuple<std::optional<QUuid>, std::optional<QString>, std::optional<QUuid>,
                             QString, bool>>
        mediaKey_;
    std::optional<std::tuple<std::optional<node_editing::PendingTodoFocusTarget>,
                             std::optional<QUuid>, std::optional<QUuid>, rich_text::Controller *>>
        todoKey_;
    std::optional<
        std::tuple<const void *, QString, const void *, const void *, std::optional<QUuid>>>
        secondaryKeyState_;
    bool keysHanded_ = false;

    QVBoxLayout *layout_ = nullptr;
    // The built body's views are forgotten as it goes.
    QPointer<QWidget> body_;
    enum class Shown { nothing, loading, error, editor };
    Shown shown_ = Shown::nothing;
    QPointer<ui::TextField> nameField_;
    QPointer<QWidget> finalAnswerSection_;
    QPointer<QWidget> toolbarKey_;
    QPointer<node_content::NodeRichToolbar> toolbar_;
    QPointer<ChildNodesArea> secondaryKey_;
    QPointer<QWidget> flowSection_;
    QPointer<FinalAnswerSection> finalAnswer_;
    FinalAnswerKeeper *answerKeeper_ = nullptr;
    ProblemFlowEntry *flowEntry_ = nullptr;
};

}  // namespace node_editor
