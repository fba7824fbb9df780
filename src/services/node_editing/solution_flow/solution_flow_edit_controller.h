#pragma once

// The state of the flow edit page without its widgets: the edited flow, the selection, the
// canvas and field focus requests and what the last rebuild derived (valid edges, degrees,
// titles, warnings, banners), with the page's structural, proposition and save actions. Dialogs
// and toasts go through a presenter, which the page implements and tests answer; an answer that
// comes after the page was closed changes nothing.

#include "lib/delta/delta.h"
#include "services/core/validation_issue.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "services/node_editing/solution_flow/flow_topology.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace async {
class Alarm;
class Clock;
}  // namespace async

namespace protocol {
enum class SolutionFlowScopeKind;
struct SolutionStepSummary;
}  // namespace protocol

namespace node_editing {

// What the removal confirmation shows, top to bottom, and its two answers.
struct SegmentRemovalPrompt {
    QString title;
    // The reconnection line when the step becomes empty, else "将移除当前环节及关联连接。".
    QString summaryLine;
    QString upstreamHeading;
    QStringList upstreamNames;
    QString downstreamHeading;
    QStringList downstreamNames;
    // Shown last, in the error colour.
    QString warning;
    QString cancelLabel;
    QString confirmLabel;
};

// One of the save's dialogs: the intro line, then one bullet line per message.
struct SaveDialogPrompt {
    QString title;
    QString intro;
    // Each "• " and the message.
    QStringList lines;
    QString cancelLabel;
    // Empty for the refusal, which has only one button.
    QString confirmLabel;
};

class SolutionFlowEditPresenter {
public:
    virtual ~SolutionFlowEditPresenter() = default;
    virtual void showToast(const QString &title, const QString &description) = 0;
    // "无法保存": shown, nothing waits for it.
    virtual void showSaveRefused(const SaveDialogPrompt &prompt) = 0;
    // "存在未修复提示": `answer(true)` for the confirm button; false for the other or a dismissal.
    virtual void confirmSaveWithWarnings(const SaveDialogPrompt &prompt,
                                         std::function<void(bool confirmed)> answer) = 0;
    // The page closes with the saved flow as its result.
    virtual void closeWithFlow(const ConstFlowPtr &flow) = 0;
    // `answer(true)` for the confirm button; false for cancel or a dismissed dialog.
    virtual void confirmSegmentRemoval(const SegmentRemovalPrompt &prompt,
                                       std::function<void(bool confirmed)> answer) = 0;
    // The proposition edit dialog: the edited document, or none when it was left without one.
    virtual void
    editPropositionContent(const PropositionPtr &proposition,
                           std::function<void(std::optional<delta::Delta> document)> done) = 0;
};

struct SolutionFlowEditInputs {
    // None: a new flow for the scope.
    ConstFlowPtr flow;
    protocol::SolutionFlowScopeKind scopeKind{};
    QString scopeRefId;
    std::optional<QUuid> initialSegmentId;
    std::optional<QString> initialStepKey;
    // An issue's field path.
    std::optional<QString> initialFocusField;
    // The direct children of the node owning the flow; none when the map does not hold it.
    std::optional<QSet<QUuid>> ownerChildIds;
    // Where the highlight's timer comes from; none for the system clock.
    async::Clock *clock = nullptr;
    std::chrono::milliseconds focusHighlightDuration{2000};
};

// The focus hand-off one side of the right pane sees: both none while the other side has it.
struct FocusFields {
    std::optional<QString> pending;
    std::optional<QString> active;

    // Each only when it names `field`.
    FocusFields only(const QString &field) const;
    friend bool operator==(const FocusFields &, const FocusFields &) = default;
};

using StepSummaryPtr = std::shared_ptr<protocol::SolutionStepSummary>;

class SolutionFlowValidationMemo;

struct SuccessorOptions {
    bool asBranch = false;
    NewSegmentType type = NewSegmentType::logical;
};

class SolutionFlowEditController : public QObject {
    Q_OBJECT

public:
    SolutionFlowEditController(const SolutionFlowEditInputs &inputs,
                               SolutionFlowEditPresenter *presenter, QObject *parent = nullptr);
    ~SolutionFlowEditController() override;

    const ConstFlowPtr &flow() const { return flow_; }
    // Stores the flow without its topology-only merge segments.
    void setFlow(const ConstFlowPtr &flow);
    // Whether the flow differs, as JSON, from the one the page showed when it opened.
    bool hasChanged() const;

    const std::optional<QUuid> &selectedSegmentId() const { return selectedSegmentId_; }
    const std::optional<QString> &selectedSummaryStepKey() const { return selectedSummaryStepKey_; }
    // One-shot requests to the canvas, cleared after the frame that follows them.
    const std::optional<QUuid> &canvasFocusSegmentId() const { return canvasFocusSegmentId_; }
    const std::optional<QString> &canvasFocusStepKey() const { return canvasFocusStepKey_; }
    // The canvas has seen its focus request.
    void clearCanvasFocus();
    bool questionExpanded() const { return questionExpanded_; }
    void setQuestionExpanded(bool expanded);
    const std::optional<QString> &pendingFocusField() const { return pendingFocusField_; }
    const std::optional<QString> &activeFocusField() const { return activeFocusField_; }
    // The segment side has the focus fields while no summary is selected, the summary side
    // while one is.
    FocusFields segmentFocus() const;
    FocusFields summaryFocus() const;

    // Of the last rebuild.
    const FlowGraphMetrics &metrics() const { return metrics_; }
    const QList<EdgePtr> &validEdges() const { return metrics_.edges; }
    const QHash<QUuid, QString> &titles() const { return titles_; }
    const QHash<QUuid, SegmentPtr> &segmentsById() const { return segmentsById_; }
    bool needsLegacyMigration() const { return needsLegacyMigration_; }
    const app::IssueUiDisplayData &warnings() const { return warnings_; }
    // None when no segment is selected.
    const SegmentPtr &selectedSegment() const { return selectedSegment_; }
    bool selectedIsStemAnalysis() const { return selectedIsStemAnalysis_; }
    // A problem's flow brought in without the stem-analysis head.
    bool showStemHeadBanner() const { return showStemHeadBanner_; }
    // The stored summary of the selected step; none without one.
    StepSummaryPtr selectedSummary() const;
    // "第n步" for a segment without a title, then its degree tags.
    QString titleForSegment(const protocol::SolutionSegment &segment, int position) const;

    bool isOpen() const { return open_; }
    // Drops the highlight's timer; later answers to dialogs change nothing.
    void close();

    void selectSegment(const QUuid &segmentId);
    void selectSummary(const QString &stepKey);
    // The segment with the same id replaced, in its place.
    void updateSegment(const SegmentPtr &segment);
    void onSegmentsChanged(const QList<SegmentPtr> &segments);
    void onToggleStepSummary(const QString &stepKey);
    // Ignored for a step no segment has; never adds a summary.
    void onSummaryUpdated(const StepSummaryPtr &summary);
    void onLedgerChanged(const PropositionLedger &ledger);
    void consumePendingFieldFocus();
    // Adds the edges an old flow of unconnected steps lacks.
    void migrateLegacyFlow();
    // Refuses while propositions are cited where they were not introduced, asks about
    // warnings, then closes with the normalised flow.
    void save();

    void addSuccessor(const QUuid &segmentId, SuccessorOptions options);
    void applyInsertResult(const FlowTopologyResult &result);
    void removeSegment(const QUuid &segmentId);
    void editProposition(const PropositionPtr &proposition);
    void createStemProposition(const delta::Delta &document);

signals:
    void changed();

private:
    void rebuild();
    // The segments replaced since `previous`, a flow of the same structure, put in the id map.
    void replaceChangedSegments(const protocol::SolutionFlow &previous);
    // Stores the flow and the selection, then one rebuild and one notification.
    // Tells the page, then clears a canvas focus request after the frame that shows it.
    void notify();
    void scheduleCanvasFocusClear();
    void setActiveFocusField(std::optional<QString> field);
    void finishSave();
    SegmentPtr segmentById(const QUuid &id) const;
    void applyRemoval(const FlowDeleteResult &removal, const QUuid &segmentId);
    void applyEditedProposition(const QUuid &propositionId, const delta::Delta &document);

    SolutionFlowEditPresenter *presenter_ = nullptr;
    protocol::SolutionFlowScopeKind scopeKind_{};
    bool flowPassedIn_ = false;
    async::Clock *clock_ = nullptr;
    std::chrono::milliseconds focusHighlightDuration_{2000};
    // The flow opened, until the first change takes its digest: opening a long flow does not
    // write it out, and an unchanged one never is.
    ConstFlowPtr openingFlow_;
    QByteArray openingDigest_;

    ConstFlowPtr flow_;
    std::optional<QUuid> selectedSegmentId_;
    std::optional<QString> selectedSummaryStepKey_;
    bool questionExpanded_ = false;
    std::optional<QUuid> canvasFocusSegmentId_;
    std::optional<QString> canvasFocusStepKey_;
    std::optional<QString> pendingFocusField_;
    std::optional<QString> activeFocusField_;
    std::unique_ptr<async::Alarm> highlightAlarm_;
    bool canvasFocusClearQueued_ = false;

    // The flow the flow-derived values below were made from. Those of its structure alone are
    // kept while edits keep it (sameFlowStructure); the warnings are kept per segment.
    ConstFlowPtr derivedFrom_;
    std::unique_ptr<SolutionFlowValidationMemo> validation_;
    std::optional<QUuid> stemHeadId_;
    FlowGraphMetrics metrics_;
    QHash<QUuid, QString> titles_;
    QHash<QUuid, SegmentPtr> segmentsById_;
    bool needsLegacyMigration_ = false;
    app::IssueUiDisplayData warnings_;
    SegmentPtr selectedSegment_;
    bool selectedIsStemAnalysis_ = false;
    bool showStemHeadBanner_ = false;
    bool open_ = true;
};

}  // namespace node_editing
