/*
 * Shows the ledger's propositions as a column of tiles and turns what the user does there into
 * edits of the flow. Values enter through the constructor or setInputs; refresh then sets hints
 * and visibility, and rebuildList makes row descriptions that LedgerTileList compares with the
 * tiles it already has. Going out, a node_editing function computes an edit from the lists in
 * inputs_, and the host's callbacks receive it, ledger before segments. An edit leaves inputs_
 * alone, so it shows only once the host mounts new values. A callback may destroy the editor, so
 * methods that go on afterwards check a QPointer first.
 */
#include "features/flow_editor/ledger/proposition_ledger_editor.h"

#include "features/flow_editor/ledger/draft_suggestions_panel.h"
#include "features/flow_editor/ledger/ledger_view_parts.h"
#include "features/flow_editor/ledger/proposition_tile.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/near_view_list.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/scroll_into_view.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/clipboard_paste.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace flow_editor {

namespace {

// The one focus field this panel answers to, both for its highlight and for scrolling itself into
// view.
const QString focusField = QStringLiteral("propositions");

QString ledgerHelpText() {
    return QStringLiteral(
        "命题账本集中管理当前逻辑脉络中的所有命题。\n\n"
        "1. 在下方输入框中创建命题，或使用\"建议命题\"从结论自动提取。\n"
        "2. 点亮命题右侧的\"引入\"按钮，将其关联到当前环节。\n"
        "3. 点击命题右侧的编辑按钮可修改命题内容（桌面端也可双击命题快捷编辑）。\n"
        "4. 关联后，即可在右侧编辑器中通过工具栏将命题作为变量插入到文本中。\n\n"
        "命题内容也可从题干命题解析区或当前环节区直接发起编辑，修改结果会统一写回账本。");
}

ui::ToneLabel *smallLabel(const QString &text, QWidget *parent, bool italic = false) {
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted, parent);
    QFont font = label->font();
    font.setPixelSize(10);
    font.setItalic(italic);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

}  // namespace

namespace detail {

// What one row shows: the tile of a row is made only while the row is in or near view, and a
// tile is kept while its row stays the same.
struct LedgerRow {
    // Compared by address in shownBy. A tile shares ownership of its proposition, so the address
    // cannot pass to another one while the tile lives.
    node_editing::PropositionPtr proposition;
    // The position in the ledger, which the tile hands back when it is dragged.
    int index = 0;
    bool linked = false;
    // Set only on linked rows that the selected segment cannot let go of; it becomes the tip of
    // the chip.
    std::optional<QString> disabledReason;
    // False while no segment is selected; the tile then shows how many segments link the
    // proposition, not a chip.
    bool hasToggle = false;

    // The index counts as part of the look, since a tile reports it on a drop. When entry 1 of
    // four is removed, entries 2 and 3 become 1 and 2, so their tiles are made again though the
    // wording is the same.
    bool shownBy(const _PropositionTile &tile) const {
        return &tile.proposition() == proposition.get() && tile.index() == index &&
               tile.isLinked() == linked && tile.disabledReason() == disabledReason &&
               tile.hasToggle() == hasToggle;
    }
};

// The rows in ledger order at their full height, 6 apart, with a line where a dragged row would
// land: a near-view list whose rows are made only in view, one view's height above and below
// it and the first view's height of the list, so that a long ledger costs what is seen and a
// pane scrolled to the ledger finds its first rows. A row is as tall at any width: a change of
// width moves the made rows without making or measuring any again. A row dragged or holding the
// focus stays made when scrolled away.
class LedgerTileList final : public ui::NearViewList {
public:
    using MakeTile = std::function<_PropositionTile *(const LedgerRow &row)>;
    static constexpr int spacing = 6;

    LedgerTileList(MakeTile make, QWidget *parent)
        : ui::NearViewList(
              {.spacing = spacing, .heights = RowHeights::fixed, .head = Head::alwaysMade}, parent)
        , make_(std::move(make)) {
        // Fixed vertically, so the list takes the height of its whole column and leaves the
        // scrolling to the pane around it.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The cast holds because makeRow returns only what make_ builds, and that is a
    // _PropositionTile.
    QList<_PropositionTile *> tiles() const {
        QList<_PropositionTile *> made;
        for (QWidget *row : madeRows())
            made.append(static_cast<_PropositionTile *>(row));
        return made;
    }

    // The rows to show, in order: tiles whose row stands as it was are kept with the heights
    // they were measured at (a link toggled makes that row again, not the others); the others
    // go.
    void setRows(QList<LedgerRow> rows) {
        // The old tiles by proposition. They are gathered before rows_ changes, while tileAt still
        // speaks of the old indexes.
        QHash<const protocol::SolutionProposition *, size_t> made;
        for (size_t index = 0; index < rowCount(); ++index)
            if (const auto *tile = tileAt(index))
                made.insert(&tile->proposition(), index);
        // Pairs of a new row and the old row whose tile it takes over.
        std::vector<KeptRow> kept;
        for (qsizetype index = 0; index < rows.size(); ++index) {
            const LedgerRow &row = rows[index];
            const auto found = made.constFind(row.proposition.get());
            if (found != made.cend() && row.shownBy(*tileAt(*found))) {
                kept.push_back({.index = size_t(index), .from = *found});
                // A tile can serve one row only: if the same proposition stood in the ledger
                // twice, the second row would get a tile of its own.
                made.erase(found);
            }
        }
        // Replaced before resetRows, because makeRow and estimatedHeight look rows up here by
        // their new index.
        rows_ = std::move(rows);
        // Painted again only where rows change, unless a drop line is to go.
        if (dropGap_ >= 0) {
            dropGap_ = -1;
            update();
        }
        resetRows(size_t(rows_.size()), kept);
    }

    // The gap a row dropped at the point lands in: how many rows have their middle above it.
    int gapAt(QPoint globalPosition) const {
        // The result runs from 0 to the row count. With three rows 36 high and 6 apart, the
        // middles lie at 17, 59 and 101; a point at y = 70 has two of them above it and gives gap
        // 2, between the second and the third row.
        const int y = mapFromGlobal(globalPosition).y();
        int gap = 0;
        for (size_t index = 0; index < rowCount(); ++index)
            if (rowRect(index).center().y() < y)
                ++gap;
        return gap;
    }

    // A gap of -1 takes the line away.
    void showGap(int gap) {
        dropGap_ = gap;
        update();
    }

    // The width is the widest minimum among the rows shown so far, so rows not yet made do not
    // count.
    QSize sizeHint() const override { return {minimumWidth_, columnHeight()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    QWidget *makeRow(size_t index) override { return make_(rows_[qsizetype(index)]); }

    // Only ever grows: a wide row that scrolls away, or leaves the ledger, does not narrow the
    // list again.
    void rowShown(QWidget *row) override {
        minimumWidth_ = std::max(minimumWidth_, row->minimumSizeHint().width());
    }

    // The width is ignored because the wording is laid out on a single line.
    int estimatedHeight(size_t index, int) const override {
        return heightOf(*rows_[qsizetype(index)].proposition);
    }

    // A dragged tile must outlive its scrolling away: it receives the mouse events of its own
    // grip, and without it the release, and so the drop, would be lost.
    bool keepsFarRow(const QWidget *row) const override {
        return static_cast<const _PropositionTile *>(row)->isDragging() ||
               ui::NearViewList::keepsFarRow(row);
    }

    void paintEvent(QPaintEvent *) override {
        if (dropGap_ < 0 || rowCount() == 0)
            return;
        // The line runs in the middle of the space between two rows. With the second row's top at
        // 42, gap 1 gives y = 39 and fills 38 and 39, with two free pixels on either side. A gap
        // equal to the row count has no row below it and is measured from the last row's bottom.
        const int y = dropGap_ < int(rowCount()) ? rowRect(size_t(dropGap_)).top() - 3
                                                 : rowRect(rowCount() - 1).bottom() + 3;
        QPainter painter(this);
        painter.fillRect(QRect(0, y - 1, width(), 2), ui::themeOf(this).primary);
    }

    void changeEvent(QEvent *event) override {
        // Heights found for one font do not hold for another.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            heights_.clear();
        // Passed on after the clearing, so that heights the base asks for in answer are measured
        // with the new font.
        ui::NearViewList::changeEvent(event);
    }

private:
    // Null while the row has no tile, which setRows relies on to tell made rows from the others.
    _PropositionTile *tileAt(size_t index) const {
        return static_cast<_PropositionTile *>(madeRow(index));
    }

    // A row's height by its wording: rows alike measure once.
    int heightOf(const protocol::SolutionProposition &proposition) const {
        // The separator keeps the two parts apart: without it, "ab" with "c" and "a" with "bc"
        // would share one key.
        const QString key =
            proposition.contentDelta.value_or(QString()) + QChar(u'\u0001') + proposition.text;
        if (const auto found = heights_.constFind(key); found != heights_.cend())
            return *found;
        // The font is not part of the key, so the cache holds for the current font only and
        // changeEvent has to empty it.
        const int height = _PropositionTile::estimatedHeight(proposition, font());
        heights_.insert(key, height);
        return height;
    }

    MakeTile make_;
    // Holds no null proposition, as rebuildList leaves those out; heightOf and shownBy depend on
    // that.
    QList<LedgerRow> rows_;
    // Mutable because estimatedHeight is const and still fills it.
    mutable QHash<QString, int> heights_;
    int minimumWidth_ = 0;
    // The gap under a dragged row, or -1 while no line is drawn.
    int dropGap_ = -1;
};

}  // namespace detail

// usage_ is read from inputs_ and not from the parameter, which has been moved from by then. This
// works because inputs_ is declared before usage_ in the class; keep that order.
PropositionLedgerEditor::PropositionLedgerEditor(PropositionLedgerEditorInputs inputs,
                                                 QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs))
    , usage_(node_editing::detail::_SegmentPropUsage::fromSegment(inputs_.selectedSegment.get()))
    , input_(rich_content::createClipboardAwareController(delta::Delta::emptyDocument(),
                                                          rich_text::TextSelection::collapsed(0))) {
    // Found by this name when the page scrolls the panel into view.
    setObjectName(QStringLiteral("proposition-ledger-editor"));
    // The order matters: refresh writes to the widgets build makes, and the focus request comes
    // once the panel has its content.
    build();
    refresh(true, true);
    runFocusRequest();
}

// Child widgets are deleted by QWidget's destructor, which runs after the members are gone. Left
// to it, the field would outlive input_, of which it was given a bare pointer.
PropositionLedgerEditor::~PropositionLedgerEditor() {
    // The field lets go of the controller before it goes.
    delete field_;
    field_ = nullptr;
    input_->dispose();
}

// Runs once. The parts that depend on the inputs are all made here and later shown, hidden or
// reworded by refresh; only the tiles and the suggestion panel come and go. framedColumn comes
// first because it sets frame_, whose content is the parent of what follows.
void PropositionLedgerEditor::build() {
    QVBoxLayout *column = framedColumn(this, frame_);

    auto *header = new QHBoxLayout();
    header->setSpacing(6);
    auto *title =
        new ui::ToneLabel(QStringLiteral("命题账本"), ui::LabelTone::foreground, frame_->content());
    QFont bold = title->font();
    bold.setPixelSize(14);
    bold.setBold(true);
    title->setFont(bold);
    header->addWidget(title);
    header->addWidget(
        new app::QuestionHelpButton(QStringLiteral("如何使用命题账本？"), ledgerHelpText(), 16));
    header->addStretch();
    suggest_ = new detail::LedgerGlyphButton(ui::IconKind::sparkle, 26, frame_->content());
    suggestTooltip_ = new ui::Tooltip(suggest_, QString());
    connect(suggest_, &QAbstractButton::clicked, this, [this] { openDraftSuggestions(); });
    header->addWidget(suggest_);
    column->addLayout(header);

    hint_ = smallLabel(QString(), frame_->content());
    column->addWidget(hint_);
    conclusionHint_ =
        smallLabel(QStringLiteral("请先在环节中填写\"本步结论\"后，才能使用建议命题功能。"),
                   frame_->content(), true);
    column->addWidget(conclusionHint_);

    // Keeps the place between the hints and the ledger, empty until rebuildSuggestions puts a
    // panel in it.
    panelSlot_ = new QVBoxLayout();
    panelSlot_->setContentsMargins(0, 0, 0, 4);
    column->addLayout(panelSlot_);

    emptyLedger_ = new ui::ToneLabel(QStringLiteral("尚无命题。在下方输入并创建第一条命题。"),
                                     ui::LabelTone::muted, frame_->content());
    emptyLedger_->setAlignment(Qt::AlignCenter);
    emptyLedger_->setContentsMargins(0, 12, 0, 12);
    column->addWidget(emptyLedger_);
    // The list gets a maker instead of tiles, since it decides itself which rows need one and
    // when.
    list_ = new detail::LedgerTileList(
        [this](const detail::LedgerRow &row) { return makeTile(row); }, frame_->content());
    column->addWidget(list_);

    stemNote_ =
        smallLabel(QStringLiteral("题干命题解析的创建入口已移动到上方专用详情区；这里仍可继续"
                                  "管理账本排序、删除和跨环节引入。"),
                   frame_->content());
    column->addWidget(stemNote_);

    creation_ = new QWidget(frame_->content());
    auto *creation = new QVBoxLayout(creation_);
    creation->setContentsMargins(0, 4, 0, 0);
    creation->setSpacing(6);
    auto *caption =
        new ui::ToneLabel(QStringLiteral("摘录并创建新命题"), ui::LabelTone::foreground, creation_);
    QFont captionFont = caption->font();
    captionFont.setPixelSize(12);
    captionFont.setBold(true);
    caption->setFont(captionFont);
    creation->addWidget(caption);
    field_ = new SolutionFlowDeltaEditor(
        input_.get(), {.placeholder = QStringLiteral("输入命题文本，可插入公式"),
                       .height = 88,
                       .autoFocus = false,
                       .growWithContent = false,
                       .embedBuilders = {std::make_shared<formulas::MathEmbedBuilder>()}});
    // The field was made without a parent; adding it to this layout gives it to creation_.
    creation->addWidget(field_);
    auto *footer = new QHBoxLayout();
    footer->addWidget(smallLabel(QStringLiteral("输入内容后点击右侧按钮创建"), creation_), 1);
    create_ = new ui::IconButton(ui::IconKind::plus, ui::ButtonVariant::outline, creation_);
    create_->setButtonSize(ui::ButtonSize::small);
    connect(create_, &QAbstractButton::clicked, this, [this] { createProposition(); });
    footer->addWidget(create_);
    creation->addLayout(footer);
    column->addWidget(creation_);
}

void PropositionLedgerEditor::setInputs(PropositionLedgerEditorInputs inputs) {
    // Compared before the move below overwrites inputs_. Callbacks cannot be compared and need not
    // be: the tiles' handlers read them from inputs_ when they run, so kept tiles reach the new
    // ones.
    const bool ledgerChanged = inputs.ledger != inputs_.ledger ||
                               inputs.segments != inputs_.segments ||
                               inputs.selectedSegment != inputs_.selectedSegment ||
                               inputs.isStemSegment != inputs_.isStemSegment;
    const bool selectionChanged = inputs.selectedSegment != inputs_.selectedSegment;
    const bool focusChanged = inputs.pendingFocusField != inputs_.pendingFocusField;
    inputs_ = std::move(inputs);
    // Derived from the selected segment, so renewed only with it, and before refresh, because
    // rebuildList takes the disabled reasons from usage_.
    if (selectionChanged)
        usage_ =
            node_editing::detail::_SegmentPropUsage::fromSegment(inputs_.selectedSegment.get());
    // An open suggestion panel stays as it is when new values arrive.
    refresh(ledgerChanged, false);
    if (focusChanged)
        runFocusRequest();
}

// Suggestions are cut from the segment's conclusion, so a segment without one, or with an empty
// one, offers none; nor does the stem.
bool PropositionLedgerEditor::canSuggest() const {
    const auto &segment = inputs_.selectedSegment;
    return !inputs_.isStemSegment && segment && segment->outputDelta &&
           !segment->outputDelta->isEmpty();
}

// Hints, visibility and highlight are set on each call. The flags guard the costlier parts, the
// panel and the rows.
void PropositionLedgerEditor::refresh(bool ledgerChanged, bool suggestionsChanged) {
    const bool selected = inputs_.selectedSegment != nullptr;
    const bool suggest = canSuggest();
    suggest_->setEnabled(suggest);
    suggest_->setEmphasised(suggest);
    suggestTooltip_->setText(suggest ? QStringLiteral("从本步结论建议命题") : QString());

    // The order decides which hint wins. The stem comes before the others because a selected stem
    // would otherwise get the general hint, and the summary comes before the missing segment
    // because it can explain why no segment is there.
    if (inputs_.isStemSegment)
        hint_->setText(QStringLiteral(
            "题干命题请在上方专用区域创建；下方账本仍可用于排序、删除和跨环节引入。"));
    else if (inputs_.selectedSummaryStepKey)
        hint_->setText(
            QStringLiteral("当前选中了结论汇总。若需管理命题引入，请先选中该步骤中的具体环节。"));
    else if (!selected)
        hint_->setText(QStringLiteral("请先在左侧画布中选中一个环节。"));
    else
        hint_->setText(
            QStringLiteral("点亮命题右侧的\"引入\"按钮，将其纳入当前环节后，即可在右侧编辑器"
                           "中插入该命题。"));
    // With a segment selected that is not the stem, canSuggest can fail only for want of a
    // conclusion, which is what this hint says.
    conclusionHint_->setVisible(selected && !inputs_.isStemSegment && !suggest);
    stemNote_->setVisible(inputs_.isStemSegment);
    creation_->setVisible(!inputs_.isStemSegment && selected);

    frame_->setHighlighted(inputs_.activeFocusField == focusField);
    if (suggestionsChanged)
        rebuildSuggestions();
    if (ledgerChanged)
        rebuildList();
}

void PropositionLedgerEditor::rebuildSuggestions() {
    // The panel is replaced, not updated. It is often replaced from its own callback, such as
    // confirmDraft, so it must not be deleted while its code still runs; deleteLater waits for the
    // event loop, and hide takes it out of sight until then.
    if (panel_) {
        panelSlot_->removeWidget(panel_);
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
    // No value means closed; an empty list still opens a panel.
    if (!draftCandidates_)
        return;
    panel_ = new detail::_DraftSuggestionsPanel(
        *draftCandidates_, acceptedDrafts_, [this](const QString &text) { confirmDraft(text); },
        [this] { confirmAllDrafts(); }, [this] { closeDraftSuggestions(); }, frame_->content());
    panelSlot_->addWidget(panel_);
}

void PropositionLedgerEditor::rebuildList() {
    const auto &ledger = inputs_.ledger;
    emptyLedger_->setVisible(ledger.isEmpty());
    list_->setVisible(!ledger.isEmpty());
    const auto &selected = inputs_.selectedSegment;
    QList<detail::LedgerRow> rows;
    rows.reserve(ledger.size());
    for (int i = 0; i < ledger.size(); ++i) {
        const node_editing::PropositionPtr &proposition = ledger[i];
        // No row for a null entry, so the list can use each row's proposition unchecked.
        if (!proposition)
            continue;
        // False for every row while nothing is selected.
        const bool linked = selected && proposition->linkedSegmentIds.contains(selected->id);
        // The reason is looked up for linked rows only; an unlinked row carries none, and its chip
        // can be clicked.
        rows.append(
            {.proposition = proposition,
             .index = i,
             .linked = linked,
             .disabledReason = linked ? usage_.disabledReason(proposition->id) : std::nullopt,
             .hasToggle = selected != nullptr});
    }
    list_->setRows(std::move(rows));
}

detail::_PropositionTile *PropositionLedgerEditor::makeTile(const detail::LedgerRow &row) {
    // A copy, because `row` belongs to the list and setRows may replace it while the tile's
    // handlers still need the proposition.
    const node_editing::PropositionPtr proposition = row.proposition;
    std::function<void()> toggle;
    // An empty toggle is what tells the tile to show the link count in place of the chip.
    if (row.hasToggle)
        toggle = [this, proposition] { toggleSegmentLink(proposition); };
    const detail::TileDragEvents drag{
        .moved = [this](int, QPoint at) { list_->showGap(list_->gapAt(at)); },
        .dropped =
            [this](int index, QPoint at) {
                // Read from the rows as they stand, before reorder can bring in new ones.
                const int gap = list_->gapAt(at);
                // Cleared before reorder, whose callback may rebuild the list or destroy the
                // editor.
                list_->showGap(-1);
                reorder(index, gap);
            },
    };
    // The two tasks are started and not waited for. Their continuations are empty because
    // deleteProposition hands out its edit itself and the host writes an edited proposition into
    // its own flow.
    return new detail::_PropositionTile(
        proposition, row.index, row.linked, row.disabledReason, std::move(toggle),
        [this, proposition] { QCoro::connect(deleteProposition(proposition), this, [] {}); },
        [this, proposition] {
            if (inputs_.onEditProposition)
                QCoro::connect(inputs_.onEditProposition(proposition), this, [] {});
        },
        drag, list_);
}

QList<QWidget *> PropositionLedgerEditor::tiles() const {
    QList<QWidget *> rows;
    for (detail::_PropositionTile *tile : list_->tiles())
        rows.append(tile);
    return rows;
}

// Defined here and not in the header, because turning the panel into a QWidget pointer needs its
// full type.
QWidget *PropositionLedgerEditor::suggestionsPanel() const {
    return panel_;
}

void PropositionLedgerEditor::emitEdit(const node_editing::LedgerEdit &edit) {
    const auto onLedger = inputs_.onLedgerChanged;
    const auto onSegments = inputs_.onSegmentsChanged;
    // A list missing from the edit means that part did not change, and its callback is not called.
    // After this call only locals and `edit` are used, so the editor may be gone by then.
    if (edit.ledger && onLedger)
        onLedger(*edit.ledger);
    if (edit.segments && onSegments)
        onSegments(*edit.segments);
}

// Does not go through emitEdit, because the input is cleared between the two callbacks.
void PropositionLedgerEditor::createProposition() {
    const node_editing::LedgerEdit edit = node_editing::createPropositionEdit(
        inputs_.ledger, inputs_.segments, inputs_.selectedSegment, input_->document());
    // An empty edit leaves what was typed in place.
    if (edit.isEmpty())
        return;
    const QPointer<PropositionLedgerEditor> self = this;
    if (edit.ledger && inputs_.onLedgerChanged) {
        const auto onLedger = inputs_.onLedgerChanged;
        onLedger(*edit.ledger);
    }
    // Skipped if the host destroyed the editor while taking the ledger, as input_ went with it.
    if (self) {
        input_->setDocument(delta::Delta::emptyDocument(), rich_text::TextSelection::collapsed(0));
        input_->notifyListeners();
    }
    if (edit.segments) {
        // Read after the ledger went out, so it belongs to whatever inputs the host has mounted
        // since; a destroyed editor sends no segments. The segments themselves were computed
        // before the first callback.
        const auto onSegments = self ? inputs_.onSegmentsChanged : nullptr;
        if (onSegments)
            onSegments(*edit.segments);
    }
}

void PropositionLedgerEditor::toggleSegmentLink(const node_editing::PropositionPtr &proposition) {
    if (!proposition)
        return;
    emitEdit(node_editing::toggleSegmentLinkEdit(inputs_.ledger, inputs_.segments,
                                                 inputs_.selectedSegment, usage_, *proposition));
}

// The proposition is taken by value: a reference could dangle while the coroutine waits for the
// dialog, whereas the copy keeps the object alive to the end.
QCoro::Task<> PropositionLedgerEditor::deleteProposition(node_editing::PropositionPtr proposition) {
    if (!proposition)
        co_return;
    const node_editing::PropositionLedger ledger = inputs_.ledger;
    const node_editing::SegmentList segments = inputs_.segments;
    const QPointer<PropositionLedgerEditor> self = this;
    const app::DialogBuilder builder = [](QWidget *window) -> ui::Overlay * {
        QLabel *body = ui::plainLabel(
            QStringLiteral("删除后，该命题会从账本中移除，正文中引用的该命题也会同步失效。"));
        body->setWordWrap(true);
        auto *dialog = new ui::Dialog(window, QStringLiteral("确认删除命题"), body);
        dialog->setObjectName(QStringLiteral("PropositionDeleteDialog"));
        dialog->addAction(QStringLiteral("取消"), ui::ButtonVariant::outline, false);
        dialog->addAction(QStringLiteral("删除"), ui::ButtonVariant::destructive, true);
        return dialog;
    };
    const QVariant answer = co_await app::showAppDialog(this, builder);
    // Only an explicit true deletes. A cancelled dialog, or one closed without a boolean answer,
    // changes nothing, and neither does an answer that comes after the editor is gone.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    emitEdit(node_editing::deletePropositionEdit(ledger, segments, proposition->id));
}

// `from` is the dragged tile's index and `to` a gap counted with that row still in its old place:
// dropping row 0 of four between rows 2 and 3 passes 0 and 3. Pressing and releasing the grip
// without a move comes here too.
void PropositionLedgerEditor::reorder(int from, int to) {
    const node_editing::PropositionLedger moved =
        node_editing::reorderLedger(inputs_.ledger, from, to);
    node_editing::LedgerEdit edit;
    // Only the ledger is set, so emitEdit leaves the segments alone.
    edit.ledger = moved;
    emitEdit(edit);
}

void PropositionLedgerEditor::openDraftSuggestions() {
    // Taken once on opening; the list is not cut again when the conclusion or the ledger changes.
    draftCandidates_ =
        node_editing::draftSuggestionCandidates(inputs_.selectedSegment.get(), inputs_.ledger);
    acceptedDrafts_ = {};
    // Remembered so that a later confirmation can still refer to the segment the texts came from
    // after the selection has moved.
    draftTargetSegment_ = inputs_.selectedSegment;
    rebuildSuggestions();
}

// Dropping the candidates is what makes rebuildSuggestions remove the panel without putting up
// another.
void PropositionLedgerEditor::closeDraftSuggestions() {
    draftCandidates_.reset();
    acceptedDrafts_ = {};
    draftTargetSegment_.reset();
    rebuildSuggestions();
}

void PropositionLedgerEditor::confirmDraft(const QString &text) {
    const node_editing::SegmentPtr target = node_editing::resolveDraftTargetSegment(
        draftTargetSegment_, inputs_.selectedSegment, inputs_.segments);
    const node_editing::LedgerEdit edit =
        node_editing::confirmDraftEdit(inputs_.ledger, inputs_.segments, target, text);
    const QPointer<PropositionLedgerEditor> self = this;
    if (edit.ledger && inputs_.onLedgerChanged) {
        // Copied before the call: the host may mount new inputs from inside it, which would
        // destroy the function while it runs.
        const auto onLedger = inputs_.onLedgerChanged;
        onLedger(*edit.ledger);
    }
    if (!self)
        return;
    // Marked and redrawn before the segments go out, since the editor may not survive that second
    // callback.
    acceptedDrafts_.insert(text);
    rebuildSuggestions();
    if (edit.segments && inputs_.onSegmentsChanged) {
        const auto onSegments = inputs_.onSegmentsChanged;
        onSegments(*edit.segments);
    }
}

void PropositionLedgerEditor::confirmAllDrafts() {
    QList<QString> pending;
    // With the panel closed there are no candidates and the method ends below. With candidates A,
    // B and C and B already accepted, A and C are pending.
    for (const QString &text : draftCandidates_.value_or(QList<QString>()))
        if (!acceptedDrafts_.contains(text))
            pending.append(text);
    if (pending.isEmpty())
        return;
    const node_editing::SegmentPtr target = node_editing::resolveDraftTargetSegment(
        draftTargetSegment_, inputs_.selectedSegment, inputs_.segments);
    // One edit for all pending texts. Confirming them one by one would compute each edit from
    // inputs_, which holds the earlier ones only if the host has already mounted them.
    const node_editing::LedgerEdit edit =
        node_editing::confirmAllDraftsEdit(inputs_.ledger, inputs_.segments, target, pending);
    const QPointer<PropositionLedgerEditor> self = this;
    if (edit.ledger && inputs_.onLedgerChanged) {
        const auto onLedger = inputs_.onLedgerChanged;
        onLedger(*edit.ledger);
    }
    if (!self)
        return;
    for (const QString &text : pending)
        acceptedDrafts_.insert(text);
    rebuildSuggestions();
    if (edit.segments && inputs_.onSegmentsChanged) {
        const auto onSegments = inputs_.onSegmentsChanged;
        onSegments(*edit.segments);
    }
}

void PropositionLedgerEditor::runFocusRequest() {
    // An empty optional differs from any string, so this also makes sure there is a value to read
    // below.
    if (inputs_.pendingFocusField != focusField)
        return;
    scrollForFocusRequest(this, lastFocusRequestKey_,
                          QStringLiteral("ledger:") + *inputs_.pendingFocusField, [this] {
                              // Looked up when the scroll reports back, not when it was asked for,
                              // so the host's current callback is the one told.
                              if (const auto onConsumed = inputs_.onFocusConsumed)
                                  onConsumed();
                          });
}

}  // namespace flow_editor
