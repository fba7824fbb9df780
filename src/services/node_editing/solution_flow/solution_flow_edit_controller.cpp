#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"

#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_lifecycle.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/proposition_resolution.h"
#include "services/node_editing/stem_analysis.h"

#include <QPointer>
#include <QSet>

namespace node_editing {

namespace {

using ControllerSummaryList = QList<std::shared_ptr<protocol::SolutionStepSummary>>;

}  // namespace

SolutionFlowEditController::SolutionFlowEditController(const SolutionFlowEditInputs &inputs,
                                                       SolutionFlowEditPresenter *presenter,
                                                       QObject *parent)
    : QObject(parent)
    , presenter_(presenter)
    , flow_(inputs.flow ? collapseTopologyOnlyMergeSegments(inputs.flow)
                        : detail::_buildInitialFlow(inputs.scopeKind, inputs.scopeRefId))
    , selectedSegmentId_(inputs.initialSegmentId)
    , selectedSummaryStepKey_(inputs.initialSegmentId ? std::nullopt : inputs.initialStepKey)
    , canvasFocusSegmentId_(inputs.initialSegmentId) {
    rebuild();
}

void SolutionFlowEditController::setFlow(const ConstFlowPtr &flow) {
    if (!flow)
        return;
    flow_ = collapseTopologyOnlyMergeSegments(flow);
    rebuild();
    emit changed();
}

void SolutionFlowEditController::rebuild() {
    metrics_ = buildGraphMetrics(flow_->segments, flow_->edges);
    titles_ = buildSolutionSegmentTitles(flow_);
    needsLegacyMigration_ = detail::_needsLegacyMigration(*flow_);
    // The selection correction: something is always selected while there are segments.
    const auto &segments = flow_->segments;
    if (!selectedSegmentId_ && !selectedSummaryStepKey_) {
        if (!segments.isEmpty())
            selectedSegmentId_ = segments.first()->id;
    } else if (selectedSegmentId_ && !metrics_.inDegree.contains(*selectedSegmentId_)) {
        selectedSegmentId_ =
            segments.isEmpty() ? std::nullopt : std::optional<QUuid>(segments.first()->id);
    }
}

SegmentPtr SolutionFlowEditController::segmentById(const QUuid &id) const {
    for (const auto &segment : flow_->segments)
        if (segment->id == id)
            return segment;
    return nullptr;
}

void SolutionFlowEditController::clearCanvasFocus() {
    if (!canvasFocusSegmentId_)
        return;
    canvasFocusSegmentId_.reset();
    emit changed();
}

void SolutionFlowEditController::close() {
    open_ = false;
}

void SolutionFlowEditController::selectSegment(const QUuid &segmentId) {
    selectedSegmentId_ = segmentId;
    selectedSummaryStepKey_.reset();
    rebuild();
    emit changed();
}

void SolutionFlowEditController::selectSummary(const QString &stepKey) {
    selectedSummaryStepKey_ = stepKey;
    selectedSegmentId_.reset();
    rebuild();
    emit changed();
}

void SolutionFlowEditController::addSuccessor(const QUuid &segmentId, SuccessorOptions options) {
    const auto segment = segmentById(segmentId);
    if (!segment)
        return;
    const auto &segments = flow_->segments;
    applyInsertResult(options.asBranch
                          ? addBranchWithinStep(segments, validEdges(), segmentId, options.type)
                          : insertIndependentStepAfterStep(
                                segments, validEdges(), effectiveStepKey(*segment), options.type));
}

void SolutionFlowEditController::applyInsertResult(const FlowTopologyResult &result) {
    auto next = std::make_shared<protocol::SolutionFlow>(*flow_);
    next->segments = result.segments;
    next->edges = result.edges;
    selectedSegmentId_ = result.selectedSegmentId;
    selectedSummaryStepKey_.reset();
    canvasFocusSegmentId_ = result.selectedSegmentId;
    setFlow(next);
}

void SolutionFlowEditController::removeSegment(const QUuid &segmentId) {
    if (flow_->segments.size() <= 1) {
        presenter_->showToast(QStringLiteral("无法删除"), QStringLiteral("至少保留一个解题步骤"));
        return;
    }
    const auto segment = segmentById(segmentId);
    if (!segment)
        return;
    if (isStemAnalysisSegmentForFlow(*flow_, *segment)) {
        presenter_->showToast(QStringLiteral("无法删除"),
                              QStringLiteral("题干命题解析是固定起点，不可删除。"));
        return;
    }
    const auto removal = computeSegmentRemoval(flow_->segments, validEdges(), segmentId);
    const auto nameOf = [this](const QUuid &id) {
        return titles_.value(id, QStringLiteral("未命名环节"));
    };
    SegmentRemovalPrompt prompt;
    prompt.title = QStringLiteral("确认删除环节");
    prompt.summaryLine = removal.stepBecomesEmpty
                             ? QStringLiteral("删除后将自动重连 %1 个上游与 %2 个下游。")
                                   .arg(removal.upstreamIds.size())
                                   .arg(removal.downstreamIds.size())
                             : QStringLiteral("将移除当前环节及关联连接。");
    if (!removal.upstreamIds.isEmpty())
        prompt.upstreamHeading = QStringLiteral("上游环节：");
    for (const auto &id : removal.upstreamIds)
        prompt.upstreamNames.append(nameOf(id));
    if (!removal.downstreamIds.isEmpty())
        prompt.downstreamHeading = QStringLiteral("下游环节：");
    for (const auto &id : removal.downstreamIds)
        prompt.downstreamNames.append(nameOf(id));
    prompt.warning = QStringLiteral("可能影响本步骤结论汇总，请删除后复核。");
    prompt.cancelLabel = QStringLiteral("取消");
    prompt.confirmLabel = QStringLiteral("删除");
    presenter_->confirmSegmentRemoval(prompt, [self = QPointer<SolutionFlowEditController>(this),
                                               removal, segmentId](bool confirmed) {
        if (confirmed && self && self->open_)
            self->applyRemoval(removal, segmentId);
    });
}

void SolutionFlowEditController::applyRemoval(const FlowDeleteResult &removal,
                                              const QUuid &segmentId) {
    QSet<QString> remainingKeys;
    for (const auto &segment : removal.remainingSegments)
        remainingKeys.insert(effectiveStepKey(*segment));
    ControllerSummaryList summaries;
    for (const auto &summary : flow_->stepSummaries.value_or(ControllerSummaryList{}))
        if (remainingKeys.contains(summary->stepKey))
            summaries.append(summary);
    PropositionLedger ledger;
    for (const auto &proposition : flow_->propositionLedger.value_or(PropositionLedger{})) {
        if (!proposition->linkedSegmentIds.contains(segmentId)) {
            ledger.append(proposition);
            continue;
        }
        auto unlinked = std::make_shared<protocol::SolutionProposition>(*proposition);
        unlinked->linkedSegmentIds.removeAll(segmentId);
        ledger.append(std::move(unlinked));
    }
    if (selectedSegmentId_ == segmentId)
        selectedSegmentId_ = removal.nextSelectedSegmentId;
    if (removal.stepBecomesEmpty && selectedSummaryStepKey_ == removal.removedStepKey)
        selectedSummaryStepKey_.reset();
    auto next = std::make_shared<protocol::SolutionFlow>(*flow_);
    next->segments = removal.remainingSegments;
    next->edges = removal.edges;
    next->stepSummaries =
        summaries.isEmpty() ? std::nullopt : std::optional<ControllerSummaryList>(summaries);
    next->propositionLedger = ledger;
    setFlow(next);
}

void SolutionFlowEditController::editProposition(const PropositionPtr &proposition) {
    if (!proposition)
        return;
    presenter_->editPropositionContent(
        proposition, [self = QPointer<SolutionFlowEditController>(this),
                      id = proposition->id](std::optional<delta::Delta> document) {
            if (document && self && self->open_)
                self->applyEditedProposition(id, *document);
        });
}

void SolutionFlowEditController::applyEditedProposition(const QUuid &propositionId,
                                                        const delta::Delta &document) {
    PropositionLedger ledger;
    for (const auto &entry : flow_->propositionLedger.value_or(PropositionLedger{}))
        ledger.append(entry->id == propositionId ? syncPropositionContent(*entry, document)
                                                 : entry);
    QList<SegmentPtr> segments;
    segments.reserve(flow_->segments.size());
    bool segmentsChanged = false;
    for (const auto &segment : flow_->segments) {
        auto claims =
            detail::_refreshEvidenceLegacyFields(segment->matchClaims, propositionId, ledger);
        if (!claims) {
            segments.append(segment);
            continue;
        }
        auto refreshed = std::make_shared<protocol::SolutionSegment>(*segment);
        refreshed->currentConditionsDelta = composeConditionsDeltaFromClaims(*claims, ledger);
        refreshed->matchClaims = std::move(*claims);
        segments.append(std::move(refreshed));
        segmentsChanged = true;
    }
    auto next = std::make_shared<protocol::SolutionFlow>(*flow_);
    next->propositionLedger = ledger;
    if (segmentsChanged)
        next->segments = segments;
    setFlow(next);
}

void SolutionFlowEditController::createStemProposition(const delta::Delta &document) {
    const auto segment = selectedSegmentId_ ? segmentById(*selectedSegmentId_) : nullptr;
    if (!segment || !isStemAnalysisSegmentForFlow(*flow_, *segment))
        return;
    const auto proposition = buildPropositionFromDocument(document, {segment->id});
    if (proposition->text.isEmpty())
        return;
    auto stem = std::make_shared<protocol::SolutionSegment>(*segment);
    auto ids = segment->propositionIds.value_or(QList<QUuid>{});
    ids.append(proposition->id);
    stem->propositionIds = ids;
    auto segments = flow_->segments;
    for (auto &entry : segments)
        if (entry == segment)
            entry = stem;
    auto ledger = flow_->propositionLedger.value_or(PropositionLedger{});
    ledger.append(proposition);
    auto next = std::make_shared<protocol::SolutionFlow>(*flow_);
    next->segments = segments;
    next->propositionLedger = ledger;
    setFlow(next);
}

}  // namespace node_editing
