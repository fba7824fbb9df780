#pragma once

// The problems of a problem node: one tab per problem (its name, else "题目 n"; a red dot where
// the problem holds a broken reference), the editor of the selected one, and, when the mode
// allows problem editing, the buttons that add, delete and reorder problems. Everything goes to
// the node's content notifier; the view keeps no list of its own, and its selection follows the
// content state's.

#include "features/node_editor/editor/editor_branches.h"
#include "lib/state_widgets/consumer.h"
#include "shared/authoring/history/history.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace app {
class QuestionHelpButton;
}  // namespace app

namespace ui {
class Tabs;
}  // namespace ui

namespace node_content::detail {
class TintedIconButton;
}  // namespace node_content::detail

namespace node_editor {

namespace detail {
// Whether the problem holds a dirty reference: one of the session's references has the
// problem's content id as its parent. A problem never saved has none.
bool _isProblemHasDirtyRef(const protocol::Problem &problem, const authoring::NodeRefList &refs);
}  // namespace detail

class ProblemQuillEditor;

// Whether any reference of the session is dirty, whichever node holds it.
bool hasDirtyProblemRef(const authoring::NodeRefList &refs);

// The pending focus the tabs act on: kept only while the session is active and when it names no
// problem or the selected one (its index clamped to the problems).
std::optional<PendingNodeProblemAndFlowFocus>
effectivePendingProblemFocus(const std::optional<PendingNodeProblemAndFlowFocus> &pending,
                             bool active, int problemCount, int selectedIndex);

// One tab even without problems; the selection clamped into the tabs.
int problemTabCount(int problemCount);
int selectedProblemTab(int problemIndex, int tabCount);

class ProblemEditorTabsView : public QWidget {
    Q_OBJECT

public:
    using Inputs = ProblemEditorBranch::Inputs;

    static inline const QString helpTitle = QStringLiteral("为什么会出现红点提示？");
    static inline const QString helpText = QStringLiteral(
        "带有红点的题目标签表示该题目内引用了某些已被删除或失效的外部数据（如嵌入的节点"
        "内容）。\n\n请检查对应题目中的引用块，并重新插入有效引用以消除红点。");

    explicit ProblemEditorTabsView(Inputs inputs, QWidget *parent = nullptr);
    ~ProblemEditorTabsView() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return inputs_; }

    ui::Tabs *tabs() const { return tabs_; }
    // The selected problem's editor; none without problems or while the content loads.
    ProblemQuillEditor *editor() const { return editor_; }
    QWidget *moveBackButton() const;
    QWidget *moveForwardButton() const;
    app::QuestionHelpButton *helpButton() const { return help_; }
    QWidget *addButton() const;
    node_content::detail::TintedIconButton *deleteButton() const { return delete_; }

    // "删除当前题目？": only "删除" removes the problem selected when it is answered.
    QCoro::Task<> confirmDeleteCurrentProblem();

private:
    void rebuild();
    void showContent(const node_editing::ContentState &content, bool allowProblemEditing,
                     const authoring::NodeRefList &refs);
    void syncTabs(const node_editing::ContentState &content, const authoring::NodeRefList &refs);
    void syncEditor(const node_editing::ContentState &content, int selectedTab,
                    const std::optional<PendingNodeProblemAndFlowFocus> &pending);
    void acknowledgePendingFocus(const std::optional<PendingNodeProblemAndFlowFocus> &pending);
    void dropEditor();
    void moveSelected(int step);
    void selectTab(int index);

    Inputs inputs_;
    std::shared_ptr<state::Container> container_;
    state::Consumer consumer_;
    bool rebuildQueued_ = false;
    bool disposed_ = false;
    std::optional<std::pair<int, bool>> acknowledgedKey_;
    std::optional<node_editing::ContentState> shown_;

    QVBoxLayout *layout_ = nullptr;
    QWidget *header_ = nullptr;
    node_content::detail::TintedIconButton *moveBack_ = nullptr;
    node_content::detail::TintedIconButton *moveForward_ = nullptr;
    app::QuestionHelpButton *help_ = nullptr;
    node_content::detail::TintedIconButton *add_ = nullptr;
    node_content::detail::TintedIconButton *delete_ = nullptr;
    ui::Tabs *tabs_ = nullptr;
    QVBoxLayout *editorSlot_ = nullptr;
    QWidget *placeholder_ = nullptr;
    enum class Placeholder { none, loading, error };
    Placeholder placeholderKind_ = Placeholder::none;
    ProblemQuillEditor *editor_ = nullptr;
    int editorPosition_ = -1;
};

}  // namespace node_editor
