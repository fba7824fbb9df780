#pragma once

// One step summary: the conclusion of all parallel segments of a step. In the flow editor's
// right pane it is edited here, with the shared rich toolbar above its text, a delete button
// behind a confirmation, and the page's focus hand-off; outside the canvas it can also be shown
// read-only. The text goes out as operation-list JSON on every change, and a text coming back
// from the page is taken in only when it differs from what was sent, so the caret stays put.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/embed_builder.h"
#include "services/node_editing/solution_flow/flow_layout_engine.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace app {
class QuestionHelpButton;
}  // namespace app

namespace rich_text {
class Editor;
}  // namespace rich_text

namespace ui {
class IconButton;
}  // namespace ui

namespace solution_flow {

class NewlineFallbackBinder;

// What the help glyph of a summary's header opens, on the editor and on the canvas alike.
void showStepSummaryHelp(QWidget *context);

struct StepSummaryEditorOptions {
    node_editing::StepSummaryPtr summary;
    // The summary with its new text, after every change of the text.
    std::function<void(node_editing::StepSummaryPtr)> onChanged;
    // Removes the summary; the delete button shows only with it.
    std::function<void()> onRemove;
    bool readOnly = false;
    rich_text::EmbedBuilders embedBuilders;
    // What the shared toolbar may insert into the text.
    node_editing::PropositionLedger propositions;
    // Transparent and unclipped: the right pane's look.
    bool flat = false;

    // The shared rich toolbar's operations.
    std::function<void(rich_text::Controller *controller, const QString &ownerKey,
                       const QString &label,
                       std::optional<node_editing::PropositionLedger> propositions)>
        onEditorActivated;
    std::function<void(const QString &ownerKey, bool hasFocus)> onEditorFocusChanged;
    std::function<void(const QString &ownerKey, QWidget *region)> registerEditorRegion;
    std::function<void(const QString &ownerKey)> unregisterEditorRegion;
    std::function<QWidget *(const QString &ownerKey)> buildToolbarSlot;

    // "summary" when the text is to take the keyboard focus, and to be highlighted.
    std::optional<QString> pendingFocusField;
    std::optional<QString> activeFocusField;
    std::function<void()> onFocusConsumed;
    // Brings the editor's frame into view in the scrolling pane around it (220 ms, ease-out
    // cubic, the frame's top at 8 % of the visible height); none leaves the pane as it is.
    std::function<void(QWidget *frame)> scrollIntoView;
};

class StepSummaryEditor : public QWidget {
    Q_OBJECT

public:
    static inline const QString focusField = QStringLiteral("summary");

    explicit StepSummaryEditor(StepSummaryEditorOptions options, QWidget *parent = nullptr);
    ~StepSummaryEditor() override;

    // The page's next inputs: a new step gets a new controller; the same step keeps it and
    // takes in an outside text.
    void setOptions(StepSummaryEditorOptions options);
    const StepSummaryEditorOptions &options() const { return options_; }

    // "summary:" followed by the step key.
    QString ownerKey() const;
    rich_text::Controller *controller() const { return controller_.get(); }
    rich_text::Editor *editor() const { return editor_; }
    NewlineFallbackBinder *newlineBinder() const { return binder_.get(); }
    ui::IconButton *removeButton() const { return remove_; }
    app::QuestionHelpButton *helpButton() const { return help_; }
    // "（此步骤暂无结论汇总）" of a read-only summary without text; null otherwise.
    QLabel *emptyLabel() const { return empty_; }
    int revision() const { return revision_; }
    const std::optional<QString> &lastEmittedText() const { return lastEmitted_; }

    // Whether a summary text reads as empty: its plain text, trimmed, is.
    static bool isEmptyText(const std::optional<QString> &summaryDelta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString stepKey() const;
    void rebuildController();
    void dropContent();
    void rebuildContent();
    void rebuildHeader();
    void takeTextIn();
    void onDocumentChanged();
    void runFocusRequest();
    void scheduleFocus();
    void registerRegion();
    void unregisterRegion();
    QCoro::Task<> confirmRemove();

    StepSummaryEditorOptions options_;
    std::unique_ptr<rich_text::Controller> controller_;
    std::unique_ptr<NewlineFallbackBinder> binder_;
    int revision_ = 0;
    std::optional<QString> lastEmitted_;
    std::optional<QString> lastFocusRequest_;
    std::optional<QString> registeredOwnerKey_;
    // A text set from outside is not sent back.
    bool applyingOutsideText_ = false;
    bool focusAwaitsShow_ = false;

    QVBoxLayout *column_ = nullptr;
    QWidget *header_ = nullptr;
    app::QuestionHelpButton *help_ = nullptr;
    ui::IconButton *remove_ = nullptr;
    QPointer<QWidget> toolbarSlot_;
    QWidget *content_ = nullptr;
    rich_text::Editor *editor_ = nullptr;
    QLabel *empty_ = nullptr;
};

}  // namespace solution_flow
