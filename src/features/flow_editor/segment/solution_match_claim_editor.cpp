/*
 * Binds a segment's first match claim to a child node and edits the conditions under which that
 * branch is taken. Inputs flow down: the list splits the claims into a primary one and the
 * history, and hands the primary to a card, which passes the stages on to the stage editor.
 * Changes flow up through callbacks as new claim lists, with nothing altered in the claims already
 * held. The view therefore shows a change once its owner passes the new list back through
 * setInputs. Choosing a node and confirming a removal are asynchronous, so both guard against the
 * widget having gone in the meantime.
 */
#include "features/flow_editor/segment/solution_match_claim_editor.h"

#include "features/flow_editor/segment/segment_view_parts.h"
#include "lib/ui/buttons.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/views/node_label.h"
#include "widgets/shared/app_controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace flow_editor {

namespace detail {

// Builds the fixed parts once. The final setInputs call fills the node slot and the stages, by the
// same path that later updates take.
_PrimaryClaimCard::_PrimaryClaimCard(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 10);
    column->setSpacing(8);
    auto *row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    nodeSlot_ = new QWidget(this);
    auto *slotLayout = new QHBoxLayout(nodeSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addStretch();
    row->addWidget(nodeSlot_, 1);
    rebind_ = new ui::Button(QStringLiteral("更换"), ui::ButtonVariant::ghost, this);
    rebind_->setButtonSize(ui::ButtonSize::small);
    rebind_->setIconKind(ui::IconKind::sync);
    connect(rebind_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onRebind)
            inputs_.onRebind();
    });
    row->addWidget(rebind_);
    clear_ =
        partIconButton(ui::IconKind::close, true, QStringLiteral("取消关联并清除命中条件"), this);
    connect(clear_, &QAbstractButton::clicked, this, [this] { askToClear(); });
    row->addWidget(clear_);
    column->addLayout(row);

    // Starts empty and without a callback; setInputs below supplies the real stages and the
    // handler.
    stages_ = new SolutionEvidenceStageEditorList({}, {}, inputs_.propositions, this);
    column->addWidget(stages_);
    setInputs(inputs_);
}

void _PrimaryClaimCard::setInputs(Inputs inputs) {
    inputs_ = std::move(inputs);
    refreshNode();
    // The handler reads inputs_ when it runs, so an edit of the stages is put into the claim of
    // the latest setInputs, not into the one held when the handler was made.
    stages_->setInputs(
        inputs_.claim->stages,
        [this](const EvidenceStageList &stages) {
            if (inputs_.onChanged)
                inputs_.onChanged(inputs_.claim->copyWith({.stages = stages}));
        },
        inputs_.propositions);
}

void _PrimaryClaimCard::refreshNode() {
    // A target the open mind map does not hold shows as unbound, its id kept in the claim.
    const PickedNode node = findMindmapNode(this, inputs_.claim->targetSubtypeNodeId);
    // Nodes are compared by pointer, so a new node object with the same id rebuilds the label.
    // nodeShown_ covers the first run: without it a missing node would equal the null shownNode_,
    // and the unbound text would never be made.
    if (nodeShown_ && node == shownNode_)
        return;
    nodeShown_ = true;
    shownNode_ = node;
    // Both labels go before one is made, which keeps exactly one of nodeLabel_ and unbound_ set
    // after a rebuild.
    delete nodeLabel_;
    nodeLabel_ = nullptr;
    delete unbound_;
    unbound_ = nullptr;
    if (node) {
        nodeLabel_ = new mindmap::NodeLabel(
            node,
            [this](const mindmap::NodeButton::NodePtr &tapped) {
                if (inputs_.onPreviewNode)
                    inputs_.onPreviewNode(tapped);
            },
            mindmap::NodeInteractionMode::action, nodeSlot_);
        // Position 0 is ahead of the stretch added in the constructor, which keeps the label at
        // the left.
        static_cast<QHBoxLayout *>(nodeSlot_->layout())
            ->insertWidget(0, nodeLabel_, 0, Qt::AlignLeft);
    } else {
        unbound_ = partLabel(unboundNodeText, PartTone::foreground, 13, 600, nodeSlot_);
        unbound_->setMinimumWidth(0);
        // An ignored width lets a narrow card shrink the text instead of being held open by it.
        unbound_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        static_cast<QHBoxLayout *>(nodeSlot_->layout())->insertWidget(0, unbound_, 1);
    }
}

// A lookup made before the card sits in a window with a scope finds no node, so the card may have
// been built as unbound. Looking again on show corrects that.
void _PrimaryClaimCard::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    refreshNode();
}

// The answer arrives after this method has returned. The card may be gone by then, hence the
// guarded pointer, and onClear is read at that moment, so the callback of the latest inputs is
// used.
void _PrimaryClaimCard::askToClear() {
    const QPointer<_PrimaryClaimCard> self(this);
    QCoro::connect(
        confirmPartDialog(
            this, QStringLiteral("确认取消关联"),
            QStringLiteral("取消关联后，将同时删除当前子节点下配置的命中条件。此操作不可撤销。"),
            QStringLiteral("取消"), QStringLiteral("确认")),
        this, [self](bool yes) {
            if (yes && self && self->inputs_.onClear)
                self->inputs_.onClear();
        });
}

void _PrimaryClaimCard::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.muted;
    fill.setAlphaF(0.5f);
    painter.setPen(QPen(theme.border, 1));
    painter.setBrush(fill);
    // The half-pixel inset keeps the 1 wide pen inside the widget: at a width of 100 the outline
    // runs from 0.5 to 99.5 and its stroke covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace detail

// The warning, prompt and bind button exist for the whole life of the view and are only shown or
// hidden; the card is made by refresh when there is a primary claim.
SolutionMatchClaimEditorList::SolutionMatchClaimEditorList(MatchClaimEditorInputs inputs,
                                                           QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    header->addWidget(detail::partLabel(QStringLiteral("选择子节点并编辑命中条件"),
                                        detail::PartTone::muted, 12, 400, this));
    header->addWidget(new app::QuestionHelpButton(claimHelpTitle, claimHelpText, 16, this));
    header->addStretch();
    column->addLayout(header);
    warning_ = detail::partLabel(claimHistoryWarning, detail::PartTone::destructive, 12, 400, this);
    warning_->setWordWrap(true);
    column->addWidget(warning_);
    prompt_ =
        detail::partLabel(QStringLiteral("当前未关联子节点，请先选择第一个步骤所对应的子节点。"),
                          detail::PartTone::muted, 12, 400, this);
    prompt_->setWordWrap(true);
    column->addWidget(prompt_);
    bind_ = new ui::Button(QStringLiteral("关联子节点"), ui::ButtonVariant::outline, this);
    bind_->setIconKind(ui::IconKind::link);
    // No base claim means that the chosen node gets a new claim.
    connect(bind_, &QAbstractButton::clicked, this,
            [this] { QCoro::connect(createOrReplaceTarget(std::nullopt), this, [] {}); });
    column->addWidget(bind_, 0, Qt::AlignLeft);
    refresh();
}

void SolutionMatchClaimEditorList::setInputs(MatchClaimEditorInputs inputs) {
    inputs_ = std::move(inputs);
    refresh();
}

// Splits the claims and matches the widgets to them. Claims A, B, C give primary A and history B,
// C, with the warning shown; A alone hides the warning; an empty list gives no primary and shows
// the prompt and the bind button.
void SolutionMatchClaimEditorList::refresh() {
    primary_ = inputs_.claims.isEmpty() ? nullptr : inputs_.claims.first();
    history_ = inputs_.claims.mid(1);
    warning_->setVisible(!history_.isEmpty());
    prompt_->setVisible(!primary_);
    bind_->setVisible(!primary_);
    if (!primary_) {
        // Removal can start inside the card's own clear handler, when the owner answers the report
        // with setInputs at once. Deleting later lets that handler finish first.
        if (card_) {
            layout()->removeWidget(card_);
            card_->hide();
            card_->deleteLater();
            card_ = nullptr;
        }
        return;
    }
    if (card_) {
        card_->setInputs(cardInputs());
        return;
    }
    card_ = new detail::PrimaryClaimCardView(cardInputs(), this);
    layout()->addWidget(card_);
}

// Builds the card's callbacks around the current split. With claims A and B, an edit of A reports
// its copy followed by B, while clearing reports B alone, which becomes the primary claim if the
// owner passes that list back.
detail::PrimaryClaimCardView::Inputs SolutionMatchClaimEditorList::cardInputs() {
    // What the card reports is built from the claims as they are at this build.
    const MatchClaimList history = history_;
    const auto onChanged = inputs_.onChanged;
    return {
        .claim = primary_,
        .onChanged =
            [history, onChanged](MatchClaimPtr claim) {
                if (onChanged)
                    onChanged(MatchClaimList{std::move(claim)} + history);
            },
        .onRebind = [this,
                     primary =
                         primary_] { QCoro::connect(createOrReplaceTarget(primary), this, [] {}); },
        .onClear =
            [history, onChanged] {
                if (onChanged)
                    onChanged(history);
            },
        .onPreviewNode = inputs_.onPreviewNode,
        .propositions = inputs_.propositions,
    };
}

QCoro::Task<>
SolutionMatchClaimEditorList::createOrReplaceTarget(std::optional<MatchClaimPtr> base) {
    // The history and the callback are copied before the wait, since setInputs may replace them,
    // or the view may be destroyed, while the picker is open.
    const QPointer<SolutionMatchClaimEditorList> self(this);
    const MatchClaimList history = history_;
    const auto onChanged = inputs_.onChanged;
    const PickedNode picked = co_await showSolutionNodePicker(this, inputs_.nodeId);
    if (!self || !picked)
        co_return;
    MatchClaimPtr claim;
    // The optional can be absent or hold a null claim; either way a new claim is made. Rebinding
    // copies the base claim with only its target replaced, so its conditions stay.
    if (base && *base) {
        claim = (*base)->copyWith({.targetSubtypeNodeId = picked->id});
    } else {
        claim = std::make_shared<protocol::SolutionMatchClaim>();
        claim->flowRelation = QStringLiteral("ordered");
        claim->targetSubtypeNodeId = picked->id;
    }
    if (onChanged)
        onChanged(MatchClaimList{claim} + history);
}

}  // namespace flow_editor
