/*
 * Builds the Qt widgets for editing the evidence conditions of a flow step: a list of stage cards,
 * each holding item cards and nested stage cards to any depth. Data comes down through
 * constructors and setInputs; edits go back up through callbacks that carry a new copy of the
 * item, stage or list. Every level puts the copy it receives into its own copied list and passes
 * that on, until the top list hands the whole to its owner. The cards and the list do not adopt
 * their own edits, so the owner must answer with setInputs for a change to show. The two item body
 * views do keep their latest edit, so that its echo leaves the author's typing alone.
 */
#include "features/flow_editor/segment/solution_evidence_stage_editor.h"

#include "features/flow_editor/proposition_pickers.h"
#include "features/flow_editor/segment/segment_view_parts.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/field_text.h"
#include "lib/ui/select.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/clipboard_paste.h"
#include "shared/solution_flow/proposition_content_renderer.h"
#include "widgets/shared/app_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>
#include <QVBoxLayout>

namespace flow_editor {

namespace {

// Null ledger entries are dropped, so the offer can be shorter than the ledger, and positions in
// the two must not be matched up.
PickerPropositions pickerPropositionsOf(const node_editing::PropositionLedger &ledger) {
    PickerPropositions offered;
    offered.reserve(ledger.size());
    for (const node_editing::PropositionPtr &proposition : ledger)
        if (proposition)
            offered.push_back(proposition);
    return offered;
}

// The factor multiplies the alpha the colour already has: 0.5 on a colour of alpha 0.5 gives 0.25,
// and on an opaque one 0.5.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

// The muted note above a free-text condition.
class LegacyNoteBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(ui::themeOf(this).muted, 0.5));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// A one-pixel rule in the theme's border colour.
class StageRule : public QWidget {
public:
    explicit StageRule(QWidget *parent = nullptr)
        : QWidget(parent) {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The temporary painter ends its painting at the end of this statement, so nothing is left
        // active on the widget.
        QPainter(this).fillRect(rect(), ui::themeOf(this).border);
    }
};

ui::Button *stageTextButton(const QString &text, ui::IconKind icon, QWidget *parent) {
    auto *button = new ui::Button(text, ui::ButtonVariant::ghost, parent);
    button->setButtonSize(ui::ButtonSize::small);
    button->setIconKind(icon);
    return button;
}

}  // namespace

EvidenceStagePtr newEvidenceStage() {
    auto stage = std::make_shared<protocol::SolutionEvidenceStage>();
    stage->relation = protocol::SolutionEvidenceRelation::all;
    // Set to an empty list rather than left unset; childStages() in the card reads both the same
    // way.
    stage->childStages = EvidenceStageList{};
    return stage;
}

// Sets no proposition and no premise text, so the card can start with the picker for an empty
// condition. The reference or text comes later through an edit.
EvidenceItemPtr newEvidenceItem() {
    auto item = std::make_shared<protocol::SolutionEvidenceItem>();
    item->premiseSource = protocol::SolutionEvidencePremiseSource::currentConditions;
    return item;
}

// The reference is tested first because a referencing item may carry premise text as well:
// qualifierEdited writes the resolved text into it. With the tests swapped, such an item would be
// taken for free text.
EvidenceItemKind evidenceItemKind(const protocol::SolutionEvidenceItem &item) {
    if (item.propositionId)
        return EvidenceItemKind::reference;
    if (!node_editing::evidencePremiseToPlainText(item).isEmpty())
        return EvidenceItemKind::freeText;
    return EvidenceItemKind::empty;
}

namespace detail {

// ---- _PropositionRefView ----------------------------------------------------------------------

_PropositionRefView::_PropositionRefView(EvidenceItemPtr item,
                                         std::function<void(EvidenceItemPtr)> onChanged,
                                         EvidencePropositions propositions, QWidget *parent)
    : QWidget(parent)
    , item_(std::move(item))
    , onChanged_(std::move(onChanged))
    , propositions_(std::move(propositions)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    row_ = new QWidget(this);
    auto *row = new QHBoxLayout(row_);
    row->setContentsMargins(8, 6, 6, 6);
    row->setSpacing(6);
    // The row holds bulb, content and picker in that order. rebuildContent inserts at index 1,
    // just after the bulb, so the bulb has to stay the first widget.
    bulb_ = new ToneIcon(ui::IconKind::lightbulb, PartTone::primary, 16, row_);
    row->addWidget(bulb_, 0, Qt::AlignTop);
    column->addWidget(row_);

    // Outlined in the theme's field colours, in light and dark alike.
    auto *outline = new ui::FieldBox(this);
    auto *outlineLayout = new QVBoxLayout(outline);
    outlineLayout->setContentsMargins(4, 1, 4, 1);
    qualifier_ = new QLineEdit(outline);
    qualifier_->setFrame(false);
    outlineLayout->addWidget(qualifier_);
    qualifier_->setPlaceholderText(QStringLiteral("限定语/补充说明（可选）"));
    QFont small = qualifier_->font();
    small.setPixelSize(12);
    qualifier_->setFont(small);
    // A qualifier from the stored flow: the field holds its start, the item keeps it whole.
    ui::showKeptText(qualifier_, item_->qualifierText.value_or(QString()));
    // textEdited fires for the user's typing only, so text put in by showKeptText is not reported
    // back as an edit.
    connect(qualifier_, &QLineEdit::textEdited, this,
            [this] { qualifierEdited(ui::fieldValue(qualifier_)); });
    column->addWidget(outline);
    // Both rebuild methods serve the first build too, and both need row_ and its layout to exist.
    rebuildContent();
    rebuildPicker();
}

// Takes over new inputs while keeping the widgets, and rebuilds just the parts whose input
// differs. Both comparisons with the old state have to be made before the members are overwritten.
void _PropositionRefView::setInputs(EvidenceItemPtr item,
                                    std::function<void(EvidenceItemPtr)> onChanged,
                                    EvidencePropositions propositions) {
    const std::optional<QString> previousQualifier = item_->qualifierText;
    const bool offerChanged = propositions.segmentPropositions != propositions_.segmentPropositions;
    item_ = std::move(item);
    onChanged_ = std::move(onChanged);
    propositions_ = std::move(propositions);
    // Rewriting the field on every call would disturb typing. After an own edit item_ already
    // holds the new qualifier, so the echo compares equal here and the field stays as typed.
    if (item_->qualifierText != previousQualifier)
        ui::showKeptText(qualifier_, item_->qualifierText.value_or(QString()));
    // Called without a condition, since the item or the step ledger may have changed; the method
    // returns early when the outcome is the same.
    rebuildContent();
    if (offerChanged)
        rebuildPicker();
}

// Looks the reference up in the step propositions and shows either its content or a notice that it
// is gone. The picker works from the segment propositions instead, so a shown proposition need not
// be among those on offer.
void _PropositionRefView::rebuildContent() {
    const node_editing::PropositionPtr found =
        node_editing::findPropositionInLedger(propositions_.stepPropositions, item_->propositionId);
    const bool missing = !found;
    // Before the first build neither widget exists, and the test on them forces that build.
    // Without it, a missing proposition could match the initial state and leave the row blank.
    if ((content_ || missing_) && found == shown_ && missing == isMissing_)
        return;
    shown_ = found;
    isMissing_ = missing;
    auto *row = static_cast<QHBoxLayout *>(row_->layout());
    // At most one of the two widgets exists at a time. Both pointers are cleared, as the test
    // above relies on them.
    delete content_;
    content_ = nullptr;
    delete missing_;
    missing_ = nullptr;
    bulb_->setTone(missing ? PartTone::destructive : PartTone::primary);
    if (found) {
        QFont font;
        font.setPixelSize(13);
        content_ = new solution_flow::PropositionContentRenderer(
            *found,
            {.style = {.font = font, .color = std::nullopt},
             .maxLines = 1000,
             .prefix = std::nullopt,
             .emptyText = QStringLiteral("（空命题）")},
            row_);
        // Index 1 lies between the bulb and the picker, also when the picker is already there. The
        // stretch gives the content the spare width.
        row->insertWidget(1, content_, 1);
    } else {
        missing_ =
            partLabel(QStringLiteral("（命题已失效）"), PartTone::destructive, 13, 400, row_);
        QFont font = missing_->font();
        font.setItalic(true);
        missing_->setFont(font);
        row->insertWidget(1, missing_, 1);
    }
    // The frame is painted by this widget, not by the row, and its colour depends on isMissing_,
    // so it needs its own repaint.
    update();
}

// Needed only when the offer changes. The callback reads item_ and onChanged_ at the moment of the
// pick, so a new item or handler takes effect without a new button.
void _PropositionRefView::rebuildPicker() {
    delete picker_;
    picker_ = new _PropositionPickerButton(
        QStringLiteral("更换命题"), ui::IconKind::sync,
        pickerPropositionsOf(propositions_.segmentPropositions),
        [this](const protocol::SolutionProposition &proposition) {
            // The new reference keeps the qualifier the item has now.
            if (onChanged_)
                onChanged_(
                    node_editing::buildPropositionRefEvidence(proposition, item_->qualifierText));
        },
        row_);
    static_cast<QHBoxLayout *>(row_->layout())->addWidget(picker_, 0, Qt::AlignTop);
}

// Turns the typed text into a new item and reports it. The text is trimmed, and blank input
// becomes no value: " a " is stored as "a", while the field keeps its spaces.
void _PropositionRefView::qualifierEdited(const QString &text) {
    const QString trimmed = text.trimmed();
    const std::optional<QString> qualifier =
        trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    EvidenceItemPtr next = item_->copyWith({.qualifierText = qualifier});
    // _syncLegacyFields: readers that do not resolve references read the premise fields.
    const QString premise =
        node_editing::resolveEvidenceDisplayText(*next, propositions_.stepPropositions);
    next = next->copyWith(
        {.premiseText = premise, .premiseDelta = node_editing::plainTextToOptionalDelta(premise)});
    // Stored before the callback runs, because the owner may call setInputs from inside it. With
    // the old item still here, that call would see a changed qualifier and rewrite the field under
    // the cursor.
    item_ = next;
    if (onChanged_)
        onChanged_(next);
}

void _PropositionRefView::paintEvent(QPaintEvent *) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(withAlpha(theme.primary, 0.06));
    painter.setPen(
        QPen(isMissing_ ? withAlpha(theme.destructive, 0.5) : withAlpha(theme.primary, 0.3), 1));
    // The half-pixel inset centres the one-pixel pen on whole pixels. Only the row is framed; the
    // qualifier field below has its own outline.
    painter.drawRoundedRect(QRectF(row_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// ---- _LegacyItemView --------------------------------------------------------------------------

_LegacyItemView::_LegacyItemView(EvidenceItemPtr item,
                                 std::function<void(EvidenceItemPtr)> onChanged,
                                 node_editing::PropositionLedger segmentPropositions,
                                 QWidget *parent)
    : QWidget(parent)
    , item_(std::move(item))
    , onChanged_(std::move(onChanged))
    , segmentPropositions_(std::move(segmentPropositions))
    , lastWrittenDelta_(item_->premiseDelta)
    , controller_(rich_content::createClipboardAwareController(
          node_editing::evidencePremiseToDocument(*item_))) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    note_ = new LegacyNoteBox(this);
    noteRow_ = new QHBoxLayout(note_);
    noteRow_->setContentsMargins(8, 4, 4, 4);
    noteRow_->setSpacing(6);
    noteRow_->addWidget(new ToneIcon(ui::IconKind::info, PartTone::muted, 14, note_));
    QLabel *noteText = partLabel(QStringLiteral("旧版自由输入条件。可继续编辑，或替换为命题引用。"),
                                 PartTone::muted, 11, 400, note_);
    noteText->setWordWrap(true);
    noteRow_->addWidget(noteText, 1);
    column->addWidget(note_);
    // Placed after the note text so that the button is appended at the right end of the note row.
    rebuildReplaceButton();

    field_ = new SolutionFlowDeltaEditor(
        controller_.get(),
        {.placeholder = QStringLiteral("输入命中条件（例如: a=1）"),
         .height = 84,
         .autoFocus = false,
         .growWithContent = false,
         .embedBuilders = {std::make_shared<formulas::MathEmbedBuilder>()}},
        this);
    column->addWidget(field_);
    // Fires for any change to the document, including a load by setInputs; documentEdited tells
    // the two apart by loading_.
    connect(controller_.get(), &rich_text::Controller::documentChanged, this,
            [this] { documentEdited(); });
}

// The explicit delete is needed because QWidget deletes its children in its own destructor, which
// runs after the members of this class, the controller among them, are gone.
_LegacyItemView::~_LegacyItemView() {
    // The editor goes before the controller it shows.
    delete field_;
    field_ = nullptr;
    controller_->dispose();
}

// Accepts a new item, handler and offer, and reloads the editor only for a premise that came from
// elsewhere. Item and handler are replaced in every case, even when the document is left alone.
void _LegacyItemView::setInputs(EvidenceItemPtr item,
                                std::function<void(EvidenceItemPtr)> onChanged,
                                node_editing::PropositionLedger segmentPropositions) {
    // Keeps the old item alive for the comparison below, after item_ has been replaced.
    const EvidenceItemPtr previous = item_;
    item_ = std::move(item);
    onChanged_ = std::move(onChanged);
    if (segmentPropositions != segmentPropositions_) {
        segmentPropositions_ = std::move(segmentPropositions);
        rebuildReplaceButton();
    }
    // Text and delta are both compared, as an outside change may touch just one of them.
    const bool premiseChanged = previous->premiseDelta != item_->premiseDelta ||
                                previous->premiseText != item_->premiseText;
    // An outside change: never over the author's typing, nor an echo of this view's own write.
    if (!premiseChanged || item_->premiseDelta == lastWrittenDelta_ || hasEditorFocus())
        return;
    delta::Delta document = node_editing::evidencePremiseToDocument(*item_);
    // Documents with equal JSON are not loaded again, because setDocument would move the cursor to
    // the start for nothing.
    if (document.toJsonText() == controller_->document().toJsonText())
        return;
    // The load triggers documentChanged. Without the flag, documentEdited would take it for typing
    // and report it to the owner as a new edit.
    loading_ = true;
    controller_->setDocument(std::move(document), rich_text::TextSelection::collapsed(0));
    loading_ = false;
}

// False as well once field_ is cleared or while it has no inner editor.
bool _LegacyItemView::hasEditorFocus() const {
    return field_ && field_->editor() && field_->editor()->textEdit()->hasFocus();
}

// Writes the author's edit into a copy of the item and reports it.
void _LegacyItemView::documentEdited() {
    if (loading_)
        return;
    EvidenceItemPtr next = node_editing::syncEvidencePremiseFields(*item_, controller_->document());
    // Both fields are set before the callback, which may lead straight back into setInputs. The
    // delta remembered here is how that call recognises the echo and leaves the document and
    // cursor as they are.
    lastWrittenDelta_ = next->premiseDelta;
    item_ = next;
    if (onChanged_)
        onChanged_(next);
}

void _LegacyItemView::rebuildReplaceButton() {
    delete replace_;
    replace_ = nullptr;
    // With nothing to pick from, the note stands without a button. replace_ is null then, which a
    // later call can delete without harm.
    if (segmentPropositions_.isEmpty())
        return;
    replace_ = new _PropositionPickerButton(
        QStringLiteral("替换为命题"), ui::IconKind::link,
        pickerPropositionsOf(segmentPropositions_),
        [this](const protocol::SolutionProposition &proposition) {
            // The reference is built from the proposition alone; no qualifier is passed along,
            // unlike when a reference is exchanged for another.
            if (onChanged_)
                onChanged_(node_editing::buildPropositionRefEvidence(proposition));
        },
        note_);
    noteRow_->addWidget(replace_, 0, Qt::AlignVCenter);
}

// ---- _ItemCard --------------------------------------------------------------------------------

_ItemCard::_ItemCard(EvidenceItemPtr item, std::function<void(EvidenceItemPtr)> onChanged,
                     std::function<void()> onRemove, EvidencePropositions propositions,
                     QWidget *parent)
    : QWidget(parent)
    , item_(std::move(item))
    , onChanged_(std::move(onChanged))
    , onRemove_(std::move(onRemove))
    , propositions_(std::move(propositions))
    , kind_(evidenceItemKind(*item_)) {
    // The header is fixed, while the body is one of three views chosen by kind_. The body has a
    // layout of its own so that it can be exchanged without touching the header.
    auto *column = new QVBoxLayout(this);
    // Clear of the bar along the left edge.
    column->setContentsMargins(10, 4, 0, 4);
    column->setSpacing(4);
    auto *header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    label_ = partLabel(QString(), PartTone::foreground, 12, 600, this);
    header->addWidget(label_);
    header->addStretch();
    remove_ = partIconButton(ui::IconKind::close, true, QStringLiteral("删除此条件"), this);
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        if (onRemove_)
            onRemove_();
    });
    header->addWidget(remove_);
    column->addLayout(header);
    bodyLayout_ = new QVBoxLayout();
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bodyLayout_);
    rebuildBody();
}

// Passes new inputs to the existing body if the kind is unchanged, and otherwise replaces the
// body. Picking a proposition for an empty condition, for instance, turns the kind from empty into
// reference.
void _ItemCard::setInputs(EvidenceItemPtr item, std::function<void(EvidenceItemPtr)> onChanged,
                          std::function<void()> onRemove, EvidencePropositions propositions) {
    const bool offerChanged = propositions.segmentPropositions != propositions_.segmentPropositions;
    item_ = std::move(item);
    onChanged_ = std::move(onChanged);
    onRemove_ = std::move(onRemove);
    propositions_ = std::move(propositions);
    const EvidenceItemKind kind = evidenceItemKind(*item_);
    if (kind != kind_) {
        kind_ = kind;
        rebuildBody();
        // The new body was built from the members set above, so it needs no second update.
        return;
    }
    // Reads onChanged_ when called, not when created. A body therefore reaches the current handler
    // even if it was built under an earlier one.
    const auto forward = [this](EvidenceItemPtr next) {
        if (onChanged_)
            onChanged_(std::move(next));
    };
    if (auto *reference = qobject_cast<_PropositionRefView *>(body_))
        reference->setInputs(item_, forward, propositions_);
    else if (auto *legacy = qobject_cast<_LegacyItemView *>(body_))
        legacy->setInputs(item_, forward, propositions_.segmentPropositions);
    else if (offerChanged)
        rebuildBody();
}

void _ItemCard::rebuildBody() {
    label_->setText(kind_ == EvidenceItemKind::reference ? QStringLiteral("命题条件")
                                                         : QStringLiteral("命中条件"));
    // The old body may be the one whose callback is running, as when a pick in the empty view
    // changes the kind, so it must not be deleted at once. It is hidden because deleteLater leaves
    // it in place until control is back in the event loop.
    if (body_) {
        bodyLayout_->removeWidget(body_);
        body_->hide();
        body_->deleteLater();
    }
    const auto forward = [this](EvidenceItemPtr next) {
        if (onChanged_)
            onChanged_(std::move(next));
    };
    switch (kind_) {
    case EvidenceItemKind::reference:
        body_ = new _PropositionRefView(item_, forward, propositions_, this);
        break;
    case EvidenceItemKind::freeText:
        body_ = new _LegacyItemView(item_, forward, propositions_.segmentPropositions, this);
        break;
    case EvidenceItemKind::empty:
        body_ = new _PropositionPickerEmpty(
            [forward](const protocol::SolutionProposition &proposition) {
                forward(node_editing::buildPropositionRefEvidence(proposition));
            },
            pickerPropositionsOf(propositions_.segmentPropositions), this);
        break;
    }
    bodyLayout_->addWidget(body_);
}

void _ItemCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, 2, height()), ui::themeOf(this).primary);
}

// ---- _StageCard -------------------------------------------------------------------------------

_StageCard::_StageCard(EvidenceStagePtr stage, std::function<void(EvidenceStagePtr)> onChanged,
                       std::function<void()> onRemove, int depth, EvidencePropositions propositions,
                       QWidget *parent)
    : QWidget(parent)
    , stage_(std::move(stage))
    , onChanged_(std::move(onChanged))
    , onRemove_(std::move(onRemove))
    , depth_(depth)
    , propositions_(std::move(propositions)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 6, 8, 8);
    column->setSpacing(6);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(partLabel(QStringLiteral("关系: "), PartTone::foreground, 12, 400, this));
    // Each entry carries its enum value as item data. Reading and selecting go by that value, so
    // the order of the entries is free to change.
    relation_ = new ui::Select(QString(), this);
    relation_->addItem(QStringLiteral("满足所有条件"),
                       int(protocol::SolutionEvidenceRelation::all));
    relation_->addItem(QStringLiteral("满足任意条件"),
                       int(protocol::SolutionEvidenceRelation::any));
    QFont small = relation_->comboBox()->font();
    small.setPixelSize(12);
    relation_->comboBox()->setFont(small);
    relation_->comboBox()->setFrame(false);
    // activated also fires when the user picks the entry already chosen, hence the comparison with
    // the stage before anything is reported.
    connect(relation_->comboBox(), &QComboBox::activated, this, [this](int index) {
        if (index < 0)
            return;
        const auto relation =
            protocol::SolutionEvidenceRelation(relation_->comboBox()->itemData(index).toInt());
        if (relation != stage_->relation)
            report(stage_->copyWith({.relation = relation}));
    });
    header->addWidget(relation_);
    header->addStretch();
    remove_ = partIconButton(ui::IconKind::trash, true,
                             QStringLiteral("删除该复合条件及其全部子条件"), this);
    connect(remove_, &QAbstractButton::clicked, this, [this] { askToRemove(); });
    header->addWidget(remove_);
    column->addLayout(header);
    column->addWidget(new StageRule(this));

    auto *itemsLayout = new QVBoxLayout();
    itemsLayout->setContentsMargins(0, 0, 0, 0);
    itemsLayout->setSpacing(6);
    column->addLayout(itemsLayout);
    // One card per evidence item, by position: the first function creates a card, the second gives
    // an existing card new inputs. Neither callback stores a position, because positions shift;
    // once item 0 is removed, the card from position 2 belongs at 1. Each looks its card up when
    // it fires.
    items_ = std::make_unique<PositionalViews<_ItemCard, EvidenceItemPtr>>(
        itemsLayout,
        [this](const EvidenceItemPtr &item) {
            // The callbacks have to be made before the card exists, so they share a holder that is
            // filled right after construction. Being a QPointer, it turns null if the card is
            // destroyed.
            auto cell = std::make_shared<QPointer<_ItemCard>>();
            auto *card = new _ItemCard(
                item,
                [this, cell](EvidenceItemPtr next) {
                    updateItem(items_->indexOf(*cell), std::move(next));
                },
                [this, cell] { removeItem(items_->indexOf(*cell)); }, propositions_, this);
            *cell = card;
            return card;
        },
        [this](_ItemCard *card, const EvidenceItemPtr &item) {
            // Here the card already exists, so the callbacks can hold the guarded pointer
            // directly.
            const QPointer<_ItemCard> cell(card);
            card->setInputs(
                item,
                [this, cell](EvidenceItemPtr next) {
                    updateItem(items_->indexOf(cell), std::move(next));
                },
                [this, cell] { removeItem(items_->indexOf(cell)); }, propositions_);
        });

    auto *childrenLayout = new QVBoxLayout();
    // Each level stands 10 further in.
    childrenLayout->setContentsMargins(10, 0, 0, 0);
    childrenLayout->setSpacing(6);
    column->addLayout(childrenLayout);
    // The same scheme one level down, with cards of this very class. Each child builds its own
    // children through refresh in its constructor, so the recursion ends at stages without child
    // stages.
    children_ = std::make_unique<PositionalViews<_StageCard, EvidenceStagePtr>>(
        childrenLayout,
        [this](const EvidenceStagePtr &child) {
            auto cell = std::make_shared<QPointer<_StageCard>>();
            auto *card = new _StageCard(
                child,
                [this, cell](EvidenceStagePtr next) {
                    updateChildStage(children_->indexOf(*cell), std::move(next));
                },
                [this, cell] { removeChildStage(children_->indexOf(*cell)); }, depth_ + 1,
                propositions_, this);
            *cell = card;
            return card;
        },
        [this](_StageCard *card, const EvidenceStagePtr &child) {
            const QPointer<_StageCard> cell(card);
            card->setInputs(
                child,
                [this, cell](EvidenceStagePtr next) {
                    updateChildStage(children_->indexOf(cell), std::move(next));
                },
                [this, cell] { removeChildStage(children_->indexOf(cell)); }, propositions_);
        });

    auto *buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    addItem_ = stageTextButton(QStringLiteral("添加命中条件"), ui::IconKind::plus, this);
    connect(addItem_, &QAbstractButton::clicked, this, [this] { addItem(); });
    buttons->addWidget(addItem_);
    addChild_ =
        stageTextButton(QStringLiteral("添加复合子条件"), ui::IconKind::subdirectoryIn, this);
    connect(addChild_, &QAbstractButton::clicked, this, [this] { addChildStage(); });
    buttons->addWidget(addChild_);
    buttons->addStretch();
    column->addLayout(buttons);
    empty_ = partLabel(QStringLiteral("该条件为空，请添加命中条件或复合子条件。"), PartTone::muted,
                       12, 400, this);
    column->addWidget(empty_);
    // Comes last, because refresh uses the relation box, both view lists and the empty note.
    refresh();
}

_StageCard::~_StageCard() = default;

// Depth is not among the inputs: a card stays at the nesting level it was created for.
void _StageCard::setInputs(EvidenceStagePtr stage, std::function<void(EvidenceStagePtr)> onChanged,
                           std::function<void()> onRemove, EvidencePropositions propositions) {
    stage_ = std::move(stage);
    onChanged_ = std::move(onChanged);
    onRemove_ = std::move(onRemove);
    propositions_ = std::move(propositions);
    refresh();
}

// Brings the widgets into line with stage_, going down the tree as sync updates or creates the
// child cards.
void _StageCard::refresh() {
    const int index = relation_->comboBox()->findData(int(stage_->relation));
    // findData gives -1 for a relation that is not in the box, and the selection then stays as it
    // is.
    if (index >= 0 && index != relation_->currentIndex()) {
        // Keeps the box from announcing a selection that comes from the data rather than from the
        // user.
        const QSignalBlocker quiet(relation_->comboBox());
        relation_->setCurrentIndex(index);
    }
    items_->sync(stage_->evidences);
    const EvidenceStageList children = childStages();
    children_->sync(children);
    // The note shows only when there are neither items nor child stages.
    empty_->setVisible(stage_->evidences.isEmpty() && children.isEmpty());
}

// An unset list and an empty one look the same to the callers, so none of them has to test the
// optional.
EvidenceStageList _StageCard::childStages() const {
    return stage_->childStages.value_or(EvidenceStageList{});
}

QList<_ItemCard *> _StageCard::itemCards() const {
    return items_->views();
}

QList<_StageCard *> _StageCard::childCards() const {
    return children_->views();
}

// Hands a changed copy to the owner and leaves stage_ alone. Until the owner returns it through
// setInputs, the card shows the old stage, and a further edit would start from the old stage too.
void _StageCard::report(EvidenceStagePtr stage) {
    if (onChanged_)
        onChanged_(std::move(stage));
}

void _StageCard::addItem() {
    QList<EvidenceItemPtr> items = stage_->evidences;
    items.push_back(newEvidenceItem());
    report(stage_->copyWith({.evidences = items}));
}

void _StageCard::addChildStage() {
    EvidenceStageList children = childStages();
    children.push_back(newEvidenceStage());
    report(stage_->copyWith({.childStages = children}));
}

// Replaces one item in a copy of the list, so the stage held here stays unchanged. A position
// outside the list is ignored, which covers callbacks from a card that no longer has a place in
// it.
void _StageCard::updateItem(int position, EvidenceItemPtr item) {
    if (position < 0 || position >= stage_->evidences.size())
        return;
    QList<EvidenceItemPtr> items = stage_->evidences;
    items[position] = std::move(item);
    report(stage_->copyWith({.evidences = items}));
}

void _StageCard::removeItem(int position) {
    if (position < 0 || position >= stage_->evidences.size())
        return;
    QList<EvidenceItemPtr> items = stage_->evidences;
    items.removeAt(position);
    // Removal shifts the later items: taking 1 out of [A, B, C] puts C where B's card stood. The
    // mark has to be set before the report, since the owner may call setInputs, and thereby sync,
    // from within it.
    items_->markRebuildFrom(position);
    report(stage_->copyWith({.evidences = items}));
}

// A link in the chain upwards: a change two levels down arrives here as a whole new child, is set
// into a copy of this stage, and goes on to the next owner.
void _StageCard::updateChildStage(int position, EvidenceStagePtr child) {
    EvidenceStageList children = childStages();
    if (position < 0 || position >= children.size())
        return;
    children[position] = std::move(child);
    report(stage_->copyWith({.childStages = children}));
}

void _StageCard::removeChildStage(int position) {
    EvidenceStageList children = childStages();
    if (position < 0 || position >= children.size())
        return;
    children.removeAt(position);
    // As in removeItem, the mark comes before the report because the following child stages move
    // up by one.
    children_->markRebuildFrom(position);
    report(stage_->copyWith({.childStages = children}));
}

void _StageCard::askToRemove() {
    if (stage_->evidences.isEmpty()) {
        if (onRemove_)
            onRemove_();
        return;
    }
    // The card may be destroyed while the dialog is open, for instance by a new stage list from
    // the owner. The answer therefore checks the guarded pointer, and uses whichever removal
    // handler is set by then.
    const QPointer<_StageCard> self(this);
    QCoro::connect(confirmPartDialog(
                       this, QStringLiteral("确认删除复合条件"),
                       QStringLiteral("该复合条件下的全部子条件也会被一并删除。此操作不可撤销。"),
                       QStringLiteral("取消"), QStringLiteral("删除")),
                   this, [self](bool yes) {
                       if (yes && self && self->onRemove_)
                           self->onRemove_();
                   });
}

// Fills the card's ground, then strokes its outline, both in pieces: a cross-shaped middle with
// four quarter pies, then four lines with four arcs. All of it is clipped to the part that needs
// repainting and that no visible child covers.
void _StageCard::paintEvent(QPaintEvent *event) {
    const ui::Theme &theme = ui::themeOf(this);
    QPainter painter(this);
    // The ground only where no child card stands: each child grounds itself, so that a deep
    // nesting is filled once per pixel rather than once per level.
    QRegion ground = event->region();
    // The inset of 2 leaves a rim of parent ground under each child, for its rounded corners. At
    // radius 8 the arc centre is at (8, 8), and the pixel at (2, 2) has its centre about 7.8 away,
    // just inside the arc. A larger radius would need a larger inset.
    for (const _StageCard *child : children_->views())
        if (child->isVisible())
            ground -= QRegion(child->geometry().adjusted(2, 2, -2, -2));
    painter.setClipRegion(ground);
    // Built from rectangles, lines and small arcs: a path the size of the card would be
    // rasterised whole for every level of a deep nesting.
    constexpr int radius = 8;
    const QRect box = rect();
    // Deeper levels: the muted colour at 20 % over the background, mixed here so that the fill
    // is opaque and needs no blending.
    const QColor tint = withAlpha(theme.muted, 0.2);
    const double a = tint.alphaF();
    // A weighted mean for each channel: with an opaque muted colour a is 0.2, so a muted value of
    // 0.5 over a background of 1.0 gives 0.1 + 0.8 = 0.9.
    const QColor fill =
        depth_ == 0
            ? theme.background
            : QColor::fromRgbF(float(tint.redF() * a + theme.background.redF() * (1 - a)),
                               float(tint.greenF() * a + theme.background.greenF() * (1 - a)),
                               float(tint.blueF() * a + theme.background.blueF() * (1 - a)));
    // Two overlapping rectangles that leave out the four corner squares. For a card of 100 by 60
    // they measure 84 by 60 and 100 by 44, leaving squares of 8 by 8 to the pies.
    QRegion body(box.adjusted(radius, 0, -radius, 0));
    body += QRegion(box.adjusted(0, radius, 0, -radius));
    painter.setClipRegion(ground.intersected(body));
    painter.fillRect(box, fill);
    // The clip is widened again, since the corner squares lie outside the body region and the pies
    // would otherwise be cut away.
    painter.setClipRegion(ground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // QRect::right() and bottom() name the last pixel, not the edge, hence the + 1: at a width of
    // 100, right() is 99 and the right-hand pies start at 100 - 16 = 84.
    const QRectF corners[] = {
        {QPointF(box.left(), box.top()), QSizeF(2 * radius, 2 * radius)},
        {QPointF(box.right() + 1 - 2 * radius, box.top()), QSizeF(2 * radius, 2 * radius)},
        {QPointF(box.left(), box.bottom() + 1 - 2 * radius), QSizeF(2 * radius, 2 * radius)},
        {QPointF(box.right() + 1 - 2 * radius, box.bottom() + 1 - 2 * radius),
         QSizeF(2 * radius, 2 * radius)},
    };
    // Degrees counter-clockwise from three o'clock, in the order of the corners: top left, top
    // right, bottom left, bottom right. The painter counts in sixteenths of a degree, hence the
    // factor 16 in the calls.
    const int startAngles[] = {90, 0, 180, 270};
    for (int i = 0; i < 4; ++i)
        painter.drawPie(corners[i], startAngles[i] * 16, 90 * 16);
    painter.setPen(QPen(withAlpha(theme.border, 0.5), 1));
    painter.setBrush(Qt::NoBrush);
    const double half = 0.5;
    // QRectF has true edges, so no + 1 is needed: a width of 100 gives a line from 0.5 to 99.5,
    // which puts the one-pixel pen on whole pixels.
    const QRectF line = QRectF(box).adjusted(half, half, -half, -half);
    painter.drawLine(QPointF(line.left() + radius, line.top()),
                     QPointF(line.right() - radius, line.top()));
    painter.drawLine(QPointF(line.left() + radius, line.bottom()),
                     QPointF(line.right() - radius, line.bottom()));
    painter.drawLine(QPointF(line.left(), line.top() + radius),
                     QPointF(line.left(), line.bottom() - radius));
    painter.drawLine(QPointF(line.right(), line.top() + radius),
                     QPointF(line.right(), line.bottom() - radius));
    // Same corner order as the pies, so startAngles serves both, but laid along the inset outline
    // so that the arcs meet the ends of the straight lines.
    const QRectF arcs[] = {
        {line.topLeft(), QSizeF(2 * radius, 2 * radius)},
        {QPointF(line.right() - 2 * radius, line.top()), QSizeF(2 * radius, 2 * radius)},
        {QPointF(line.left(), line.bottom() - 2 * radius), QSizeF(2 * radius, 2 * radius)},
        {QPointF(line.right() - 2 * radius, line.bottom() - 2 * radius),
         QSizeF(2 * radius, 2 * radius)},
    };
    for (int i = 0; i < 4; ++i)
        painter.drawArc(arcs[i], startAngles[i] * 16, 90 * 16);
}

}  // namespace detail

// ---- SolutionEvidenceStageEditorList ----------------------------------------------------------

SolutionEvidenceStageEditorList::SolutionEvidenceStageEditorList(EvidenceStageList stages,
                                                                 StagesChanged onChanged,
                                                                 EvidencePropositions propositions,
                                                                 QWidget *parent)
    : QWidget(parent)
    , stages_(std::move(stages))
    , onChanged_(std::move(onChanged))
    , propositions_(std::move(propositions)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    header->addStretch();
    header->addWidget(partLabel(QStringLiteral("命中此子节点的条件"), detail::PartTone::foreground,
                                13, 700, this));
    header->addWidget(
        new app::QuestionHelpButton(conditionsHelpTitle, conditionsHelpText, 16, this));
    add_ = new ui::IconButton(ui::IconKind::plus, ui::ButtonVariant::outline, this);
    add_->setButtonSize(ui::ButtonSize::small);
    connect(add_, &QAbstractButton::clicked, this, [this] { addStage(); });
    header->addWidget(add_);
    header->addStretch();
    column->addLayout(header);
    empty_ = detail::partLabel(QStringLiteral("请添加至少一个复合条件\n这些条件最后会被组合为一段话"
                                              "用于描述为什么这一步对应了此子节点"),
                               detail::PartTone::muted, 12, 400, this);
    empty_->setWordWrap(true);
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_);

    auto *cardsLayout = new QVBoxLayout();
    cardsLayout->setContentsMargins(0, 0, 0, 0);
    cardsLayout->setSpacing(8);
    column->addLayout(cardsLayout);
    using detail::_StageCard;
    // The top level of the same positional scheme: cards of depth 0, whose callbacks find their
    // card's current position when they fire.
    cards_ = std::make_unique<detail::PositionalViews<_StageCard, EvidenceStagePtr>>(
        cardsLayout,
        [this](const EvidenceStagePtr &stage) {
            auto cell = std::make_shared<QPointer<_StageCard>>();
            auto *card = new _StageCard(
                stage,
                [this, cell](EvidenceStagePtr next) {
                    updateStage(cards_->indexOf(*cell), std::move(next));
                },
                [this, cell] { removeStage(cards_->indexOf(*cell)); }, 0, propositions_, this);
            *cell = card;
            return card;
        },
        [this](_StageCard *card, const EvidenceStagePtr &stage) {
            const QPointer<_StageCard> cell(card);
            card->setInputs(
                stage,
                [this, cell](EvidenceStagePtr next) {
                    updateStage(cards_->indexOf(cell), std::move(next));
                },
                [this, cell] { removeStage(cards_->indexOf(cell)); }, propositions_);
        });
    // Runs once empty_ and cards_ exist, and creates the cards for the initial stages.
    refresh();
}

SolutionEvidenceStageEditorList::~SolutionEvidenceStageEditorList() = default;

void SolutionEvidenceStageEditorList::setInputs(EvidenceStageList stages, StagesChanged onChanged,
                                                EvidencePropositions propositions) {
    stages_ = std::move(stages);
    onChanged_ = std::move(onChanged);
    propositions_ = std::move(propositions);
    refresh();
}

// Called after every change of inputs. Cards are updated by position, and the hint shows only
// while there are no stages.
void SolutionEvidenceStageEditorList::refresh() {
    empty_->setVisible(stages_.isEmpty());
    cards_->sync(stages_);
}

QList<detail::StageCardView *> SolutionEvidenceStageEditorList::stageCards() const {
    return cards_->views();
}

// Reports a longer copy and leaves stages_ as it is; the new card appears when the owner passes
// the list back through setInputs.
void SolutionEvidenceStageEditorList::addStage() {
    EvidenceStageList stages = stages_;
    stages.push_back(newEvidenceStage());
    if (onChanged_)
        onChanged_(stages);
}

// The last step for any edit in the tree: the rebuilt top-level stage goes into a copy of the
// list, and the owner receives the complete list.
void SolutionEvidenceStageEditorList::updateStage(int position, EvidenceStagePtr stage) {
    if (position < 0 || position >= stages_.size())
        return;
    EvidenceStageList stages = stages_;
    stages[position] = std::move(stage);
    if (onChanged_)
        onChanged_(stages);
}

void SolutionEvidenceStageEditorList::removeStage(int position) {
    if (position < 0 || position >= stages_.size())
        return;
    EvidenceStageList stages = stages_;
    stages.removeAt(position);
    // Marked before the callback, because the owner may refresh the list from within it and the
    // stages after this one have moved up by one.
    cards_->markRebuildFrom(position);
    if (onChanged_)
        onChanged_(stages);
}

}  // namespace flow_editor
