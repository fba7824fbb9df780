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
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QListWidget;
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

namespace ui {
class Button;
class Header;
class ResizablePanes;
}  // namespace ui

namespace flow_editor {

class RichToolbarBinding;
class SolutionFlowDeltaEditor;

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

    // The canvas, for now a list of the segments and summaries with the insert actions.
    QListWidget *canvasList() const { return canvasList_; }
    ui::Button *insertButton() const { return insertButton_; }
    ui::Button *addSummaryButton() const { return addSummaryButton_; }

    // The selection panel's identity key and its editor; a new key builds a new editor.
    const QString &selectionKey() const { return selectionKey_; }
    QWidget *selectionEditor() const { return selectionEditor_; }
    // The selected segment's or summary's text field; none for the placeholders.
    SolutionFlowDeltaEditor *selectionField() const { return selectionField_; }
    QWidget *selectionFieldFrame() const { return selectionFieldFrame_; }
    QWidget *ledgerBox() const { return ledgerBox_; }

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

    QWidget *buildHeader();
    QWidget *buildBanners();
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
    // A rich field over the panel's own controller, bound to the shared toolbar.
    QWidget *buildBoundField(const QString &ownerKey, const QString &label,
                             const std::optional<QString> &text,
                             std::function<void(const QString &deltaJson)> onEdited);

    void refresh();
    void refreshWarnings();
    void refreshQuestion();
    void refreshCanvas();
    void refreshSelectionPanel();
    void refreshLedger();
    void applyFocus();
    void layoutPanes();
    bool isPageOpen() const;

    node_editing::SolutionFlowEditPageArgs args_;
    SolutionFlowEditPageOptions options_;
    node_editing::SolutionFlowEditController *controller_ = nullptr;
    rich_text::EmbedBuilders editorBuilders_;
    node_editing::ConstFlowPtr buildersFlow_;
    RichToolbarBinding *binding_ = nullptr;

    ui::Header *header_ = nullptr;
    app::FBackButton *backButton_ = nullptr;
    ui::Button *saveButton_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *warningBox_ = nullptr;
    QVBoxLayout *warningLines_ = nullptr;
    QStringList shownWarnings_;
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

    QListWidget *canvasList_ = nullptr;
    ui::Button *insertButton_ = nullptr;
    ui::Button *addSummaryButton_ = nullptr;
    ui::Button *removeButton_ = nullptr;

    QVBoxLayout *selectionColumn_ = nullptr;
    QString selectionKey_;
    QWidget *selectionEditor_ = nullptr;
    SolutionFlowDeltaEditor *selectionField_ = nullptr;
    QWidget *selectionFieldFrame_ = nullptr;
    QString selectionFieldName_;
    std::unique_ptr<rich_text::Controller> selectionController_;

    QWidget *ledgerBox_ = nullptr;
    QVBoxLayout *ledgerColumn_ = nullptr;
    bool ledgerShown_ = false;
    node_editing::PropositionLedger ledgerShownEntries_;
    std::optional<QUuid> ledgerShownSegment_;
    QList<QUuid> ledgerShownLinks_;

    std::optional<QUuid> lastSelectedSegment_;
    std::optional<QString> lastSelectedSummary_;
    bool lastQuestionExpanded_ = false;
};

}  // namespace flow_editor
