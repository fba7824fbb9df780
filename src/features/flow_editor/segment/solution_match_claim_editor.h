#pragma once

// The branch a logical segment leads to: its first match claim (the primary claim) bound to a
// child node of the flow's node, with the conditions that select it. Later claims stay unchanged
// as history, announced by a warning; every list reported is the primary claim, when there is
// one, followed by the history.

#include "features/flow_editor/segment/solution_evidence_stage_editor.h"
#include "features/flow_editor/segment/solution_node_picker.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace mindmap {
class NodeLabel;
}  // namespace mindmap

namespace protocol {
struct SolutionMatchClaim;
}  // namespace protocol

namespace ui {
class Button;
class IconButton;
}  // namespace ui

namespace flow_editor {

using MatchClaimPtr = std::shared_ptr<protocol::SolutionMatchClaim>;
using MatchClaimList = QList<MatchClaimPtr>;

inline const QString claimHelpTitle = QStringLiteral("子节点关联与命中条件");
inline const QString claimHelpText = QStringLiteral(
    "当一个环节存在分支时，需要为每个分支指定\"命中条件\"——即满足什么前提时走这条路。\n\n"
    "1. 先关联一个子节点作为分支目标。\n2. 再为该分支配置命中条件（可包含多个复合子条件）。\n"
    "3. 条件会自动组合为描述文本，说明为何走此分支。\n\n"
    "若检测到历史多命中数据，当前仅编辑第一条，其余保留为历史记录。");
inline const QString claimHistoryWarning =
    QStringLiteral("检测到历史多命中数据：当前模式仅编辑第一个命中，其余命中将保留为历史数据。");
inline const QString unboundNodeText = QStringLiteral("未绑定节点");

struct MatchClaimEditorInputs {
    MatchClaimList claims;
    std::function<void(const MatchClaimList &claims)> onChanged;
    std::function<void(const PickedNode &node)> onPreviewNode;
    QUuid nodeId;
    EvidencePropositions propositions;
};

namespace detail {

class _PrimaryClaimCard : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        MatchClaimPtr claim;
        std::function<void(MatchClaimPtr)> onChanged;
        std::function<void()> onRebind;
        std::function<void()> onClear;
        std::function<void(const PickedNode &node)> onPreviewNode;
        EvidencePropositions propositions;
    };

    explicit _PrimaryClaimCard(Inputs inputs, QWidget *parent = nullptr);
    void setInputs(Inputs inputs);

    // The bound node's label; none when the card shows "未绑定节点".
    mindmap::NodeLabel *nodeLabel() const { return nodeLabel_; }
    QLabel *unboundLabel() const { return unbound_; }
    ui::Button *rebindButton() const { return rebind_; }
    ui::IconButton *clearButton() const { return clear_; }
    SolutionEvidenceStageEditorList *stageEditor() const { return stages_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The bound node is looked up in the scope of the window the card is shown in.
    void showEvent(QShowEvent *event) override;

private:
    void refreshNode();
    void askToClear();

    Inputs inputs_;
    PickedNode shownNode_;
    bool nodeShown_ = false;
    QWidget *nodeSlot_ = nullptr;
    mindmap::NodeLabel *nodeLabel_ = nullptr;
    QLabel *unbound_ = nullptr;
    ui::Button *rebind_ = nullptr;
    ui::IconButton *clear_ = nullptr;
    SolutionEvidenceStageEditorList *stages_ = nullptr;
};

using PrimaryClaimCardView = _PrimaryClaimCard;

}  // namespace detail

class SolutionMatchClaimEditorList : public QWidget {
    Q_OBJECT

public:
    explicit SolutionMatchClaimEditorList(MatchClaimEditorInputs inputs, QWidget *parent = nullptr);
    void setInputs(MatchClaimEditorInputs inputs);

    // Asks for a child node and reports the base claim (or a new one) bound to it, followed by
    // the history as it was when the view was last built. Reported only while the view exists.
    QCoro::Task<> createOrReplaceTarget(std::optional<MatchClaimPtr> base);

    QLabel *warningLabel() const { return warning_; }
    QLabel *promptLabel() const { return prompt_; }
    ui::Button *bindButton() const { return bind_; }
    // None without a primary claim.
    detail::PrimaryClaimCardView *primaryCard() const { return card_; }

private:
    void refresh();
    detail::PrimaryClaimCardView::Inputs cardInputs();

    MatchClaimEditorInputs inputs_;
    MatchClaimPtr primary_;
    MatchClaimList history_;
    QLabel *warning_ = nullptr;
    QLabel *prompt_ = nullptr;
    ui::Button *bind_ = nullptr;
    detail::PrimaryClaimCardView *card_ = nullptr;
};

}  // namespace flow_editor
