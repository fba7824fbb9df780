#pragma once

// The stem-analysis segment's editor: the problem's stem read-only, drafts cut out of it (from
// a selection, or from the sentences the local splitter finds), each draft confirmed into a
// ledger proposition through the host, and the confirmed propositions with an edit action.
// Drafts live only here and go with the editor.

#include "lib/delta/delta.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "services/node_editing/solution_flow/stem_drafts.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace rich_text {
class Controller;
class Editor;
}  // namespace rich_text

namespace ui {
class Button;
class FocusHighlightFrame;
class IconButton;
class ToneLabel;
}  // namespace ui

namespace flow_editor {

class SolutionFlowDeltaEditor;

namespace detail {
class _StemRichDraftField;
}  // namespace detail

struct StemPropositionSegmentEditorInputs {
    // The stem as delta JSON: a list of operations, or an object with "ops".
    std::optional<QString> problemContentDelta;
    // The ledger's propositions of the stem step, in ledger order.
    node_editing::PropositionLedger stepPropositions;
    std::function<void(const delta::Delta &document)> onCreateProposition;
    std::function<QCoro::Task<>(node_editing::PropositionPtr proposition)> onEditProposition;
    rich_text::EmbedBuilders embedBuilders;
    std::optional<QString> pendingFocusField;
    std::optional<QString> activeFocusField;
    std::function<void()> onFocusConsumed;
};

class StemPropositionSegmentEditor : public QWidget {
    Q_OBJECT

public:
    explicit StemPropositionSegmentEditor(StemPropositionSegmentEditorInputs inputs,
                                          QWidget *parent = nullptr);
    ~StemPropositionSegmentEditor() override;

    // New values from the host; drafts stay, the stem view is rebuilt only for another stem.
    void setInputs(StemPropositionSegmentEditorInputs inputs);
    const StemPropositionSegmentEditorInputs &inputs() const { return inputs_; }

    void extractSelectionToDraft();
    void extractByHeuristic();
    void appendDrafts(const node_editing::detail::StemDraftList &incoming);
    void createDraftAt(int index);
    void deleteDraftAt(int index);

    const node_editing::detail::StemDraftList &drafts() const { return drafts_; }
    rich_text::Controller *stemController() const { return stem_.get(); }
    const rich_text::EmbedBuilders &effectiveEmbedBuilders() const { return builders_; }

    // The stem's view; none while there is no stem.
    rich_text::Editor *stemView() const { return stemView_; }
    ui::ToneLabel *noStemLabel() const { return noStem_; }
    ui::Button *extractSelectionButton() const { return extractSelection_; }
    ui::Button *heuristicButton() const { return heuristic_; }
    ui::ToneLabel *draftHint() const { return draftHint_; }
    // The draft fields (detail::_StemRichDraftField) in draft order.
    QList<QWidget *> draftFields() const;
    ui::ToneLabel *noConfirmedLabel() const { return noConfirmed_; }
    // One edit button per confirmed proposition, in order.
    QList<ui::IconButton *> confirmedEditButtons() const { return confirmedEdits_; }
    ui::FocusHighlightFrame *highlightFrame() const { return frame_; }

private:
    void build();
    void rebuildStem();
    void setDrafts(node_editing::detail::StemDraftList drafts);
    void syncDraftFields();
    void rebuildConfirmed();
    void followStemSelection();
    void runFocusRequest();
    int draftIndex(const QString &id) const;

    StemPropositionSegmentEditorInputs inputs_;
    rich_text::EmbedBuilders builders_;
    node_editing::detail::StemDraftList drafts_;
    std::unique_ptr<rich_text::Controller> stem_;
    std::optional<QString> lastFocusRequestKey_;

    ui::FocusHighlightFrame *frame_ = nullptr;
    QVBoxLayout *stemSlot_ = nullptr;
    rich_text::Editor *stemView_ = nullptr;
    QWidget *stemRegion_ = nullptr;
    ui::ToneLabel *noStem_ = nullptr;
    ui::Button *extractSelection_ = nullptr;
    ui::Button *heuristic_ = nullptr;
    QVBoxLayout *draftColumn_ = nullptr;
    ui::ToneLabel *draftHint_ = nullptr;
    QHash<QString, detail::_StemRichDraftField *> fields_;
    QVBoxLayout *confirmedColumn_ = nullptr;
    QWidget *confirmedRows_ = nullptr;
    ui::ToneLabel *noConfirmed_ = nullptr;
    QList<ui::IconButton *> confirmedEdits_;
};

namespace detail {

// One draft's editor: its own controller, made once for the draft's id, with the caret at the
// end of the text; reports an edit only when the content differs from the draft's.
class _StemRichDraftField : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const delta::Delta &document)> onChanged;
        std::function<void()> onCreate;
        std::function<void()> onDelete;
    };

    _StemRichDraftField(node_editing::detail::_StemDraft draft,
                        rich_text::EmbedBuilders embedBuilders, Callbacks callbacks,
                        QWidget *parent = nullptr);
    ~_StemRichDraftField() override;

    // The same draft id keeps the controller; its content is the draft's as it now stands.
    void setDraft(node_editing::detail::_StemDraft draft);
    const node_editing::detail::_StemDraft &draft() const { return draft_; }
    rich_text::Controller *controller() const { return controller_.get(); }
    SolutionFlowDeltaEditor *field() const { return field_; }
    ui::IconButton *createButton() const { return create_; }
    ui::IconButton *deleteButton() const { return delete_; }

private:
    void handleChange();

    node_editing::detail::_StemDraft draft_;
    Callbacks callbacks_;
    std::unique_ptr<rich_text::Controller> controller_;
    SolutionFlowDeltaEditor *field_ = nullptr;
    ui::IconButton *create_ = nullptr;
    ui::IconButton *delete_ = nullptr;
};

}  // namespace detail
}  // namespace flow_editor
