#pragma once

// The conditions under which a step leads to its bound child node: compound conditions ("all" or
// "any") holding conditions and compound conditions of their own, to any depth. A condition cites
// a proposition of the segment with an optional qualifier, or, in older flows, is free rich text
// that a proposition can replace. Nothing carries an identity: every list is edited by position
// and every change goes up as a copy of the enclosing stage, up to a new stage list.

#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace protocol {
struct SolutionEvidenceItem;
struct SolutionEvidenceStage;
}  // namespace protocol

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace solution_flow {
class PropositionContentRenderer;
}  // namespace solution_flow

namespace ui {
class Button;
class IconButton;
class Select;
}  // namespace ui

namespace flow_editor {

class SolutionFlowDeltaEditor;

using EvidenceStagePtr = std::shared_ptr<protocol::SolutionEvidenceStage>;
using EvidenceStageList = QList<EvidenceStagePtr>;
using EvidenceItemPtr = std::shared_ptr<protocol::SolutionEvidenceItem>;

// What every level offers and looks up: the pickers offer the segment's propositions; references
// are found, and display texts made, in the step's.
struct EvidencePropositions {
    node_editing::PropositionLedger segmentPropositions;
    node_editing::PropositionLedger stepPropositions;

    friend bool operator==(const EvidencePropositions &, const EvidencePropositions &) = default;
};

inline const QString conditionsHelpTitle = QStringLiteral("什么是命中条件与复合子条件？");
inline const QString conditionsHelpText = QStringLiteral(
    "命中条件从已有命题中选择，表明当该命题成立时，推导走此分支。\n\n复合子条件用于将多个条件打包，"
    "形成\"满足所有条件\"或\"满足任意条件\"的逻辑组合。\n\n这些条件最终会被组合为一段描述，"
    "说明为什么这一步推导对应了此分支方向。");

// A new compound condition: "all", no items, an empty list of child stages.
EvidenceStagePtr newEvidenceStage();
// A new condition: the step's current conditions as its source, empty texts, nothing else.
EvidenceItemPtr newEvidenceItem();

enum class EvidenceItemKind { reference, freeText, empty };
EvidenceItemKind evidenceItemKind(const protocol::SolutionEvidenceItem &item);

namespace detail {

class ToneIcon;
class _StageCard;
class _ItemCard;

template <class View, class Record>
class PositionalViews;

class _PropositionRefView : public QWidget {
    Q_OBJECT

public:
    _PropositionRefView(EvidenceItemPtr item, std::function<void(EvidenceItemPtr)> onChanged,
                        EvidencePropositions propositions, QWidget *parent = nullptr);
    void setInputs(EvidenceItemPtr item, std::function<void(EvidenceItemPtr)> onChanged,
                   EvidencePropositions propositions);

    QLineEdit *qualifierField() const { return qualifier_; }
    // The wording of the cited proposition; none while it is missing.
    solution_flow::PropositionContentRenderer *content() const { return content_; }
    // "（命题已失效）" while the proposition is missing; none otherwise.
    QLabel *missingLabel() const { return missing_; }
    QWidget *pickerButton() const { return picker_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildContent();
    void rebuildPicker();
    void qualifierEdited(const QString &text);

    EvidenceItemPtr item_;
    std::function<void(EvidenceItemPtr)> onChanged_;
    EvidencePropositions propositions_;
    // The proposition shown, to redraw only when it changes.
    node_editing::PropositionPtr shown_;
    bool isMissing_ = false;
    node_editing::PropositionLedger pickerFor_;
    QWidget *row_ = nullptr;
    ToneIcon *bulb_ = nullptr;
    solution_flow::PropositionContentRenderer *content_ = nullptr;
    QLabel *missing_ = nullptr;
    QWidget *picker_ = nullptr;
    QLineEdit *qualifier_ = nullptr;
};

class _LegacyItemView : public QWidget {
    Q_OBJECT

public:
    _LegacyItemView(EvidenceItemPtr item, std::function<void(EvidenceItemPtr)> onChanged,
                    node_editing::PropositionLedger segmentPropositions, QWidget *parent = nullptr);
    ~_LegacyItemView() override;
    void setInputs(EvidenceItemPtr item, std::function<void(EvidenceItemPtr)> onChanged,
                   node_editing::PropositionLedger segmentPropositions);

    rich_text::Controller *controller() const { return controller_.get(); }
    SolutionFlowDeltaEditor *field() const { return field_; }
    // "替换为命题"; none while the segment offers no propositions.
    QWidget *replaceButton() const { return replace_; }
    bool hasEditorFocus() const;

private:
    void documentEdited();
    void rebuildReplaceButton();

    EvidenceItemPtr item_;
    std::function<void(EvidenceItemPtr)> onChanged_;
    node_editing::PropositionLedger segmentPropositions_;
    std::optional<QString> lastWrittenDelta_;
    bool loading_ = false;
    std::unique_ptr<rich_text::Controller> controller_;
    QWidget *note_ = nullptr;
    QHBoxLayout *noteRow_ = nullptr;
    QWidget *replace_ = nullptr;
    SolutionFlowDeltaEditor *field_ = nullptr;
};

class _ItemCard : public QWidget {
    Q_OBJECT

public:
    _ItemCard(EvidenceItemPtr item, std::function<void(EvidenceItemPtr)> onChanged,
              std::function<void()> onRemove, EvidencePropositions propositions,
              QWidget *parent = nullptr);
    void setInputs(EvidenceItemPtr item, std::function<void(EvidenceItemPtr)> onChanged,
                   std::function<void()> onRemove, EvidencePropositions propositions);

    const EvidenceItemPtr &item() const { return item_; }
    EvidenceItemKind kind() const { return kind_; }
    QLabel *kindLabel() const { return label_; }
    ui::IconButton *removeButton() const { return remove_; }
    // The body by kind: _PropositionRefView, _LegacyItemView or _PropositionPickerEmpty.
    QWidget *body() const { return body_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuildBody();

    EvidenceItemPtr item_;
    std::function<void(EvidenceItemPtr)> onChanged_;
    std::function<void()> onRemove_;
    EvidencePropositions propositions_;
    EvidenceItemKind kind_;
    QLabel *label_ = nullptr;
    ui::IconButton *remove_ = nullptr;
    QVBoxLayout *bodyLayout_ = nullptr;
    QWidget *body_ = nullptr;
};

class _StageCard : public QWidget {
    Q_OBJECT

public:
    _StageCard(EvidenceStagePtr stage, std::function<void(EvidenceStagePtr)> onChanged,
               std::function<void()> onRemove, int depth, EvidencePropositions propositions,
               QWidget *parent = nullptr);
    ~_StageCard() override;
    void setInputs(EvidenceStagePtr stage, std::function<void(EvidenceStagePtr)> onChanged,
                   std::function<void()> onRemove, EvidencePropositions propositions);

    const EvidenceStagePtr &stage() const { return stage_; }
    int depth() const { return depth_; }
    ui::Select *relationSelect() const { return relation_; }
    ui::IconButton *removeButton() const { return remove_; }
    ui::Button *addItemButton() const { return addItem_; }
    ui::Button *addChildStageButton() const { return addChild_; }
    QLabel *emptyText() const { return empty_; }
    QList<_ItemCard *> itemCards() const;
    QList<_StageCard *> childCards() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void report(EvidenceStagePtr stage);
    void refresh();
    void addItem();
    void addChildStage();
    void updateItem(int position, EvidenceItemPtr item);
    void removeItem(int position);
    void updateChildStage(int position, EvidenceStagePtr child);
    void removeChildStage(int position);
    void askToRemove();
    EvidenceStageList childStages() const;

    EvidenceStagePtr stage_;
    std::function<void(EvidenceStagePtr)> onChanged_;
    std::function<void()> onRemove_;
    int depth_;
    EvidencePropositions propositions_;
    ui::Select *relation_ = nullptr;
    ui::IconButton *remove_ = nullptr;
    ui::Button *addItem_ = nullptr;
    ui::Button *addChild_ = nullptr;
    QLabel *empty_ = nullptr;
    std::unique_ptr<PositionalViews<_ItemCard, EvidenceItemPtr>> items_;
    std::unique_ptr<PositionalViews<_StageCard, EvidenceStagePtr>> children_;
};

// What tests and the claim editor reach the cards by.
using StageCardView = _StageCard;
using ItemCardView = _ItemCard;

}  // namespace detail

class SolutionEvidenceStageEditorList : public QWidget {
    Q_OBJECT

public:
    using StagesChanged = std::function<void(const EvidenceStageList &stages)>;

    SolutionEvidenceStageEditorList(EvidenceStageList stages, StagesChanged onChanged,
                                    EvidencePropositions propositions, QWidget *parent = nullptr);
    ~SolutionEvidenceStageEditorList() override;
    void setInputs(EvidenceStageList stages, StagesChanged onChanged,
                   EvidencePropositions propositions);

    ui::IconButton *addStageButton() const { return add_; }
    QLabel *emptyText() const { return empty_; }
    QList<detail::StageCardView *> stageCards() const;

private:
    void refresh();
    void addStage();
    void updateStage(int position, EvidenceStagePtr stage);
    void removeStage(int position);

    EvidenceStageList stages_;
    StagesChanged onChanged_;
    EvidencePropositions propositions_;
    ui::IconButton *add_ = nullptr;
    QLabel *empty_ = nullptr;
    std::unique_ptr<detail::PositionalViews<detail::_StageCard, EvidenceStagePtr>> cards_;
};

}  // namespace flow_editor
