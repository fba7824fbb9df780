#pragma once

// The state of the flow edit page without its widgets: the edited flow, the selection, the
// canvas focus request and what the last rebuild derived (valid edges, degrees, titles), with
// the page's structural and proposition actions. Dialogs and toasts go through a presenter,
// which the page implements and tests answer; an answer that comes after the page was closed
// changes nothing.

#include "lib/delta/delta.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/flow_metrics.h"
#include "services/node_editing/solution_flow/flow_rich_text.h"
#include "services/node_editing/solution_flow/flow_topology.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace protocol {
enum class SolutionFlowScopeKind;
}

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

class SolutionFlowEditPresenter {
public:
    virtual ~SolutionFlowEditPresenter() = default;
    virtual void showToast(const QString &title, const QString &description) = 0;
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
};

struct SuccessorOptions {
    bool asBranch = false;
    NewSegmentType type = NewSegmentType::logical;
};

class SolutionFlowEditController : public QObject {
    Q_OBJECT

public:
    SolutionFlowEditController(const SolutionFlowEditInputs &inputs,
                               SolutionFlowEditPresenter *presenter, QObject *parent = nullptr);

    const ConstFlowPtr &flow() const { return flow_; }
    // Stores the flow without its topology-only merge segments.
    void setFlow(const ConstFlowPtr &flow);

    const std::optional<QUuid> &selectedSegmentId() const { return selectedSegmentId_; }
    const std::optional<QString> &selectedSummaryStepKey() const { return selectedSummaryStepKey_; }
    const std::optional<QUuid> &canvasFocusSegmentId() const { return canvasFocusSegmentId_; }
    // The canvas has seen its focus request.
    void clearCanvasFocus();

    // Of the last rebuild.
    const FlowGraphMetrics &metrics() const { return metrics_; }
    const QList<EdgePtr> &validEdges() const { return metrics_.edges; }
    const QHash<QUuid, QString> &titles() const { return titles_; }
    bool needsLegacyMigration() const { return needsLegacyMigration_; }

    bool isOpen() const { return open_; }
    void close();

    void selectSegment(const QUuid &segmentId);
    void selectSummary(const QString &stepKey);

    void addSuccessor(const QUuid &segmentId, SuccessorOptions options);
    void applyInsertResult(const FlowTopologyResult &result);
    void removeSegment(const QUuid &segmentId);
    void editProposition(const PropositionPtr &proposition);
    void createStemProposition(const delta::Delta &document);

signals:
    void changed();

private:
    void rebuild();
    SegmentPtr segmentById(const QUuid &id) const;
    void applyRemoval(const FlowDeleteResult &removal, const QUuid &segmentId);
    void applyEditedProposition(const QUuid &propositionId, const delta::Delta &document);

    SolutionFlowEditPresenter *presenter_ = nullptr;
    ConstFlowPtr flow_;
    std::optional<QUuid> selectedSegmentId_;
    std::optional<QString> selectedSummaryStepKey_;
    std::optional<QUuid> canvasFocusSegmentId_;
    FlowGraphMetrics metrics_;
    QHash<QUuid, QString> titles_;
    bool needsLegacyMigration_ = false;
    bool open_ = true;
};

}  // namespace node_editing
