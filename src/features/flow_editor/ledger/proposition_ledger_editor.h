#pragma once

// The flow's proposition ledger in one panel: creating a proposition linked to the selected
// segment, linking and unlinking, editing through the host, deleting with its citations
// cleaned, reordering by drag, and suggestions cut from the segment's conclusion. The editor
// keeps no copy of the flow: each change leaves as a whole new ledger, then a whole new segment
// list, and the host mounts the editor again with the new values (setInputs).

#include "services/node_editing/solution_flow/proposition_ledger_edits.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace ui {
class Button;
class FocusHighlightFrame;
class IconButton;
class ToneLabel;
class Tooltip;
}  // namespace ui

class QVBoxLayout;

namespace flow_editor {

class SolutionFlowDeltaEditor;

namespace detail {
class LedgerGlyphButton;
class _DraftSuggestionsPanel;
class _PropositionTile;
class LedgerTileList;
struct LedgerRow;
}  // namespace detail

struct PropositionLedgerEditorInputs {
    node_editing::PropositionLedger ledger;
    node_editing::SegmentList segments;
    std::function<void(const node_editing::PropositionLedger &ledger)> onLedgerChanged;
    std::function<void(const node_editing::SegmentList &segments)> onSegmentsChanged;
    // The host edits the proposition (its dialog) and writes the result into its flow.
    std::function<QCoro::Task<>(node_editing::PropositionPtr proposition)> onEditProposition;
    node_editing::SegmentPtr selectedSegment;
    bool isStemSegment = false;
    std::optional<QString> selectedSummaryStepKey;
    // Acted on only when "propositions".
    std::optional<QString> pendingFocusField;
    // Highlighted while "propositions".
    std::optional<QString> activeFocusField;
    std::function<void()> onFocusConsumed;
};

class PropositionLedgerEditor : public QWidget {
    Q_OBJECT

public:
    explicit PropositionLedgerEditor(PropositionLedgerEditorInputs inputs,
                                     QWidget *parent = nullptr);
    ~PropositionLedgerEditor() override;

    // New values from the host; the suggestion state, the input and the focus key stay.
    void setInputs(PropositionLedgerEditorInputs inputs);
    const PropositionLedgerEditorInputs &inputs() const { return inputs_; }

    void createProposition();
    void toggleSegmentLink(const node_editing::PropositionPtr &proposition);
    // Asks first; works on the lists the editor had when it was asked.
    QCoro::Task<> deleteProposition(node_editing::PropositionPtr proposition);
    void reorder(int from, int to);
    void openDraftSuggestions();
    void closeDraftSuggestions();
    void confirmDraft(const QString &text);
    void confirmAllDrafts();

    bool canSuggest() const;
    const std::optional<QList<QString>> &draftCandidates() const { return draftCandidates_; }
    const QSet<QString> &acceptedDrafts() const { return acceptedDrafts_; }
    rich_text::Controller *inputController() const { return input_.get(); }

    detail::LedgerGlyphButton *suggestButton() const { return suggest_; }
    ui::Tooltip *suggestTooltip() const { return suggestTooltip_; }
    ui::ToneLabel *hint() const { return hint_; }
    // The italic hint about the missing conclusion; shown or not.
    ui::ToneLabel *conclusionHint() const { return conclusionHint_; }
    // The suggestion panel while open (a detail::_DraftSuggestionsPanel).
    QWidget *suggestionsPanel() const;
    ui::ToneLabel *emptyLedgerLabel() const { return emptyLedger_; }
    // The rows made (detail::_PropositionTile), in ledger order: those in or near view, the
    // first screen of the list and any held by the focus or a drag; a long ledger makes the
    // others as they come near.
    QList<QWidget *> tiles() const;
    ui::ToneLabel *stemNote() const { return stemNote_; }
    QWidget *creationArea() const { return creation_; }
    SolutionFlowDeltaEditor *inputField() const { return field_; }
    ui::IconButton *createButton() const { return create_; }
    ui::FocusHighlightFrame *highlightFrame() const { return frame_; }

private:
    void build();
    void refresh(bool ledgerChanged, bool suggestionsChanged);
    void rebuildSuggestions();
    void rebuildList();
    detail::_PropositionTile *makeTile(const detail::LedgerRow &row);
    void runFocusRequest();
    // Hands the lists out, ledger first; the callbacks are copied first, since the host may
    // mount new inputs from inside them.
    void emitEdit(const node_editing::LedgerEdit &edit);

    PropositionLedgerEditorInputs inputs_;
    node_editing::detail::_SegmentPropUsage usage_;
    std::optional<QList<QString>> draftCandidates_;
    QSet<QString> acceptedDrafts_;
    node_editing::SegmentPtr draftTargetSegment_;
    std::unique_ptr<rich_text::Controller> input_;
    std::optional<QString> lastFocusRequestKey_;

    ui::FocusHighlightFrame *frame_ = nullptr;
    detail::LedgerGlyphButton *suggest_ = nullptr;
    ui::Tooltip *suggestTooltip_ = nullptr;
    ui::ToneLabel *hint_ = nullptr;
    ui::ToneLabel *conclusionHint_ = nullptr;
    QVBoxLayout *panelSlot_ = nullptr;
    QPointer<detail::_DraftSuggestionsPanel> panel_;
    ui::ToneLabel *emptyLedger_ = nullptr;
    detail::LedgerTileList *list_ = nullptr;
    ui::ToneLabel *stemNote_ = nullptr;
    QWidget *creation_ = nullptr;
    SolutionFlowDeltaEditor *field_ = nullptr;
    ui::IconButton *create_ = nullptr;
};

}  // namespace flow_editor
