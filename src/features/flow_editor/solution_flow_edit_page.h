#pragma once

// The full-page editor of one solution flow: the header with its back control and "保存并返回",
// the warnings and structure banners, the problem's stem on demand, and the body split into the
// canvas and the right pane with the selection's editor above the proposition ledger. The flow,
// the selection and the focus hand-off live in a SolutionFlowEditController; the page draws it
// and answers its dialogs.

#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace app {
class FBackButton;
}  // namespace app

namespace async {
class Clock;
}  // namespace async

namespace rich_text {
class Controller;
}  // namespace rich_text

namespace rich_text {
class Editor;
}  // namespace rich_text

namespace solution_flow {
class SolutionFlowCanvas;
class StepSummaryEditor;
struct StepSummaryEditorOptions;
}  // namespace solution_flow

namespace ui {
class Button;
class Header;
class Overlay;
class ResizablePanes;
class WrappedLines;
class WrappedLinesBox;
}  // namespace ui

namespace flow_editor {

class PropositionLedgerEditor;
class RichToolbarBinding;
class SolutionSegmentEditor;
class StemPropositionSegmentEditor;
struct PropositionLedgerEditorInputs;
struct SolutionSegmentEditorInputs;
struct StemPropositionSegmentEditorInputs;

// Pushes the editor on the context's page stack; completes with the saved flow, normalised, or
// with none when the page leaves any other way.
QCoro::Task<node_editing::SolutionFlowPtr>
showSolutionFlowEditPage(QPointer<QWidget> context, node_editing::SolutionFlowEditPageArgs args);

// The two panes of a body `width` wide: none for no width; below 550 the minimums shrink with it.
struct BodyPaneExtents {
    int left = 0;
    int right = 0;
    int minimumLeft = 0;
    int minimumRight = 0;

    friend bool operator==(const BodyPaneExtents &, const BodyPaneExtents &) = default;
};
std::optional<BodyPaneExtents> bodyPaneExtents(int width);

struct SolutionFlowEditPageOptions {
    // The highlight's timer; none for the system clock.
    async::Clock *clock = nullptr;
    std::chrono::milliseconds focusHighlightDuration{2000};
    // Called once, with the normalised flow, as the save closes the page.
    std::function<void(node_editing::SolutionFlowPtr)> onSaved;
};

class SolutionFlowEditPage : public QWidget, private node_editing::SolutionFlowEditPresenter {
    Q_OBJECT

public:
    SolutionFlowEditPage(node_editing::SolutionFlowEditPageArgs args,
                         SolutionFlowEditPageOptions options, QWidget *parent = nullptr);
    ~SolutionFlowEditPage() override;

    node_editing::SolutionFlowEditController *controller() const { return controller_; }
    RichToolbarBinding *binding() const { return binding_; }
    const rich_text::EmbedBuilders &editorEmbedBuilders() const { return editorBuilders_; }

    ui::Header *header() const { return header_; }
    app::FBackButton *backButton() const { return backButton_; }
    ui::Button *saveButton() const { return saveButton_; }
    QWidget *warningBox() const { return warningBox_; }
    QWidget *legacyBanner() const { return legacyBanner_; }
    ui::Button *migrateButton() const { return migrateButton_; }
    QWidget *stemBanner() const { return stemBanner_; }
    QWidget *questionBox() const { return questionBox_; }
    ui::Button *questionToggle() const { return questionToggle_; }
    // The read-only stem; none until it was first opened.
    QWidget *questionPanel() const { return questionPanel_; }
    ui::ResizablePanes *panes() const { return panes_; }
    QScrollArea *rightScroll() const { return rightScroll_; }

    solution_flow::SolutionFlowCanvas *canvas() const { return canvas_; }

    // The selection panel's identity key and its editor; a new key builds a new editor.
    const QString &selectionKey() const { return selectionKey_; }
    QWidget *selectionEditor() const { return selectionEditor_; }
    // The selection panel's editor by kind; none while another kind (or a placeholder) shows.
    SolutionSegmentEditor *segmentEditor() const { return segmentEditor_; }
    StemPropositionSegmentEditor *stemEditor() const { return stemEditor_; }
    solution_flow::StepSummaryEditor *summaryEditor() const { return summaryEditor_; }
    // The text the author writes first in the selection: a segment's derivation (its narrative
    // for a narrative segment) or a summary's text; none for the stem and the placeholders.
    rich_text::Editor *selectionTextEditor() const;
    QWidget *ledgerBox() const { return ledgerBox_; }
    PropositionLedgerEditor *ledgerEditor() const { return ledgerEditor_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // SolutionFlowEditPresenter.
    void showToast(const QString &title, const QString &description) override;
    void confirmSegmentRemoval(const node_editing::SegmentRemovalPrompt &prompt,
                               std::function<void(bool confirmed)> answer) override;
    void
    editPropositionContent(const node_editing::PropositionPtr &proposition,
                           std::function<void(std::optional<delta::Delta> document)> done) override;
    void showSaveRefused(const node_editing::SaveDialogPrompt &prompt) override;
    void confirmSaveWithWarnings(const node_editing::SaveDialogPrompt &prompt,
                                 std::function<void(bool confirmed)> answer) override;
    void closeWithFlow(const node_editing::ConstFlowPtr &flow) override;
    // Asks with the dialog; `answer` is told true only for a confirmation while the page is open.
    void confirmInDialog(const std::function<ui::Overlay *(QWidget *window)> &builder,
                         std::function<void(bool)> answer);
    // Tells the controller that a view took its focus request.
    std::function<void()> focusConsumer();

    QWidget *buildHeader();
    QWidget *buildBanners();
    void buildWarnings(QWidget *canvasPane);
    void placeWarnings();
    QWidget *buildQuestionBox();
    QWidget *buildBody();
    QWidget *buildCanvas();
    QWidget *buildSelectionPanel();
    QWidget *buildLedger();
    // The selection panel's editor for its key.
    QWidget *buildSegmentEditor(const node_editing::SegmentPtr &segment);
    QWidget *buildStemEditor(const node_editing::SegmentPtr &segment);
    QWidget *buildSummaryEditor(const node_editing::StepSummaryPtr &summary);
    QWidget *buildPlaceholder(const QString &text);
    // What each hosted view is given, from the controller as it now stands.
    SolutionSegmentEditorInputs segmentInputs(const node_editing::SegmentPtr &segment);
    StemPropositionSegmentEditorInputs stemInputs(const node_editing::SegmentPtr &segment);
    solution_flow::StepSummaryEditorOptions
    summaryOptions(const node_editing::StepSummaryPtr &summary);
    PropositionLedgerEditorInputs ledgerInputs();
    std::function<QCoro::Task<>(node_editing::PropositionPtr)> editPropositionAction();

    void refresh();
    void refreshWarnings();
    void refreshQuestion();
    void refreshCanvas();
    void refreshSelectionPanel();
    void refreshLedger();
    void refreshEditorBuilders();
    void layoutPanes();
    bool isPageOpen() const;

    node_editing::SolutionFlowEditPageArgs args_;
    SolutionFlowEditPageOptions options_;
    node_editing::SolutionFlowEditController *controller_ = nullptr;
    rich_text::EmbedBuilders editorBuilders_;
    node_editing::ConstFlowPtr buildersFlow_;
    // The canvas's degree maps and the metrics they were copied from: the same maps while an
    // edit keeps the graph, so the canvas sees them unchanged without comparing them.
    node_editing::FlowGraphMetrics canvasDegreesFrom_;
    QHash<QUuid, int> canvasInDegrees_;
    QHash<QUuid, int> canvasOutDegrees_;
    // Children added in the open node editors and not on the map yet, which a step may claim;
    // read from the opener's scope once the page stands in it.
    node_editing::WaitingNodes waitingNodes_;
    RichToolbarBinding *binding_ = nullptr;

    ui::Header *header_ = nullptr;
    app::FBackButton *backButton_ = nullptr;
    ui::Button *saveButton_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *warningBox_ = nullptr;
    ui::WrappedLinesBox *warningArea_ = nullptr;
    ui::WrappedLines *warningLines_ = nullptr;
    QWidget *legacyBanner_ = nullptr;
    ui::Button *migrateButton_ = nullptr;
    QWidget *stemBanner_ = nullptr;
    QWidget *questionBox_ = nullptr;
    ui::Button *questionToggle_ = nullptr;
    QWidget *questionPanel_ = nullptr;
    QWidget *panesHost_ = nullptr;
    ui::ResizablePanes *panes_ = nullptr;
    bool panesSized_ = false;
    QWidget *rightPane_ = nullptr;
    QScrollArea *rightScroll_ = nullptr;

    solution_flow::SolutionFlowCanvas *canvas_ = nullptr;

    QVBoxLayout *selectionColumn_ = nullptr;
    QString selectionKey_;
    QWidget *selectionEditor_ = nullptr;
    // Replaced editors, hidden, until their deferred deletion.
    QList<QPointer<QWidget>> retiredEditors_;
    SolutionSegmentEditor *segmentEditor_ = nullptr;
    StemPropositionSegmentEditor *stemEditor_ = nullptr;
    solution_flow::StepSummaryEditor *summaryEditor_ = nullptr;

    QWidget *ledgerBox_ = nullptr;
    PropositionLedgerEditor *ledgerEditor_ = nullptr;

    std::optional<QUuid> lastSelectedSegment_;
    std::optional<QString> lastSelectedSummary_;
    bool lastQuestionExpanded_ = false;
};

}  // namespace flow_editor
