#include "features/flow_editor/ledger/proposition_ledger_editor.h"

#include "features/flow_editor/ledger/draft_suggestions_panel.h"
#include "features/flow_editor/ledger/ledger_view_parts.h"
#include "features/flow_editor/ledger/proposition_tile.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/ui/after_frame.h"
#include "lib/ui/buttons.h"
#include "lib/ui/focus_highlight_frame.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/scroll_into_view.h"
#include "lib/ui/theme.h"
#include "lib/ui/visible_window.h"
#include "protocol/features/spectrum/development/development.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/clipboard_paste.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLayoutItem>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace flow_editor {

namespace {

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
    node_editing::PropositionPtr proposition;
    int index = 0;
    bool linked = false;
    std::optional<QString> disabledReason;
    bool hasToggle = false;

    bool shownBy(const _PropositionTile &tile) const {
        return &tile.proposition() == proposition.get() && tile.index() == index &&
               tile.isLinked() == linked && tile.disabledReason() == disabledReason &&
               tile.hasToggle() == hasToggle;
    }
};

// The rows in ledger order at their full height, 6 apart, with a line where a dragged row would
// land. The list is as tall as all its rows, but only the rows in view, one view's height above
// and below it, and the first view's height of the list are made: a long ledger costs what is
// seen, a scroll makes the rows it brings near and lets go of those it leaves far behind, and a
// change of width moves the made rows without making any again. The head is always made, so a
// pane scrolled to the ledger finds its first rows.
class LedgerTileList : public QWidget {
public:
    using MakeTile = std::function<_PropositionTile *(const LedgerRow &row)>;
    static constexpr int spacing = 6;

    LedgerTileList(MakeTile make, QWidget *parent)
        : QWidget(parent)
        , make_(std::move(make)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        watch_ = new ui::VisibleWindowWatch(this, [this] { placeRows(); });
    }
    // The watch goes first: the hiding that comes with the widget's end must not place rows
    // of a list whose members are gone.
    ~LedgerTileList() override { delete watch_; }

    QList<_PropositionTile *> tiles() const {
        QList<_PropositionTile *> made;
        for (const Slot &slot : slots_)
            if (slot.tile)
                made.append(slot.tile);
        return made;
    }

    // The rows to show, in order: tiles whose row stands as it was are kept (a link toggled
    // makes that row again, not the others); the others go.
    void setRows(QList<LedgerRow> rows) {
        // The made rows with the heights they were measured at.
        QHash<const protocol::SolutionProposition *, const Slot *> made;
        for (const Slot &slot : std::as_const(slots_))
            if (slot.tile)
                made.insert(&slot.tile->proposition(), &slot);
        std::vector<Slot> next;
        next.reserve(size_t(rows.size()));
        for (LedgerRow &row : rows) {
            Slot slot;
            if (const Slot *kept = made.value(row.proposition.get());
                kept && row.shownBy(*kept->tile)) {
                slot.tile = kept->tile;
                slot.height = kept->height;
                made.remove(row.proposition.get());
            } else {
                slot.height = heightOf(*row.proposition);
            }
            slot.row = std::move(row);
            next.push_back(std::move(slot));
        }
        for (const Slot *gone : std::as_const(made))
            release(gone->tile);
        slots_ = std::move(next);
        // Painted again only where rows change, unless a drop line is to go.
        if (dropGap_ >= 0) {
            dropGap_ = -1;
            update();
        }
        placeRows();
    }

    // The gap a row dropped at the point lands in: how many rows have their middle above it.
    int gapAt(QPoint globalPosition) const {
        const int y = mapFromGlobal(globalPosition).y();
        int gap = 0;
        for (const Slot &slot : slots_)
            if (rowRect(slot).center().y() < y)
                ++gap;
        return gap;
    }

    void showGap(int gap) {
        dropGap_ = gap;
        update();
    }

    QSize sizeHint() const override { return {minimumWidth_, totalHeight_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        if (dropGap_ < 0 || slots_.empty())
            return;
        const int y = dropGap_ < int(slots_.size()) ? rowRect(slots_[size_t(dropGap_)]).top() - 3
                                                    : rowRect(slots_.back()).bottom() + 3;
        QPainter painter(this);
        painter.fillRect(QRect(0, y - 1, width(), 2), ui::themeOf(this).primary);
    }

    bool event(QEvent *event) override {
        // A row made or shown asks to be placed. Its height was taken when it was made, shown
        // and polished; a row's wording does not change (a changed entry is a new row), so
        // only a change of font measures the made rows again: measuring lays every wording
        // out anew.
        if (event->type() == QEvent::LayoutRequest)
            placeRows();
        return QWidget::event(event);
    }

    void changeEvent(QEvent *event) override {
        // Heights found for one font do not hold for another.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            heights_.clear();
            for (Slot &slot : slots_)
                slot.height = heightOf(*slot.row.proposition);
            placeRows(true);
        }
        QWidget::changeEvent(event);
    }

private:
    struct Slot {
        LedgerRow row;
        int top = 0;
        int height = 0;
        _PropositionTile *tile = nullptr;
    };

    QRect rowRect(const Slot &slot) const { return {0, slot.top, width(), slot.height}; }

    // A row's height by its wording: rows alike measure once.
    int heightOf(const protocol::SolutionProposition &proposition) {
        const QString key =
            proposition.contentDelta.value_or(QString()) + QChar(u'\u0001') + proposition.text;
        if (const auto found = heights_.constFind(key); found != heights_.cend())
            return *found;
        const int height = _PropositionTile::estimatedHeight(proposition, font());
        heights_.insert(key, height);
        return height;
    }

    // Stacks the rows, makes the tiles of the rows near the seen part and lets go of the
    // others; a made row whose real height differs from the estimate stacks the rows again.
    void placeRows(bool remeasure = false) {
        if (placing_)
            return;
        placing_ = true;
        for (int pass = 0; pass < 2; ++pass) {
            stack();
            if (!makeNearRows(remeasure))
                break;
        }
        placing_ = false;
    }

    void stack() {
        int top = 0;
        for (Slot &slot : slots_) {
            slot.top = top;
            top += slot.height + spacing;
        }
        const int total = slots_.empty() ? 0 : top - spacing;
        if (total != totalHeight_) {
            totalHeight_ = total;
            updateGeometry();
        }
    }

    // True when a made row turned out taller or shorter than it was stacked. Rows made before
    // are measured again only when `remeasure` (the font changed).
    bool makeNearRows(bool remeasure) {
        const QRect band = ui::nearVisibleWindowOf(this);
        if (band.isEmpty())
            return false;
        // The band is three views high: the first view is kept made too.
        const int view = band.height() / 3;
        const auto near = [&](const Slot &slot) {
            const int bottom = slot.top + slot.height;
            return (bottom >= band.top() && slot.top <= band.bottom()) || slot.top <= view;
        };
        bool restack = false;
        for (Slot &slot : slots_) {
            if (!near(slot)) {
                if (slot.tile && !slot.tile->isDragging() && !holdsFocus(slot.tile)) {
                    release(slot.tile);
                    slot.tile = nullptr;
                }
                continue;
            }
            bool measure = remeasure;
            if (!slot.tile) {
                slot.tile = make_(slot.row);
                slot.tile->setGeometry(rowRect(slot));
                slot.tile->show();
                minimumWidth_ = std::max(minimumWidth_, slot.tile->minimumSizeHint().width());
                measure = true;
            }
            // A made row is as tall as a column layout would make it (its hint, raised to its
            // minimum), whatever was estimated.
            if (const int height =
                    measure ? QWidgetItem(slot.tile).sizeHint().height() : slot.height;
                height != slot.height) {
                slot.height = height;
                restack = true;
            }
            slot.tile->setGeometry(rowRect(slot));
        }
        return restack;
    }

    bool holdsFocus(const QWidget *tile) const {
        const QWidget *focus = QApplication::focusWidget();
        return focus && tile->isAncestorOf(focus);
    }

    static void release(_PropositionTile *tile) {
        tile->hide();
        // Later: the row may be the one whose button started this change.
        tile->deleteLater();
    }

    MakeTile make_;
    ui::VisibleWindowWatch *watch_ = nullptr;
    std::vector<Slot> slots_;
    QHash<QString, int> heights_;
    int totalHeight_ = 0;
    int minimumWidth_ = 0;
    int dropGap_ = -1;
    bool placing_ = false;
};

}  // namespace detail

PropositionLedgerEditor::PropositionLedgerEditor(PropositionLedgerEditorInputs inputs,
                                                 QWidget *parent)
    : QWidget(parent)
    , inputs_(std::move(inputs))
    , usage_(node_editing::detail::_SegmentPropUsage::fromSegment(inputs_.selectedSegment.get()))
    , input_(rich_content::createClipboardAwareController(delta::Delta::emptyDocument(),
                                                          rich_text::TextSelection::collapsed(0))) {
    // Found by this name when the page scrolls the panel into view.
    setObjectName(QStringLiteral("proposition-ledger-editor"));
    build();
    refresh(true, true);
    runFocusRequest();
}

PropositionLedgerEditor::~PropositionLedgerEditor() {
    // The field lets go of the controller before it goes.
    delete field_;
    field_ = nullptr;
    input_->dispose();
}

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

    panelSlot_ = new QVBoxLayout();
    panelSlot_->setContentsMargins(0, 0, 0, 4);
    column->addLayout(panelSlot_);

    emptyLedger_ = new ui::ToneLabel(QStringLiteral("尚无命题。在下方输入并创建第一条命题。"),
                                     ui::LabelTone::muted, frame_->content());
    emptyLedger_->setAlignment(Qt::AlignCenter);
    emptyLedger_->setContentsMargins(0, 12, 0, 12);
    column->addWidget(emptyLedger_);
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
    const bool ledgerChanged = inputs.ledger != inputs_.ledger ||
                               inputs.segments != inputs_.segments ||
                               inputs.selectedSegment != inputs_.selectedSegment ||
                               inputs.isStemSegment != inputs_.isStemSegment;
    const bool selectionChanged = inputs.selectedSegment != inputs_.selectedSegment;
    const bool focusChanged = inputs.pendingFocusField != inputs_.pendingFocusField;
    inputs_ = std::move(inputs);
    if (selectionChanged)
        usage_ =
            node_editing::detail::_SegmentPropUsage::fromSegment(inputs_.selectedSegment.get());
    refresh(ledgerChanged, false);
    if (focusChanged)
        runFocusRequest();
}

bool PropositionLedgerEditor::canSuggest() const {
    const auto &segment = inputs_.selectedSegment;
    return !inputs_.isStemSegment && segment && segment->outputDelta &&
           !segment->outputDelta->isEmpty();
}

void PropositionLedgerEditor::refresh(bool ledgerChanged, bool suggestionsChanged) {
    const bool selected = inputs_.selectedSegment != nullptr;
    const bool suggest = canSuggest();
    suggest_->setEnabled(suggest);
    suggest_->setEmphasised(suggest);
    suggestTooltip_->setText(suggest ? QStringLiteral("从本步结论建议命题") : QString());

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
    if (panel_) {
        panelSlot_->removeWidget(panel_);
        panel_->hide();
        panel_->deleteLater();
        panel_ = nullptr;
    }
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
        if (!proposition)
            continue;
        const bool linked = selected && proposition->linkedSegmentIds.contains(selected->id);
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
    const node_editing::PropositionPtr proposition = row.proposition;
    std::function<void()> toggle;
    if (row.hasToggle)
        toggle = [this, proposition] { toggleSegmentLink(proposition); };
    const detail::TileDragEvents drag{
        .moved = [this](int, QPoint at) { list_->showGap(list_->gapAt(at)); },
        .dropped =
            [this](int index, QPoint at) {
                const int gap = list_->gapAt(at);
                list_->showGap(-1);
                reorder(index, gap);
            },
    };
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

QWidget *PropositionLedgerEditor::suggestionsPanel() const {
    return panel_;
}

void PropositionLedgerEditor::emitEdit(const node_editing::LedgerEdit &edit) {
    const auto onLedger = inputs_.onLedgerChanged;
    const auto onSegments = inputs_.onSegmentsChanged;
    if (edit.ledger && onLedger)
        onLedger(*edit.ledger);
    if (edit.segments && onSegments)
        onSegments(*edit.segments);
}

void PropositionLedgerEditor::createProposition() {
    const node_editing::LedgerEdit edit = node_editing::createPropositionEdit(
        inputs_.ledger, inputs_.segments, inputs_.selectedSegment, input_->document());
    if (edit.isEmpty())
        return;
    const QPointer<PropositionLedgerEditor> self = this;
    if (edit.ledger && inputs_.onLedgerChanged) {
        const auto onLedger = inputs_.onLedgerChanged;
        onLedger(*edit.ledger);
    }
    if (self) {
        input_->setDocument(delta::Delta::emptyDocument(), rich_text::TextSelection::collapsed(0));
        input_->notifyListeners();
    }
    if (edit.segments) {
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
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    emitEdit(node_editing::deletePropositionEdit(ledger, segments, proposition->id));
}

void PropositionLedgerEditor::reorder(int from, int to) {
    const node_editing::PropositionLedger moved =
        node_editing::reorderLedger(inputs_.ledger, from, to);
    node_editing::LedgerEdit edit;
    edit.ledger = moved;
    emitEdit(edit);
}

void PropositionLedgerEditor::openDraftSuggestions() {
    draftCandidates_ =
        node_editing::draftSuggestionCandidates(inputs_.selectedSegment.get(), inputs_.ledger);
    acceptedDrafts_ = {};
    draftTargetSegment_ = inputs_.selectedSegment;
    rebuildSuggestions();
}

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
        const auto onLedger = inputs_.onLedgerChanged;
        onLedger(*edit.ledger);
    }
    if (!self)
        return;
    acceptedDrafts_.insert(text);
    rebuildSuggestions();
    if (edit.segments && inputs_.onSegmentsChanged) {
        const auto onSegments = inputs_.onSegmentsChanged;
        onSegments(*edit.segments);
    }
}

void PropositionLedgerEditor::confirmAllDrafts() {
    QList<QString> pending;
    for (const QString &text : draftCandidates_.value_or(QList<QString>()))
        if (!acceptedDrafts_.contains(text))
            pending.append(text);
    if (pending.isEmpty())
        return;
    const node_editing::SegmentPtr target = node_editing::resolveDraftTargetSegment(
        draftTargetSegment_, inputs_.selectedSegment, inputs_.segments);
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
    if (inputs_.pendingFocusField != focusField)
        return;
    scrollForFocusRequest(this, lastFocusRequestKey_,
                          QStringLiteral("ledger:") + *inputs_.pendingFocusField, [this] {
                              if (const auto onConsumed = inputs_.onFocusConsumed)
                                  onConsumed();
                          });
}

}  // namespace flow_editor
