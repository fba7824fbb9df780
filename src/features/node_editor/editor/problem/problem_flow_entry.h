#pragma once

// A problem's solution flow ("逻辑脉络"), found by the problem's flow scope. The problem editor
// opens the flow editor from four places: the "详细解析" section's card, the flow blocks of the
// stem, the rich toolbar's "逻辑脉络" (which also puts a flow block into the stem) and a pending
// flow focus. A flow the editor returns is kept as a draft of the node's transaction until the
// node is saved, and handed to the owner's flow-draft callback.

#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow/solution_flow_focus_context.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/solution_flow/solution_flow_preview.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace node_editor {

class ProblemQuillEditor;

class ProblemFlowEntry : public QObject {
    Q_OBJECT

public:
    static inline const QString missingScopeHint =
        QStringLiteral("请先点击页面底部\"确定\"保存当前题目，保存后重新进入即可编辑逻辑脉络。");

    // Lives as a child of the editor it serves.
    explicit ProblemFlowEntry(ProblemQuillEditor *editor);

    // The problem's content id, else its content's temporary id; none for a problem without.
    std::optional<QString> scopeRef() const;
    // Every reference a block of this problem's flow may carry: the scope reference, the
    // content's temporary id and the temporary ids a sync mapped to the scope.
    QStringList scopeAliases() const;

    // Below the section's label: the hint without a scope, else the flow card.
    QWidget *buildSectionBody(QWidget *parent);
    // Puts the body, anew, into the editor's flow section.
    void fillSection();
    // The stem's builder of flow blocks, which open this problem's flow.
    std::shared_ptr<const rich_text::EmbedBuilder>
    flowBlockBuilder(const rich_text::EmbedBuilders &contentBuilders);

    // The toolbar's "逻辑脉络": opens the flow and, once one is saved, puts a block for it into
    // the stem.
    void insertContentTemplate();
    // Opens the flow editor for this problem's scope and keeps what it returns; done when the
    // flow editor has closed and its flow is applied.
    QCoro::Task<>
    handleInsertOrEditTemplate(std::shared_ptr<rich_text::Controller> controller,
                               std::optional<node_editing::SolutionFlowFocusContext> focusContext,
                               bool isEdit);

    // Opens the flow editor at a pending flow focus once per sequence number, after the next
    // frame, and reports the focus consumed once the flow editor has closed.
    void syncPendingFocus();

    // Grows with each flow saved here; the section and the stem's blocks are built anew each
    // time.
    int flowRefreshCount() const { return refreshCount_; }

private:
    QWidget *context() const;
    node_editing::SessionPtr session() const;
    std::shared_ptr<node_editing::NodeEditTransaction> transaction() const;
    // The flow card's fields: the editor opened as it is or at a warning's place, a node on a
    // card previewed.
    solution_flow::SolutionFlowPreviewOptions
    flowCardFields(rich_text::EmbedBuilders embedBuilders);
    void refreshViews();
    // The card's and the blocks' entry: the flow opened for editing, nothing inserted.
    void editFlow();
    void previewFlowNode(node_editing::ConstNodePtr node);
    // The preview's arguments: the editor's own with the node as the session holds it now.
    node_editing::ContentInitArgsPtr previewArgsFor(const node_editing::ConstNodePtr &node) const;
    QCoro::Task<> openPendingFocus(node_editing::SolutionFlowFocusContext focus, int sequence);
    void run(QCoro::Task<> task);

    ProblemQuillEditor *editor_;
    int refreshCount_ = 0;
    std::optional<int> lastPendingSequence_;
};

// Puts a flow block of the problem scope into the stem at the selection's base, replacing
// nothing, the caret after it; without a selection, before the final line break.
void insertProblemFlowBlock(rich_text::Controller &controller, const QString &scopeRef);

}  // namespace node_editor
