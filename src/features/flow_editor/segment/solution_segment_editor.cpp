/*
 * Edits one solution segment: its propositions and either a narrative text or the branch claims
 * with a derivation and an output text. What belongs to one segment id is built by
 * buildForSegment, kept in Fields and dropped by tearDown when the id changes, while refresh
 * adapts the remaining widgets to new inputs. Stored texts are loaded only at that build;
 * afterwards the controllers hold the text, and new inputs for the same segment do not replace it.
 * Text edits reach the owner through a queued notifyUpdate and claim edits through claimsChanged,
 * both as a changed copy of inputs_.segment. The owner must pass that copy back through setInputs,
 * or the next change starts from the older segment.
 */
#include "features/flow_editor/segment/solution_segment_editor.h"

#include "features/flow_editor/segment/segment_view_parts.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/scroll_into_view.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/core/app_log.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/clipboard_paste.h"
#include "shared/rich_content/embeds/todo/author_todo_input_dialog.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "shared/rich_content/embeds/todo/todo_trigger.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/newline_fallback_binder.h"
#include "shared/solution_flow/proposition_content_renderer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace flow_editor {

namespace {

using Field = SolutionSegmentEditor::Field;

// The values double as indexes into the three-slot arrays of Fields, so they must stay within 0 to
// 2.
constexpr std::array<Field, 3> allFields = {Field::narrative, Field::derivation, Field::output};

// These keys name the anchors, end the owner keys and are compared with activeFocusField and
// pendingFocusField, so a renamed key has to change in all of those places.
QString fieldKey(Field field) {
    switch (field) {
    case Field::narrative:
        return QStringLiteral("narrative");
    case Field::derivation:
        return QStringLiteral("derivation");
    case Field::output:
        return QStringLiteral("output");
    }
    return {};
}

QString fieldLabel(Field field) {
    switch (field) {
    case Field::narrative:
        return QStringLiteral("叙述内容");
    case Field::derivation:
        return QStringLiteral("本步解析");
    case Field::output:
        return QStringLiteral("本步结论");
    }
    return {};
}

// Returns a reference into the segment, valid only as long as that segment lives.
const std::optional<QString> &storedText(const protocol::SolutionSegment &segment, Field field) {
    switch (field) {
    case Field::narrative:
        return segment.narrativeDelta;
    case Field::derivation:
        return segment.derivationDelta;
    case Field::output:
        return segment.outputDelta;
    }
    return segment.narrativeDelta;
}

// A stored text that reads as a delta but cannot be decoded opens as an empty document; written
// back from that editor, the author's text would be gone.
bool opensEmptyThoughStored(const QString &stored) {
    // Text that is not a delta is not the case looked for here.
    if (!rich_text::isTitleDelta(stored))
        return false;
    const QByteArray utf8 = stored.toUtf8();
    // The view passed to the parser points into utf8, which must therefore outlive the call.
    const std::optional<delta::Delta> document =
        delta::Delta::tryFromJsonText(std::string_view(utf8.constData(), std::size_t(utf8.size())),
                                      delta::Delta::Shapes::listOnly);
    // Two cases count as unreadable: text that does not parse, and a delta with operations that do
    // not form a document. An empty delta is excluded, since opening it as empty loses nothing.
    return !document || (!document->empty() && !document->isDocument());
}

// The frame of a rich-text field, or of the proposition box: a thin border, in the primary
// colour and 1.5 wide while its section is highlighted.
class SegmentSectionBox : public QWidget {
public:
    SegmentSectionBox(double radius, QWidget *parent)
        : QWidget(parent)
        , radius_(radius) {}

    void setHighlighted(bool highlighted) {
        if (highlighted == highlighted_)
            return;
        highlighted_ = highlighted;
        update();
    }
    bool isHighlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent *) override {
        const ui::Theme &theme = ui::themeOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double width = highlighted_ ? 1.5 : 1.0;
        painter.setPen(QPen(highlighted_ ? theme.primary : theme.border, width));
        painter.setBrush(Qt::NoBrush);
        // Half the pen width keeps the stroke inside the widget: 0.5 for the normal border and
        // 0.75 for the highlighted one. Otherwise the outer half would be cut off.
        const double inset = width / 2;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius_,
                                radius_);
    }

private:
    double radius_;
    bool highlighted_ = false;
};

// One bold line, cut with an ellipsis; text() keeps the whole title.
class SegmentTitleLabel : public QLabel {
public:
    explicit SegmentTitleLabel(QWidget *parent)
        : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        QFont bold = font();
        bold.setBold(true);
        bold.setPixelSize(14);
        setFont(bold);
        // With its width ignored, a long title cannot widen the pane; paintEvent cuts it to
        // whatever width the layout gives.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         ui::elidedLine(fontMetrics(), text(), width()));
    }
};

// Drops null entries, so the toolbar gets only real propositions, in ledger order.
ToolbarPropositions toolbarPropositionsOf(const node_editing::PropositionLedger &ledger) {
    ToolbarPropositions list;
    for (const node_editing::PropositionPtr &proposition : ledger)
        if (proposition)
            list.push_back(proposition);
    return list;
}

}  // namespace

// The state tied to one segment id, replaced as a whole when the id changes. The controllers and
// binders are owned here; the editors, boxes, holders and anchors are plain pointers to widgets
// under body_ and are invalid once it is deleted.
struct SolutionSegmentEditor::Fields {
    QUuid segmentId;
    // The kind for which the regions were last registered; refresh compares it with the segment's
    // current kind.
    bool narrativeShown = false;
    std::array<std::unique_ptr<rich_text::Controller>, 3> controllers;
    std::array<std::unique_ptr<solution_flow::NewlineFallbackBinder>, 3> binders;
    std::array<rich_text::Editor *, 3> editors{};
    std::array<QWidget *, 3> slotHolders{};
    // Guarded pointers, because the slots come from the owner's callback and may be destroyed
    // elsewhere.
    std::array<QPointer<QWidget>, 3> toolbarSlots;
    std::array<SegmentSectionBox *, 3> boxes{};
    // Texts kept as stored until their own editor changes (they open empty).
    std::array<std::optional<QString>, 3> keptStored;
    QHash<QString, ui::FocusHighlightFrame *> anchors;
    // The keys exactly as registered. They cannot be computed again at teardown, because setInputs
    // has already put the new segment into inputs_ and ownerKey would return the new segment's
    // keys.
    QStringList registeredKeys;
    // False until the first refresh after a build, which sets the highlights without animation.
    bool highlightsShown = false;
    std::uint64_t generation = 0;
};

namespace {
// Shared by all segment editors and only counted up, so a callback left over from an earlier
// Fields does not match a later one.
std::uint64_t nextFieldsGeneration = 0;
}  // namespace

// Needs a segment in the inputs, since both calls below read it. The build makes the widgets and
// refresh gives them their contents, in that order.
SolutionSegmentEditor::SolutionSegmentEditor(SolutionSegmentEditorInputs inputs, QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildForSegment();
    refresh();
}

SolutionSegmentEditor::~SolutionSegmentEditor() {
    // Has to run here: members are destroyed before the base class deletes the child widgets, so
    // without it the controllers would go while the editors still use them.
    tearDown();
}

rich_text::Controller *SolutionSegmentEditor::controller(Field field) const {
    return fields_ ? fields_->controllers[std::size_t(field)].get() : nullptr;
}

rich_text::Editor *SolutionSegmentEditor::editor(Field field) const {
    return fields_ ? fields_->editors[std::size_t(field)] : nullptr;
}

// Joins the word segment, the id without braces and the field key with colons, for example ending
// in :output. It follows inputs_, so its result changes as soon as a new segment is stored.
QString SolutionSegmentEditor::ownerKey(Field field) const {
    return QStringLiteral("segment:") + inputs_.segment->id.toString(QUuid::WithoutBraces) +
           QLatin1Char(':') + fieldKey(field);
}

ui::FocusHighlightFrame *SolutionSegmentEditor::anchor(const QString &section) const {
    return fields_ ? fields_->anchors.value(section) : nullptr;
}

bool SolutionSegmentEditor::isNarrative() const {
    return inputs_.segment->type == protocol::SolutionSegmentType::narrative;
}

void SolutionSegmentEditor::setInputs(SolutionSegmentEditorInputs inputs) {
    // Compared before the move below, which overwrites the old id.
    const bool sameSegment = inputs.segment->id == inputs_.segment->id;
    inputs_ = std::move(inputs);
    if (!sameSegment) {
        // Teardown runs with the new inputs already in place, so the old regions are unregistered
        // through the new inputs' callback, under their recorded keys.
        tearDown();
        buildForSegment();
    }
    refresh();
}

void SolutionSegmentEditor::tearDown() {
    if (!fields_)
        return;
    unregisterRegions();
    // Filters come off before the views are deleted. Otherwise an editor losing the focus while it
    // is destroyed would be reported under the new segment's key.
    for (rich_text::Editor *&editor : fields_->editors) {
        if (editor)
            editor->textEdit()->removeEventFilter(this);
        editor = nullptr;
    }
    // The views go before the controllers and binders they use.
    delete body_;
    body_ = nullptr;
    // These pointed at widgets under body_, deleted just above.
    claims_ = nullptr;
    editButtons_.clear();
    // Makes refreshPropositions fill the next, empty body even when the new segment's ledger
    // equals the old one.
    propositionsShown_ = false;
    // Each binder was built on a controller, so the binders are disposed first.
    for (auto &binder : fields_->binders)
        binder->dispose();
    for (auto &controller : fields_->controllers)
        controller->dispose();
    // A queued call that arrives after this finds no fields and ends.
    fields_.reset();
}

// Makes the controllers first, then the widgets over them, then registers the regions. It expects
// that no earlier body is left, and relies on the caller to run refresh afterwards for titles,
// visibility, claims and propositions.
void SolutionSegmentEditor::buildForSegment() {
    fields_ = std::make_unique<Fields>();
    fields_->segmentId = inputs_.segment->id;
    fields_->generation = ++nextFieldsGeneration;
    const QString idText = inputs_.segment->id.toString(QUuid::WithoutBraces);
    for (Field field : allFields) {
        const std::size_t index = std::size_t(field);
        // An absent text opens like an empty one.
        const QString stored = storedText(*inputs_.segment, field).value_or(QString());
        if (opensEmptyThoughStored(stored)) {
            // notifyUpdate writes this text back in place of the empty document, so editing
            // another field does not erase it.
            fields_->keptStored[index] = stored;
            app::logLine(QStringLiteral("⚠️ [segment] %1 of segment %2 cannot be read; kept as "
                                        "stored until it is edited")
                             .arg(fieldKey(field), idText));
        }
        fields_->controllers[index] =
            rich_content::createClipboardAwareController(rich_text::titleToDocument(stored));
        fields_->binders[index] = std::make_unique<solution_flow::NewlineFallbackBinder>(
            fields_->controllers[index].get());
        // Queued, in order: the change is applied first, then stored, then the "/todo" check.
        connect(fields_->controllers[index].get(), &rich_text::Controller::documentChanged, this,
                [this, field, generation = fields_->generation] {
                    if (!fields_ || fields_->generation != generation)
                        return;
                    // Cleared as soon as the document changes, before the queued report, so that
                    // report already carries what the author typed.
                    fields_->keptStored[std::size_t(field)].reset();
                    QMetaObject::invokeMethod(
                        this,
                        [this, field, generation] {
                            // The segment can change between the edit and this call. Without the
                            // second check, a call queued for the old segment would report the new
                            // one as changed.
                            if (!fields_ || fields_->generation != generation)
                                return;
                            notifyUpdate();
                            handleTodoSlashCommand(field);
                        },
                        Qt::QueuedConnection);
                });
    }

    body_ = new QWidget(this);
    auto *column = new QVBoxLayout(body_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    title_ = new SegmentTitleLabel(body_);
    header->addWidget(title_, 1);
    delete_ = new ui::IconButton(ui::IconKind::trash, ui::ButtonVariant::destructiveGhost, body_);
    delete_->setButtonSize(ui::ButtonSize::small);
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (inputs_.onDelete)
            inputs_.onDelete();
    });
    header->addWidget(delete_);
    column->addLayout(header);
    hint_ = detail::partLabel(QString(), detail::PartTone::muted, 11, 400, body_);
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    column->addWidget(
        detail::partLabel(QStringLiteral("当前环节命题"), detail::PartTone::muted, 11, 600, body_));

    // The proposition box.
    auto *box = new SegmentSectionBox(8, nullptr);
    propositionBox_ = box;
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(10, 8, 10, 8);
    boxColumn->setSpacing(6);
    noPropositions_ =
        detail::partLabel(noSegmentPropositionsText, detail::PartTone::muted, 12, 400, box);
    noPropositions_->setWordWrap(true);
    boxColumn->addWidget(noPropositions_);
    rows_ = new QWidget(box);
    auto *rowsColumn = new QVBoxLayout(rows_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(4);
    boxColumn->addWidget(rows_);
    QLabel *note = detail::partLabel(QStringLiteral("排序与跨环节引入仍在下方账本处理。"),
                                     detail::PartTone::muted, 11, 400, rows_);
    // The note must stay the last item of this column: refreshPropositions removes items from the
    // front until one is left and inserts the new rows ahead of it.
    rowsColumn->addWidget(note);
    auto *propositions = new ui::FocusHighlightFrame(box);
    fields_->anchors.insert(QStringLiteral("propositions"), propositions);
    column->addWidget(propositions);

    // Narrative, or claims, derivation and output: all made, those of the kind shown.
    fields_->anchors.insert(QStringLiteral("narrative"),
                            static_cast<ui::FocusHighlightFrame *>(buildQuillEditor(
                                Field::narrative, fieldLabel(Field::narrative), 240)));
    column->addWidget(fields_->anchors.value(QStringLiteral("narrative")));
    // Created without claims or callbacks; the refresh that follows each build supplies them.
    claims_ = new SolutionMatchClaimEditorList({});
    auto *claimsFrame = new ui::FocusHighlightFrame(claims_);
    fields_->anchors.insert(QStringLiteral("matchClaims"), claimsFrame);
    column->addWidget(claimsFrame);
    for (Field field : {Field::derivation, Field::output}) {
        auto *frame =
            static_cast<ui::FocusHighlightFrame *>(buildQuillEditor(field, fieldLabel(field), 140));
        fields_->anchors.insert(fieldKey(field), frame);
        column->addWidget(frame);
    }
    // Extra height goes below the last section, never into a field.
    column->addStretch(1);
    column_->addWidget(body_);
    // Recorded together with the registration, so the refresh that follows does not register the
    // same regions again unless the kind changes.
    fields_->narrativeShown = isNarrative();
    registerRegions();
}

// Builds a labelled section, from outside in: highlight frame, bordered box, toolbar holder,
// editor. The field's controller and binder must exist already. The result is a
// FocusHighlightFrame, which the callers' casts depend on.
QWidget *SolutionSegmentEditor::buildQuillEditor(Field field, const QString &label,
                                                 int minimumHeight) {
    const std::size_t index = std::size_t(field);
    rich_text::Controller *controller = fields_->controllers[index].get();
    auto *section = new QWidget();
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(detail::partLabel(label, detail::PartTone::muted, 11, 600, section));
    auto *box = new SegmentSectionBox(6, section);
    fields_->boxes[index] = box;
    auto *inside = new QVBoxLayout(box);
    // Leaves room for the border, which the box paints itself and child widgets would otherwise
    // cover.
    inside->setContentsMargins(1, 1, 1, 1);
    inside->setSpacing(0);
    // Stays empty until refreshToolbarSlots puts the owner's toolbar into it, above the text.
    auto *slotHolder = new QWidget(box);
    auto *slotLayout = new QVBoxLayout(slotHolder);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    fields_->slotHolders[index] = slotHolder;
    inside->addWidget(slotHolder);

    rich_text::EditorConfig config;
    config.namedSizes = {
        {QStringLiteral("small"), 12}, {QStringLiteral("large"), 24}, {QStringLiteral("huge"), 36}};
    config.onInputAction = fields_->binders[index]->inputActionCallback();
    rich_content::applyQuillEditorWiring(config, rich_content::buildEditableQuillEditorWiring(),
                                         formulas::ensureMathEmbedBuilder(inputs_.embedBuilders));
    auto *editor = new rich_text::Editor(controller, std::move(config));
    // The pane scrolls, never the field.
    rich_content::fitEditorToDocument(editor, minimumHeight);
    fields_->editors[index] = editor;
    auto *region = new rich_content::QuillContextMenuRegion(editor, box);
    rich_text::installActions(
        region, {{rich_content::InsertTodoIntent::intent, [](rich_text::Editor &view) {
                      QCoro::connect(rich_content::showTodoInputDialog(&view, view.controller()),
                                     &view, [] {});
                  }}});
    auto *padded = new QWidget(box);
    auto *paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(8, 4, 8, 6);
    paddedLayout->addWidget(region);
    inside->addWidget(padded);
    column->addWidget(box);
    // The focus moves on the inner text edit, so the filter sits there; eventFilter matches the
    // watched object against these three.
    editor->textEdit()->installEventFilter(this);
    return new ui::FocusHighlightFrame(section);
}

// Brings an existing body up to date with inputs_. The order matters: visibility is set before the
// highlights, which test it, and the focus request comes last, when the sections are in their
// final state.
void SolutionSegmentEditor::refresh() {
    const bool narrative = isNarrative();
    title_->setText(inputs_.title);
    title_->update();
    delete_->setVisible(bool(inputs_.onDelete));
    hint_->setText(narrative ? narrativeHintText : logicalHintText);
    // A segment can change its kind and keep its id. The widgets for both kinds exist already, so
    // only the registered regions are exchanged here, and visibility follows below.
    if (fields_->narrativeShown != narrative) {
        unregisterRegions();
        fields_->narrativeShown = narrative;
        registerRegions();
    }
    const auto section = [this](const QString &name) { return fields_->anchors.value(name); };
    section(QStringLiteral("narrative"))->setVisible(narrative);
    section(QStringLiteral("matchClaims"))->setVisible(!narrative);
    section(QStringLiteral("derivation"))->setVisible(!narrative);
    section(QStringLiteral("output"))->setVisible(!narrative);
    refreshPropositions();

    // Runs on each refresh, so the claims view reports against the latest claims, unlike the text
    // fields, which keep their own contents.
    claims_->setInputs(
        {.claims = inputs_.segment->matchClaims,
         .onChanged = [this](const MatchClaimList &claims) { claimsChanged(claims); },
         .onPreviewNode = inputs_.onPreviewNode,
         .nodeId = inputs_.nodeId,
         .propositions = {.segmentPropositions = inputs_.segmentPropositions,
                          .stepPropositions = inputs_.stepPropositions}});

    // Highlighted exactly while the active field names a section that is shown; a section
    // made just now starts as it is, changes later animate.
    const bool animate = fields_->highlightsShown;
    fields_->highlightsShown = true;
    for (auto it = fields_->anchors.cbegin(); it != fields_->anchors.cend(); ++it) {
        // Visibility is asked relative to this widget, so the answer is right even before the
        // editor itself is on screen, as during construction. An active output field lights
        // nothing in a narrative segment, because its frame is hidden.
        const bool lit = inputs_.activeFocusField == it.key() && it.value()->isVisibleTo(this);
        it.value()->setHighlighted(lit, animate);
    }
    // The proposition box needs no visibility test, since it is part of both kinds.
    static_cast<SegmentSectionBox *>(propositionBox_)
        ->setHighlighted(inputs_.activeFocusField == QStringLiteral("propositions"));
    // Runs after the loop above because the inner boxes copy the state just given to their frames.
    for (Field field : allFields)
        fields_->boxes[std::size_t(field)]->setHighlighted(
            fields_->anchors.value(fieldKey(field))->isHighlighted());
    refreshToolbarSlots();
    handleFocusRequest();
}

void SolutionSegmentEditor::refreshPropositions() {
    // An unchanged ledger keeps its rows. The flag tells rows never filled from rows filled from
    // an empty ledger, which would compare equal.
    if (propositionsShown_ && shownPropositions_ == inputs_.segmentPropositions)
        return;
    propositionsShown_ = true;
    shownPropositions_ = inputs_.segmentPropositions;
    auto *rowsColumn = static_cast<QVBoxLayout *>(rows_->layout());
    // Everything but the closing note.
    while (rowsColumn->count() > 1) {
        // The layout item does not own its widget, so the row is deleted separately from the item.
        QLayoutItem *item = rowsColumn->takeAt(0);
        delete item->widget();
        delete item;
    }
    editButtons_.clear();
    noPropositions_->setVisible(shownPropositions_.isEmpty());
    rows_->setVisible(!shownPropositions_.isEmpty());
    // Counts inserted rows, not ledger entries. A ledger of P, null, Q puts P at 0 and Q at 1,
    // with the note still behind them.
    int position = 0;
    for (const node_editing::PropositionPtr &proposition : shownPropositions_) {
        if (!proposition)
            continue;
        auto *row = new QWidget(rows_);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        QFont font;
        font.setPixelSize(13);
        line->addWidget(new solution_flow::PropositionContentRenderer(
                            *proposition,
                            {.style = {.font = font, .color = std::nullopt},
                             .maxLines = 1000,
                             .prefix = QStringLiteral("• "),
                             .emptyText = QStringLiteral("（空命题）")},
                            row),
                        1);
        ui::IconButton *edit =
            detail::partIconButton(ui::IconKind::edit, false, QStringLiteral("编辑命题"), row);
        // The proposition is captured by shared pointer, so the button keeps its own alive, while
        // the callback is read from inputs_ at the click.
        connect(edit, &QAbstractButton::clicked, this, [this, proposition] {
            if (inputs_.onEditProposition)
                inputs_.onEditProposition(proposition);
        });
        line->addWidget(edit, 0, Qt::AlignTop);
        editButtons_.push_back(edit);
        rowsColumn->insertWidget(position++, row);
    }
}

// Asks the owner for a toolbar slot for the fields of the current kind only and moves a new slot
// into the field's holder. The callback may return the same widget again, which costs nothing, or
// null, which leaves the field without a toolbar.
void SolutionSegmentEditor::refreshToolbarSlots() {
    if (!inputs_.buildToolbarSlot)
        return;
    for (Field field : allFields) {
        const std::size_t index = std::size_t(field);
        const bool shown = (field == Field::narrative) == isNarrative();
        if (!shown)
            continue;
        QWidget *slot = inputs_.buildToolbarSlot(ownerKey(field));
        if (slot == fields_->toolbarSlots[index])
            continue;
        // The previous slot came from the owner, so it is hidden here, not deleted.
        if (fields_->toolbarSlots[index])
            fields_->toolbarSlots[index]->hide();
        fields_->toolbarSlots[index] = slot;
        if (slot) {
            fields_->slotHolders[index]->layout()->addWidget(slot);
            slot->show();
        }
    }
}

// Registers the narrative field for both kinds, and the derivation and output fields for a segment
// that is not narrative, which makes one key or three. Without a callback nothing is recorded, so
// there is nothing to unregister later.
void SolutionSegmentEditor::registerRegions() {
    if (!inputs_.registerEditorRegion)
        return;
    QList<Field> shown{Field::narrative};
    if (!isNarrative())
        shown += {Field::derivation, Field::output};
    for (Field field : shown) {
        const QString key = ownerKey(field);
        inputs_.registerEditorRegion(key, fields_->anchors.value(fieldKey(field)));
        fields_->registeredKeys.push_back(key);
    }
}

void SolutionSegmentEditor::unregisterRegions() {
    if (!fields_)
        return;
    // The list is emptied before the callbacks run, so a second call finds no keys and cannot
    // unregister one twice.
    const QStringList keys = std::exchange(fields_->registeredKeys, {});
    if (!inputs_.unregisterEditorRegion)
        return;
    for (const QString &key : keys)
        inputs_.unregisterEditorRegion(key);
}

// Reports all three texts at once, including those of hidden sections, so a segment that changes
// its kind keeps what was written for the other. Fields not named in the copy, such as the claims,
// come from inputs_.segment.
void SolutionSegmentEditor::notifyUpdate() {
    std::array<QString, 3> texts;
    std::int64_t todoCount = 0;
    for (Field field : allFields) {
        const std::size_t index = std::size_t(field);
        const delta::Delta &document = fields_->controllers[index]->document();
        todoCount += rich_content::countUnresolvedTodosInDelta(document);
        // An unreadable text goes back exactly as it was stored, until an edit in its own field
        // has cleared it.
        texts[index] = fields_->keptStored[index] ? *fields_->keptStored[index]
                                                  : QString::fromStdString(document.toJsonText());
    }
    const SegmentPtr next =
        inputs_.segment->copyWith({.derivationDelta = texts[std::size_t(Field::derivation)],
                                   .outputDelta = texts[std::size_t(Field::output)],
                                   .narrativeDelta = texts[std::size_t(Field::narrative)],
                                   .todoCount = todoCount});
    if (inputs_.onChanged)
        inputs_.onChanged(next);
}

void SolutionSegmentEditor::handleTodoSlashCommand(Field field) {
    rich_text::Controller *controller = fields_->controllers[std::size_t(field)].get();
    // The trigger is taken before the visibility test, so a hidden editor uses it up without
    // opening a dialog later.
    if (!rich_content::takeTodoTrigger(*controller))
        return;
    if (!isVisible())
        return;
    // The editor, not this widget, is the context, which ties the dialog's completion to the field
    // that asked for it.
    QWidget *context = fields_->editors[std::size_t(field)];
    QCoro::connect(rich_content::showTodoInputDialog(context, controller), context, [] {});
}

// Only observes: the event goes on to the text edit through the base class result.
bool SolutionSegmentEditor::eventFilter(QObject *watched, QEvent *event) {
    if (fields_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        for (Field field : allFields) {
            rich_text::Editor *editor = fields_->editors[std::size_t(field)];
            if (editor && watched == editor->textEdit())
                reportFocusChange(field, event->type() == QEvent::FocusIn);
        }
    return QWidget::eventFilter(watched, event);
}

// Reports both gain and loss of focus, but activation only on gain, so losing the focus does not
// by itself tell the owner that the active field has ended.
void SolutionSegmentEditor::reportFocusChange(Field field, bool hasFocus) {
    const QString key = ownerKey(field);
    if (inputs_.onEditorFocusChanged)
        inputs_.onEditorFocusChanged(key, hasFocus);
    if (!hasFocus || !inputs_.onEditorActivated)
        return;
    // Left absent when the segment has no propositions, so the owner can tell that case from a
    // list.
    std::optional<ToolbarPropositions> propositions;
    if (!inputs_.segmentPropositions.isEmpty())
        propositions = toolbarPropositionsOf(inputs_.segmentPropositions);
    // The controller is lent, not given: it belongs to fields_ and is gone after the next change
    // of segment.
    inputs_.onEditorActivated(fields_->controllers[std::size_t(field)].get(), key,
                              fieldLabel(field), std::move(propositions));
}

// Finds the section a pending request names, then scrolls to it and focuses its editor after the
// next frame. Called from both refresh and showEvent, so a request that comes before the editor is
// visible is tried again.
void SolutionSegmentEditor::handleFocusRequest() {
    if (!inputs_.pendingFocusField)
        return;
    const QString field = *inputs_.pendingFocusField;
    const bool narrative = isNarrative();
    // resolveFocusTarget: the section's anchor, and the editor to focus when it has one.
    ui::FocusHighlightFrame *target = nullptr;
    QWidget *focus = nullptr;
    // The narrative and the propositions resolve for either kind; the other names resolve only
    // when the segment is not narrative. Propositions and claims have no editor of their own, so
    // they are scrolled to without taking the focus.
    if (field == QStringLiteral("narrative")) {
        target = fields_->anchors.value(field);
        focus = fields_->editors[std::size_t(Field::narrative)]->textEdit();
    } else if (field == QStringLiteral("propositions")) {
        target = fields_->anchors.value(field);
    } else if (!narrative && field == QStringLiteral("matchClaims")) {
        target = fields_->anchors.value(field);
    } else if (!narrative &&
               (field == QStringLiteral("derivation") || field == QStringLiteral("output"))) {
        target = fields_->anchors.value(field);
        const Field which =
            field == QStringLiteral("derivation") ? Field::derivation : Field::output;
        focus = fields_->editors[std::size_t(which)]->textEdit();
    }
    // An unknown name, or one of the other kind, leaves the request pending and unrecorded, so a
    // later refresh can still resolve it.
    if (!target)
        return;
    // Identifies a request by segment and field. The owner's request stays pending until it is
    // consumed, and a refresh in between would otherwise schedule the same scroll again.
    const QString request =
        fields_->segmentId.toString(QUuid::WithoutBraces) + QLatin1Char(':') + field;
    if (lastFocusRequest_ == request)
        return;
    lastFocusRequest_ = request;
    // Waits a frame so that the sections have their final positions. A change of segment can
    // delete the target or the editor before then, hence the guarded pointers.
    ui::afterFrame(this,
                   [this, target = QPointer<QWidget>(target), focus = QPointer<QWidget>(focus)] {
                       // Built before it shows: the request waits for the show.
                       if (!isVisible()) {
                           // Forgetting the request lets the call from showEvent pass the repeat
                           // check above. If the show comes before this callback instead, that
                           // call is stopped as a repeat and this callback does the work.
                           lastFocusRequest_.reset();
                           return;
                       }
                       // A section not on screen neither scrolls nor takes the focus; the request
                       // still ends.
                       if (target && target->isVisible())
                           ui::scrollIntoView(ui::enclosingScrollArea(target), target, 220,
                                              QEasingCurve::OutCubic, 0.08);
                       if (focus && focus->isVisible())
                           focus->setFocus(Qt::OtherFocusReason);
                       // Consumed even when the target has gone or is hidden, so that the request
                       // does not stay pending.
                       if (inputs_.consumePendingFieldFocus)
                           inputs_.consumePendingFieldFocus();
                   });
}

void SolutionSegmentEditor::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    handleFocusRequest();
}

void SolutionSegmentEditor::claimsChanged(const MatchClaimList &claims) {
    const SegmentPtr next = inputs_.segment->copyWith(
        {.currentConditionsDelta =
             node_editing::composeConditionsDeltaFromClaims(claims, inputs_.stepPropositions),
         .matchClaims = claims});
    if (inputs_.onChanged)
        inputs_.onChanged(next);
}

}  // namespace flow_editor
