/*
 * Turns a problem's stem into propositions: text selected in a read-only view, or candidates found
 * in the stem, become editable drafts, and confirming a draft hands its document to the host. The
 * drafts live in drafts_, and setDrafts replaces that list and brings the fields, keyed by draft
 * id, into step with it. An edit travels from a field's controller through handleChange and
 * onChanged back to setDrafts. Confirmed propositions belong to the host and are redrawn when
 * setInputs brings a different list. build must run first, since the rebuild and sync methods fill
 * the layouts it makes.
 */
#include "features/flow_editor/ledger/stem_proposition_segment_editor.h"

#include "features/flow_editor/ledger/ledger_view_parts.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/scroll_into_view.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/proposition_candidates.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/clipboard_paste.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/proposition_content_renderer.h"
#include "widgets/shared/app_controls.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace flow_editor {

namespace {

using node_editing::detail::_StemDraft;

// Matched against two inputs: activeFocusField, which highlights the frame, and pendingFocusField,
// which asks for the editor to be scrolled to.
const QString stemFocusField = QStringLiteral("propositions");
// Bounds in pixels for the stem view, which follows its text's height between them and scrolls
// beyond the upper one.
constexpr int stemViewMinHeight = 120;
constexpr int stemViewMaxHeight = 220;

QString stemHelpText() {
    return QStringLiteral(
        "题干命题解析用于从题干中提取关键命题，为后续推导提供逻辑依据。\n\n"
        "1. 在\"题干浏览\"区选中关键语句，或点击\"AI 提取建议\"自动识别。\n"
        "2. 在\"命题草稿\"区逐条修改措辞，点右侧确认按钮创建正式命题。\n"
        "3. 确认后的命题会出现在下方命题账本中，可继续排序、编辑或引入到其他环节。");
}

// A bordered, rounded box around one section of the editor.
class StemSectionBox : public QWidget {
public:
    explicit StemSectionBox(QWidget *parent)
        : QWidget(parent) {}

protected:
    // The half-pixel inset puts the one-pixel pen on pixel centres: a box 100 wide is stroked from
    // 0.5 to 99.5, so the line stays sharp and is not cut off at the right and bottom edges.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui::themeOf(this).border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

ui::ToneLabel *stemCaption(const QString &text, QWidget *parent) {
    auto *caption = new ui::ToneLabel(text, ui::LabelTone::foreground, parent);
    QFont font = caption->font();
    font.setPixelSize(12);
    font.setBold(true);
    caption->setFont(font);
    return caption;
}

ui::ToneLabel *stemMuted(const QString &text, QWidget *parent, int pixelSize = 12) {
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// The stem's document; the empty document for a stem that cannot be read as one.
delta::Delta stemDocumentOf(const QString &text) {
    // Must be a named local: the string_view below points into its bytes while they are parsed.
    const QByteArray utf8 = text.toUtf8();
    std::optional<delta::Delta> document =
        delta::Delta::tryFromJsonText(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!document || !document->isDocument() || document->empty())
        return delta::Delta::emptyDocument();
    // Dereferencing an optional does not move by itself, so without std::move the document would
    // be copied.
    return std::move(*document);
}

}  // namespace

namespace detail {

// The controller made here holds the text being edited, while draft_ is the last version the
// parent editor knows of. The two differ between a keystroke and the parent's answer through
// setDraft.
_StemRichDraftField::_StemRichDraftField(_StemDraft draft, rich_text::EmbedBuilders embedBuilders,
                                         Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , draft_(std::move(draft))
    , callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("stem-draft-rich-") + draft_.id);
    const delta::Delta document = node_editing::detail::_draftToDocument(draft_);
    // The caret starts at the end of the text, before the closing newline: a document "ab" plus
    // newline has length 3, so the caret is at 2. The max keeps the offset from going negative for
    // a length of 0.
    controller_ = rich_content::createClipboardAwareController(
        document,
        rich_text::TextSelection::collapsed(std::max<qsizetype>(0, document.length() - 1)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    field_ = new SolutionFlowDeltaEditor(controller_.get(),
                                         {.placeholder = QStringLiteral("编辑命题草稿"),
                                          .height = 84,
                                          .autoFocus = false,
                                          .growWithContent = true,
                                          .embedBuilders = std::move(embedBuilders)});
    column->addWidget(field_);
    auto *actions = new QHBoxLayout();
    actions->addStretch();
    create_ = new ui::IconButton(ui::IconKind::check, ui::ButtonVariant::ghost, this);
    create_->setButtonSize(ui::ButtonSize::small);
    new ui::Tooltip(create_, QStringLiteral("创建命题"));
    // The callback is copied before it runs, here and for delete, because it leads to the parent
    // dropping this draft and with it this field; the copy keeps the captured state alive until
    // the call returns.
    connect(create_, &QAbstractButton::clicked, this, [this] {
        if (const auto onCreate = callbacks_.onCreate)
            onCreate();
    });
    actions->addWidget(create_);
    delete_ = new ui::IconButton(ui::IconKind::close, ui::ButtonVariant::ghost, this);
    delete_->setButtonSize(ui::ButtonSize::small);
    new ui::Tooltip(delete_, QStringLiteral("删除草稿"));
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (const auto onDelete = callbacks_.onDelete)
            onDelete();
    });
    actions->addWidget(delete_);
    column->addLayout(actions);
    // Connected last, so changes the controller signals while the field is being set up are not
    // reported as edits.
    connect(controller_.get(), &rich_text::Controller::changed, this, [this] { handleChange(); });
}

// The editor widget points at the controller, so it has to go first. Left to the QWidget
// destructor, it would be deleted after the members, and so after its controller.
_StemRichDraftField::~_StemRichDraftField() {
    delete field_;
    field_ = nullptr;
    controller_->dispose();
}

// Records what the parent now holds and leaves the controller alone, so the text on screen, the
// caret and the undo state are not disturbed. The stored draft is what handleChange compares the
// next change with.
void _StemRichDraftField::setDraft(_StemDraft draft) {
    draft_ = std::move(draft);
}

// Reports a change when the document's stored form differs from the draft's. A signal that leaves
// the content equal stops here, which also keeps an already recorded edit from going round to the
// parent again.
void _StemRichDraftField::handleChange() {
    const delta::Delta &document = controller_->document();
    if (node_editing::documentToOptionalTitleDelta(document) == draft_.deltaJson)
        return;
    if (const auto onChanged = callbacks_.onChanged)
        onChanged(document);
}

}  // namespace detail

// The order of the calls matters: build creates the frame, labels and layouts that the others use,
// and the focus request comes last, when the editor has its contents to scroll to.
StemPropositionSegmentEditor::StemPropositionSegmentEditor(
    StemPropositionSegmentEditorInputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs))
    , builders_(formulas::ensureMathEmbedBuilder(inputs_.embedBuilders)) {
    // Found by this name when the page scrolls the editor into view.
    setObjectName(QStringLiteral("stem-proposition-editor"));
    build();
    rebuildStem();
    syncDraftFields();
    rebuildConfirmed();
    frame_->setHighlighted(inputs_.activeFocusField == stemFocusField);
    runFocusRequest();
}

StemPropositionSegmentEditor::~StemPropositionSegmentEditor() {
    // Views first, then the controllers they show.
    for (detail::_StemRichDraftField *field : std::as_const(fields_))
        delete field;
    fields_.clear();
    delete stemRegion_;
    stemRegion_ = nullptr;
    if (stem_)
        stem_->dispose();
}

// Makes the fixed parts once. Three layouts are left for other methods to fill: stemSlot_ by
// rebuildStem, draftColumn_ by syncDraftFields and confirmedColumn_ by rebuildConfirmed.
void StemPropositionSegmentEditor::build() {
    QVBoxLayout *column = framedColumn(this, frame_);

    auto *header = new QHBoxLayout();
    header->setSpacing(6);
    auto *title = new ui::ToneLabel(QStringLiteral("题干命题解析"), ui::LabelTone::foreground,
                                    frame_->content());
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    // Made without a parent; it gets one when the header is added to the column below.
    header->addWidget(
        new app::QuestionHelpButton(QStringLiteral("什么是题干命题解析？"), stemHelpText(), 16));
    header->addStretch();
    column->addLayout(header);

    column->addWidget(stemCaption(QStringLiteral("题干浏览"), frame_->content()));
    auto *stemBox = new StemSectionBox(frame_->content());
    auto *stemColumn = new QVBoxLayout(stemBox);
    stemColumn->setContentsMargins(10, 10, 10, 10);
    stemColumn->setSpacing(8);
    // A layout of its own, so that a stem view added later lands above the buttons rather than
    // after them.
    stemSlot_ = new QVBoxLayout();
    stemColumn->addLayout(stemSlot_);
    noStem_ = stemMuted(QStringLiteral("当前题目暂无可用题干内容。"), stemBox);
    stemSlot_->addWidget(noStem_);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    extractSelection_ =
        new ui::Button(QStringLiteral("提取选中文本"), ui::ButtonVariant::outline, stemBox);
    extractSelection_->setButtonSize(ui::ButtonSize::small);
    connect(extractSelection_, &QAbstractButton::clicked, this,
            [this] { extractSelectionToDraft(); });
    buttons->addWidget(extractSelection_);
    heuristic_ = new ui::Button(QStringLiteral("AI 提取建议"), ui::ButtonVariant::outline, stemBox);
    heuristic_->setButtonSize(ui::ButtonSize::small);
    heuristic_->setIconKind(ui::IconKind::sparkle);
    connect(heuristic_, &QAbstractButton::clicked, this, [this] { extractByHeuristic(); });
    buttons->addWidget(heuristic_);
    buttons->addStretch();
    stemColumn->addLayout(buttons);
    column->addWidget(stemBox);

    column->addWidget(stemCaption(QStringLiteral("命题草稿"), frame_->content()));
    auto *draftBox = new StemSectionBox(frame_->content());
    draftColumn_ = new QVBoxLayout(draftBox);
    draftColumn_->setContentsMargins(10, 10, 10, 10);
    draftColumn_->setSpacing(8);
    draftHint_ = stemMuted(QStringLiteral("从题干选中一句，或点击“AI 提取建议”后，在这里逐条修改，"
                                          "再点右侧确认按钮创建命题。"),
                           draftBox);
    // Stays at index 0 of the column even while hidden; syncDraftFields counts the fields'
    // positions from 1 because of it.
    draftColumn_->addWidget(draftHint_);
    column->addWidget(draftBox);

    column->addWidget(stemCaption(QStringLiteral("已确认命题"), frame_->content()));
    auto *confirmedBox = new StemSectionBox(frame_->content());
    confirmedColumn_ = new QVBoxLayout(confirmedBox);
    confirmedColumn_->setContentsMargins(10, 10, 10, 10);
    confirmedColumn_->setSpacing(6);
    column->addWidget(confirmedBox);
}

// Compares old and new inputs before the move, then redraws just the parts whose data differ, so a
// host update that leaves the stem alone keeps its selection and scroll position. Drafts are not
// part of the inputs and survive every call. New embed builders reach the views made after this,
// while callbacks are read from inputs_ when used and so take effect at once.
void StemPropositionSegmentEditor::setInputs(StemPropositionSegmentEditorInputs inputs) {
    const bool stemChanged = inputs.problemContentDelta != inputs_.problemContentDelta;
    const bool confirmedChanged = inputs.stepPropositions != inputs_.stepPropositions;
    const bool focusChanged = inputs.pendingFocusField != inputs_.pendingFocusField;
    inputs_ = std::move(inputs);
    builders_ = formulas::ensureMathEmbedBuilder(inputs_.embedBuilders);
    if (stemChanged)
        rebuildStem();
    if (confirmedChanged)
        rebuildConfirmed();
    frame_->setHighlighted(inputs_.activeFocusField == stemFocusField);
    if (focusChanged)
        runFocusRequest();
}

// Replaces the stem's controller and view as a pair. A controller is made even without a stem, on
// an empty document, so followStemSelection and extractSelectionToDraft can use stem_ without a
// null check.
void StemPropositionSegmentEditor::rebuildStem() {
    // The old view goes before its controller is disposed of, since it still points at it.
    delete stemRegion_;
    stemRegion_ = nullptr;
    stemView_ = nullptr;
    if (stem_)
        stem_->dispose();
    // Content of nothing but whitespace counts as no stem: the hint is shown and no view is made.
    const bool given =
        inputs_.problemContentDelta && !inputs_.problemContentDelta->trimmed().isEmpty();
    stem_ = std::make_unique<rich_text::Controller>(
        given ? stemDocumentOf(*inputs_.problemContentDelta) : delta::Delta::emptyDocument(),
        rich_text::TextSelection::collapsed(0));
    // The text can be selected but not edited, so the selection's offsets keep matching the
    // document that extraction reads.
    stem_->setReadOnly(true);
    connect(stem_.get(), &rich_text::Controller::selectionMoved, this,
            [this] { followStemSelection(); });
    connect(stem_.get(), &rich_text::Controller::changed, this, [this] { followStemSelection(); });
    noStem_->setVisible(!given);
    if (given) {
        rich_text::EditorConfig config;
        config.namedSizes = {{QStringLiteral("small"), 12},
                             {QStringLiteral("large"), 24},
                             {QStringLiteral("huge"), 36}};
        rich_content::applyQuillEditorWiring(
            config, rich_content::buildReadonlyCopyFixQuillEditorWiring(), builders_);
        stemView_ = new rich_text::Editor(stem_.get(), std::move(config));
        QTextEdit *edit = stemView_->textEdit();
        edit->setFrameShape(QFrame::NoFrame);
        edit->document()->setDocumentMargin(0);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Fits the view to its text within the bounds: a text 80 high gives 120, one of 150.3
        // gives 151, and one of 300 gives 220 with a scroll bar.
        const auto fit = [this] {
            if (!stemView_)
                return;
            QTextEdit *text = stemView_->textEdit();
            const int height =
                int(std::ceil(text->document()->size().height())) + 2 * text->frameWidth();
            stemView_->setFixedHeight(std::clamp(height, stemViewMinHeight, stemViewMaxHeight));
        };
        // The view is the connection's context, so the connection ends when the view is deleted.
        connect(edit->document()->documentLayout(),
                &QAbstractTextDocumentLayout::documentSizeChanged, stemView_, fit);
        stemRegion_ = new rich_content::QuillContextMenuRegion(stemView_, noStem_->parentWidget());
        stemSlot_->addWidget(stemRegion_);
        // Sets the first height directly, since the signal reports later changes of size.
        fit();
    }
    followStemSelection();
}

void StemPropositionSegmentEditor::followStemSelection() {
    const rich_text::TextSelection selection = stem_->selection();
    extractSelection_->setEnabled(selection.isValid() && !selection.isCollapsed());
    heuristic_->setEnabled(inputs_.problemContentDelta.has_value());
}

// Copies the selected range into a new draft and leaves the stem as it is. The selection is
// checked again here, so the method does not depend on the button having been disabled.
void StemPropositionSegmentEditor::extractSelectionToDraft() {
    const rich_text::TextSelection selection = stem_->selection();
    if (selection.isCollapsed())
        return;
    const qsizetype lo = selection.start();
    const qsizetype hi = selection.end();
    if (lo < 0 || lo >= hi)
        return;
    appendDrafts({node_editing::detail::_createDraftFromDocument(
        node_editing::extractDocumentRangeAsDraftDocument(stem_->document(), lo, hi))});
}

// Gathers the candidates first and appends them in one call, so the fields are synced once rather
// than for each candidate.
void StemPropositionSegmentEditor::extractByHeuristic() {
    node_editing::detail::StemDraftList incoming;
    for (const delta::Delta &document :
         node_editing::extractCandidatePropositionDocuments(inputs_.problemContentDelta))
        incoming.append(node_editing::detail::_createDraftFromDocument(document));
    appendDrafts(incoming);
}

void StemPropositionSegmentEditor::appendDrafts(
    const node_editing::detail::StemDraftList &incoming) {
    // The qualified name calls the free function, not this method. It receives the present drafts
    // and the confirmed propositions along with the new ones, and its result replaces the whole
    // list.
    setDrafts(node_editing::appendDrafts(drafts_, incoming, inputs_.stepPropositions));
}

// Hands the draft to the host, then removes it from the list. A draft without plain text is left
// in place, and an index of -1, from an id that draftIndex did not find, does nothing.
void StemPropositionSegmentEditor::createDraftAt(int index) {
    if (index < 0 || index >= drafts_.size())
        return;
    // A copy, because the host's callback may change drafts_ while the draft is still needed.
    const _StemDraft draft = drafts_[index];
    if (node_editing::detail::_draftToPlainText(draft).isEmpty())
        return;
    // The host may delete the editor inside the callback; the guarded pointer then turns null and
    // no member is touched afterwards.
    const QPointer<StemPropositionSegmentEditor> self = this;
    if (const auto onCreate = inputs_.onCreateProposition)
        onCreate(node_editing::detail::_draftToDocument(draft));
    if (!self)
        return;
    // By id: the host may have changed the drafts' neighbours meanwhile.
    const int now = draftIndex(draft.id);
    // With drafts a, b and c, b is created from index 1; if a went during the callback, b is now
    // at 0. A result of -1 means the draft itself has gone already.
    if (now >= 0)
        deleteDraftAt(now);
}

void StemPropositionSegmentEditor::deleteDraftAt(int index) {
    if (index < 0 || index >= drafts_.size())
        return;
    node_editing::detail::StemDraftList next = drafts_;
    next.removeAt(index);
    setDrafts(std::move(next));
}

// Returns -1 for an unknown id, which createDraftAt, deleteDraftAt and the onChanged handler each
// turn into no action.
int StemPropositionSegmentEditor::draftIndex(const QString &id) const {
    for (int i = 0; i < drafts_.size(); ++i)
        if (drafts_[i].id == id)
            return i;
    return -1;
}

void StemPropositionSegmentEditor::setDrafts(node_editing::detail::StemDraftList drafts) {
    drafts_ = std::move(drafts);
    syncDraftFields();
}

// Makes the fields match drafts_: reuses those whose id remains, creates the missing ones, retires
// the rest and puts them in list order. Ids must be unique in drafts_, since each field is found
// by its id.
void StemPropositionSegmentEditor::syncDraftFields() {
    // Hidden while fields come and go, so that the editor lays out once rather than per field;
    // an edit in place keeps the box, and the caret, where they are.
    bool same = drafts_.size() == fields_.size();
    // Equal sizes and every id found mean the same set of fields: drafts a and c against fields a
    // and b differ. A mere change of order counts as the same.
    for (const _StemDraft &draft : std::as_const(drafts_))
        same = same && fields_.contains(draft.id);
    QWidget *box = draftHint_->parentWidget();
    // Asks whether the box would show if the frame did. A plain isVisible is false until the
    // editor itself is on screen, so the box would stay hidden after the first sync.
    const bool shown = box->isVisibleTo(frame_->content());
    if (!same)
        box->setVisible(false);
    QHash<QString, detail::_StemRichDraftField *> kept;
    for (const _StemDraft &draft : std::as_const(drafts_)) {
        // Taking a field out of the hash marks it as still used; whatever is left in fields_ after
        // the loop belongs to no draft.
        detail::_StemRichDraftField *field = fields_.take(draft.id);
        if (field) {
            field->setDraft(draft);
        } else {
            // The handlers capture the id and look up the index when they run, because positions
            // shift as drafts come and go.
            const QString id = draft.id;
            field = new detail::_StemRichDraftField(
                draft, builders_,
                {.onChanged =
                     [this, id](const delta::Delta &document) {
                         const int at = draftIndex(id);
                         if (at < 0)
                             return;
                         node_editing::detail::StemDraftList next = drafts_;
                         // Keeps the id, so the sync that follows finds this same field and
                         // updates it in place instead of replacing it under the user's caret.
                         next[at] = node_editing::detail::_createDraftFromDocument(document, id);
                         setDrafts(std::move(next));
                     },
                 .onCreate = [this, id] { createDraftAt(draftIndex(id)); },
                 .onDelete = [this, id] { deleteDraftAt(draftIndex(id)); }},
                draftHint_->parentWidget());
        }
        kept.insert(draft.id, field);
    }
    // Fields of drafts that went: later, since one of them may be running its button's click.
    for (detail::_StemRichDraftField *gone : std::as_const(fields_)) {
        draftColumn_->removeWidget(gone);
        // Deletion waits for the event loop, so the field is hidden now to leave the screen at
        // once.
        gone->hide();
        gone->deleteLater();
    }
    fields_ = std::move(kept);
    int position = 1;
    for (const _StemDraft &draft : std::as_const(drafts_)) {
        detail::_StemRichDraftField *field = fields_.value(draft.id);
        // A field already in place is not touched. A new one has index -1, so it is inserted here.
        if (draftColumn_->indexOf(field) != position) {
            draftColumn_->removeWidget(field);
            draftColumn_->insertWidget(position, field);
        }
        field->show();
        ++position;
    }
    draftHint_->setVisible(drafts_.isEmpty());
    if (!same)
        box->setVisible(shown);
}

// Follows the order of drafts_, since the hash that holds the fields has none.
QList<QWidget *> StemPropositionSegmentEditor::draftFields() const {
    QList<QWidget *> fields;
    for (const _StemDraft &draft : drafts_)
        fields.append(fields_.value(draft.id));
    return fields;
}

// Builds all rows anew in a fresh container. The old one is deleted later, because the host may
// answer an edit button's click with setInputs, and that button must outlive its own signal.
void StemPropositionSegmentEditor::rebuildConfirmed() {
    if (confirmedRows_) {
        confirmedColumn_->removeWidget(confirmedRows_);
        confirmedRows_->hide();
        confirmedRows_->deleteLater();
    }
    // These pointers lead into the old rows, so they are dropped together with them.
    confirmedEdits_.clear();
    noConfirmed_ = nullptr;
    // The parent is the frame's content for now; adding the rows to confirmedColumn_ moves them
    // into its box.
    confirmedRows_ = new QWidget(draftHint_->parentWidget()->parentWidget());
    auto *rows = new QVBoxLayout(confirmedRows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    if (inputs_.stepPropositions.isEmpty()) {
        noConfirmed_ = stemMuted(QStringLiteral("尚未从题干确认任何命题。"), confirmedRows_);
        rows->addWidget(noConfirmed_);
    } else {
        for (const node_editing::PropositionPtr &proposition : inputs_.stepPropositions) {
            // A null entry gets no row and no edit button, so indexes in confirmedEdits_ can
            // differ from those in stepPropositions.
            if (!proposition)
                continue;
            auto *row = new QHBoxLayout();
            row->setSpacing(6);
            QFont font;
            font.setPixelSize(13);
            row->addWidget(new solution_flow::PropositionContentRenderer(
                               *proposition,
                               {.style = {.font = font, .color = std::nullopt},
                                .maxLines = 1,
                                .prefix = QStringLiteral("• "),
                                .emptyText = QStringLiteral("（空命题）")},
                               confirmedRows_),
                           1, Qt::AlignVCenter);
            auto *edit =
                new ui::IconButton(ui::IconKind::edit, ui::ButtonVariant::ghost, confirmedRows_);
            edit->setButtonSize(ui::ButtonSize::small);
            edit->setIconSize({16, 16});
            new ui::Tooltip(edit, QStringLiteral("编辑命题"));
            // The edit runs as a coroutine and nothing is done here when it finishes: a changed
            // proposition appears when the host passes a new list to setInputs.
            connect(edit, &QAbstractButton::clicked, this, [this, proposition] {
                if (const auto onEdit = inputs_.onEditProposition)
                    QCoro::connect(onEdit(proposition), this, [] {});
            });
            row->addWidget(edit);
            rows->addLayout(row);
            confirmedEdits_.append(edit);
        }
        rows->addWidget(
            stemMuted(QStringLiteral("可在此直接编辑内容，排序与跨环节引入仍在下方账本处理。"),
                      confirmedRows_, 11));
    }
    confirmedColumn_->addWidget(confirmedRows_);
}

// Does nothing unless the pending field is this editor's. An empty optional compares unequal to
// the name, so the dereference below is reached with a value, and the key becomes
// "stem:propositions".
void StemPropositionSegmentEditor::runFocusRequest() {
    if (inputs_.pendingFocusField != stemFocusField)
        return;
    scrollForFocusRequest(this, lastFocusRequestKey_,
                          QStringLiteral("stem:") + *inputs_.pendingFocusField, [this] {
                              if (const auto onConsumed = inputs_.onFocusConsumed)
                                  onConsumed();
                          });
}

}  // namespace flow_editor
