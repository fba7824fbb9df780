/*
 * Holds the state of one editing session over a flow and turns each user action into a new flow
 * value. An edit copies the current flow, changes the copy and passes it to setFlow(), which runs
 * rebuild() for the derived data and the selection and then signals through notify(). Changes of
 * selection alone call rebuild() and notify() themselves. Flows and segments are copied rather
 * than altered in place, because rebuild() recognises a change by comparing pointers. Questions to
 * the user go through the presenter, and their answers take effect only while the controller
 * exists and is open.
 */
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"

#include "lib/async/clock.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/values/json.h"
#include "services/node_editing/solution_flow/flow_lifecycle.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/solution_flow/proposition_resolution.h"
#include "services/node_editing/solution_flow/solution_flow_focus_context.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"
#include "services/node_editing/stem_analysis.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSet>

namespace node_editing {

namespace {

using ControllerSummaryList = QList<std::shared_ptr<protocol::SolutionStepSummary>>;

// What tells an edited flow from the one opened: the digest of its JSON text, so that a long
// flow's text is not kept for as long as the page is open once it changed.
QByteArray flowDigest(const protocol::SolutionFlow &flow) {
    const std::string text = protocol::dumpJson(flow.toJson());
    return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                    QCryptographicHash::Blake2b_256);
}

// The flow to show: collapsed; none given makes a new one, and one given without segments gets
// the new flow's segment, since with nothing to select no segment could ever be added.
ConstFlowPtr openingFlow(const SolutionFlowEditInputs &inputs) {
    if (!inputs.flow)
        return detail::_buildInitialFlow(inputs.scopeKind, inputs.scopeRefId);
    auto collapsed = collapseTopologyOnlyMergeSegments(inputs.flow);
    if (!collapsed->segments.isEmpty())
        return collapsed;
    // The flow passed in belongs to the caller, so the segment goes into a copy; the other fields
    // stay as they were.
    auto seeded = std::make_shared<protocol::SolutionFlow>(*collapsed);
    seeded->segments = detail::_buildInitialFlow(inputs.scopeKind, inputs.scopeRefId)->segments;
    return seeded;
}

QList<QString> bulleted(const QStringList &messages) {
    QStringList lines;
    for (const auto &message : messages)
        lines.append(QStringLiteral("• ") + message);
    return lines;
}

}  // namespace

// Keeps each of the two values only where it equals `field`: with "a" pending and "b" active,
// only("a") gives "a" pending and nothing active.
FocusFields FocusFields::only(const QString &field) const {
    return {pending == field ? pending : std::nullopt, active == field ? active : std::nullopt};
}

// An initial segment wins over an initial step key: with both given, no summary is selected.
// canvasFocusStepKey_ is read from selectedSummaryStepKey_ and must therefore be declared after
// it, as members are initialised in the order of their declaration.
SolutionFlowEditController::SolutionFlowEditController(const SolutionFlowEditInputs &inputs,
                                                       SolutionFlowEditPresenter *presenter,
                                                       QObject *parent)
    : QObject(parent)
    , presenter_(presenter)
    , scopeKind_(inputs.scopeKind)
    , flowPassedIn_(inputs.flow != nullptr)
    , clock_(inputs.clock ? inputs.clock : &async::Clock::system())
    , focusHighlightDuration_(inputs.focusHighlightDuration)
    , flow_(openingFlow(inputs))
    , selectedSegmentId_(inputs.initialSegmentId)
    , selectedSummaryStepKey_(inputs.initialSegmentId ? std::nullopt : inputs.initialStepKey)
    , canvasFocusSegmentId_(inputs.initialSegmentId)
    , canvasFocusStepKey_(selectedSummaryStepKey_)
    , pendingFocusField_(normalizeSolutionFlowFocusField(inputs.initialFocusField))
    , validation_(std::make_unique<SolutionFlowValidationMemo>(inputs.ownerChildIds)) {
    // Taken after the collapsing and seeding, so neither of them counts as a change made by the
    // user. While this pointer is set, nothing has been edited.
    openingFlow_ = flow_;
    rebuild();
    scheduleCanvasFocusClear();
}

SolutionFlowEditController::~SolutionFlowEditController() = default;

// Each edit of the flow ends here, and a null flow is ignored. The derived data is rebuilt before
// the signal goes out, so whoever reads the controller in answer to it finds values that match the
// new flow.
void SolutionFlowEditController::setFlow(const ConstFlowPtr &flow) {
    if (!flow)
        return;
    // The first edit trades the opened flow for its digest, and hasChanged() compares contents
    // from then on.
    if (openingFlow_) {
        openingDigest_ = flowDigest(*openingFlow_);
        openingFlow_.reset();
    }
    flow_ = flow_ ? collapseTopologyOnlyMergeSegments(flow, *flow_)
                  : collapseTopologyOnlyMergeSegments(flow);
    rebuild();
    notify();
}

bool SolutionFlowEditController::hasChanged() const {
    // Nothing was set since the opening: the flow shown is the one opened.
    if (openingFlow_)
        return false;
    // An edit that was undone by hand gives the same JSON and so counts as no change. The whole
    // flow is written out for each call, which costs time on a long flow.
    return flowDigest(*flow_) != openingDigest_;
}

void SolutionFlowEditController::notify() {
    emit changed();
    scheduleCanvasFocusClear();
}

void SolutionFlowEditController::scheduleCanvasFocusClear() {
    // One queued clear is enough however many changes arrive before it runs.
    if ((!canvasFocusSegmentId_ && !canvasFocusStepKey_) || canvasFocusClearQueued_)
        return;
    canvasFocusClearQueued_ = true;
    // Queued behind the repaint the change asked for: the canvas sees the request once.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset before the clear, so that a focus requested in answer to its signal can queue
            // a clear of its own. Qt drops the queued call if the controller is destroyed first.
            canvasFocusClearQueued_ = false;
            if (open_)
                clearCanvasFocus();
        },
        Qt::QueuedConnection);
}

// The derived data comes first because the selection below is checked against segmentsById_.
// Calling this with an unchanged flow costs no more than that check.
void SolutionFlowEditController::rebuild() {
    // Values of the flow alone are kept across selection changes.
    if (derivedFrom_ != flow_) {
        const ConstFlowPtr previous = std::exchange(derivedFrom_, flow_);
        // While the structure stays the same, as when a text is edited, the metrics, titles and
        // root data are kept and only the segment map takes up the new objects.
        if (previous && sameFlowStructure(*previous, *flow_)) {
            replaceChangedSegments(*previous);
        } else {
            metrics_ = buildGraphMetrics(flow_->segments, flow_->edges);
            titles_ = buildSolutionSegmentTitles(flow_);
            segmentsById_.clear();
            for (const auto &segment : flow_->segments)
                segmentsById_.insert(segment->id, segment);
            needsLegacyMigration_ = detail::_needsLegacyMigration(*flow_);
            const auto root = findUniqueRootSegment(*flow_);
            stemHeadId_ = root && isStemAnalysisSegmentForFlow(*flow_, *root)
                              ? std::optional<QUuid>(root->id)
                              : std::nullopt;
            // The banner is for a problem's flow that was passed in and has no stem head; a flow
            // created here does not show it.
            showStemHeadBanner_ = scopeKind_ == protocol::SolutionFlowScopeKind::problem &&
                                  flowPassedIn_ && !stemHeadId_;
        }
        // Runs after both branches, so the warnings follow every change of the flow. The check
        // sees the edges of the metrics in place of the stored ones, in a copy that leaves flow_
        // as it is.
        auto checked = std::make_shared<protocol::SolutionFlow>(*flow_);
        checked->edges = metrics_.edges;
        warnings_ = app::buildIssueUiDisplayData(validation_->validate(checked).warnings);
    }
    // The selection correction: something is always selected while there are segments.
    const auto &segments = flow_->segments;
    // A selected summary key is not checked here; selectedSummary() gives null when no summary has
    // it.
    if (!selectedSegmentId_ && !selectedSummaryStepKey_) {
        if (!segments.isEmpty())
            selectedSegmentId_ = segments.first()->id;
    } else if (selectedSegmentId_ && !segmentsById_.contains(*selectedSegmentId_)) {
        // A selected segment that is gone gives way to the first one, or to nothing in an empty
        // flow.
        selectedSegmentId_ =
            segments.isEmpty() ? std::nullopt : std::optional<QUuid>(segments.first()->id);
    }
    // Looked up again each time, because an edit puts a new object under the same id.
    selectedSegment_ = selectedSegmentId_ ? segmentsById_.value(*selectedSegmentId_) : nullptr;
    // The head's id is its flow's only root: no other segment has it.
    selectedIsStemAnalysis_ = selectedSegment_ && stemHeadId_ == selectedSegment_->id;
}

// Compares the two flows index by index, so both must have the same number of segments in the same
// order; rebuild() calls this only when the structures match.
void SolutionFlowEditController::replaceChangedSegments(const protocol::SolutionFlow &previous) {
    const auto &segments = flow_->segments;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (segments[i] == previous.segments[i])
            continue;
        // The map holds an id's last segment.
        const QUuid &id = segments[i]->id;
        // With the ids A, B, A, a change to the first segment leaves the map alone, since its
        // entry for A is the third one.
        const bool last = std::none_of(segments.begin() + i + 1, segments.end(),
                                       [&](const SegmentPtr &later) { return later->id == id; });
        if (last)
            segmentsById_.insert(id, segments[i]);
    }
}

StepSummaryPtr SolutionFlowEditController::selectedSummary() const {
    if (!selectedSummaryStepKey_)
        return nullptr;
    for (const auto &summary : flow_->stepSummaries.value_or(ControllerSummaryList{}))
        if (summary->stepKey == *selectedSummaryStepKey_)
            return summary;
    return nullptr;
}

// `position` counts from 0 and serves only when the segment has no title of its own: position 0
// then gives "第1步".
QString SolutionFlowEditController::titleForSegment(const protocol::SolutionSegment &segment,
                                                    int position) const {
    const QString base = titles_.value(segment.id, QStringLiteral("第%1步").arg(position + 1));
    return displayTitleForSegment(base, metrics_, segment);
}

// The focus fields are shared by the segment and the summary editor. The one that is not selected
// gets none, so it cannot react to a field meant for the other.
FocusFields SolutionFlowEditController::segmentFocus() const {
    if (selectedSummaryStepKey_)
        return {};
    return {pendingFocusField_, activeFocusField_};
}

FocusFields SolutionFlowEditController::summaryFocus() const {
    if (!selectedSummaryStepKey_)
        return {};
    return {pendingFocusField_, activeFocusField_};
}

void SolutionFlowEditController::setQuestionExpanded(bool expanded) {
    if (questionExpanded_ == expanded)
        return;
    questionExpanded_ = expanded;
    notify();
}

// Replaces each entry with the segment's id. An unknown id is ignored, so a late update from an
// editor does not bring a removed segment back.
void SolutionFlowEditController::updateSegment(const SegmentPtr &segment) {
    if (!segment)
        return;
    auto segments = flow_->segments;
    bool replaced = false;
    for (auto &entry : segments)
        if (entry->id == segment->id) {
            entry = segment;
            replaced = true;
        }
    if (!replaced)
        return;
    onSegmentsChanged(segments);
}

// Swaps the segment list and nothing else; edges, summaries and ledger are those of the current
// flow.
void SolutionFlowEditController::onSegmentsChanged(const QList<SegmentPtr> &segments) {
    auto next = std::make_shared<protocol::SolutionFlow>(*flow_);
    next->segments = segments;
    setFlow(next);
}

void SolutionFlowEditController::onToggleStepSummary(const QString &stepKey) {
    const auto summaries = flow_->stepSummaries.value_or(ControllerSummaryList{});
    ControllerSummaryList next;
    bool removed = false;
    // One pass both looks for the step's summary and builds the list without it. If none was
    // found, `next` is a full copy and gets an empty summary at its end.
    for (const auto &summary : summaries) {
        if (summary->stepKey == stepKey)
            removed = true;
        else
            next.append(summary);
    }
    if (removed) {
        // With no summary and no segment selected, the rebuild in setFlow() falls back to the
        // first segment.
        if (selectedSummaryStepKey_ == stepKey)
            selectedSummaryStepKey_.reset();
    } else {
        auto added = std::make_shared<protocol::SolutionStepSummary>();
        added->stepKey = stepKey;
        next.append(std::move(added));
    }
    auto flow = std::make_shared<protocol::SolutionFlow>(*flow_);
    flow->stepSummaries = next;
    setFlow(flow);
}

// Replaces an existing summary and does not add one. An update for a step that has lost its
// segments, or for a summary toggled off meanwhile, is dropped.
void SolutionFlowEditController::onSummaryUpdated(const StepSummaryPtr &summary) {
    if (!summary)
        return;
    const bool stepExists =
        std::any_of(flow_->segments.begin(), flow_->segments.end(),
                    [&](const SegmentPtr &s) { return effectiveStepKey(*s) == summary->stepKey; });
    if (!stepExists)
        return;
    auto summaries = flow_->stepSummaries.value_or(ControllerSummaryList{});
    bool replaced = false;
    for (auto &entry : summaries)
        if (entry->stepKey == summary->stepKey) {
            entry = summary;
            replaced = true;
        }
    if (!replaced)
        return;
    auto flow = std::make_shared<protocol::SolutionFlow>(*flow_);
    flow->stepSummaries = summaries;
    setFlow(flow);
}

void SolutionFlowEditController::onLedgerChanged(const PropositionLedger &ledger) {
    // Ids are held as text without braces, the form they are compared in with the embeds. With P1,
    // P2, P3 before and P1, P3, P4 now, `removed` holds P2; the new P4 plays no part.
    QSet<QString> kept;
    for (const auto &proposition : ledger)
        kept.insert(proposition->id.toString(QUuid::WithoutBraces));
    QSet<QString> removed;
    for (const auto &proposition : flow_->propositionLedger.value_or(PropositionLedger{})) {
        const QString id = proposition->id.toString(QUuid::WithoutBraces);
        if (!kept.contains(id))
            removed.insert(id);
    }
    auto flow = std::make_shared<protocol::SolutionFlow>(*flow_);
    flow->propositionLedger = ledger;
    if (!removed.isEmpty()) {
        ControllerSummaryList summaries;
        for (const auto &summary : flow_->stepSummaries.value_or(ControllerSummaryList{})) {
            auto cleaned = detail::_cleanDeletedPropositionEmbeds(summary->summaryDelta, removed);
            // The cleaning returns its input when nothing was dropped, so an untouched summary
            // keeps its object.
            if (cleaned == summary->summaryDelta) {
                summaries.append(summary);
                continue;
            }
            auto copy = std::make_shared<protocol::SolutionStepSummary>(*summary);
            copy->summaryDelta = std::move(cleaned);
            summaries.append(std::move(copy));
        }
        flow->stepSummaries = summaries;
    }
    setFlow(flow);
}

// Moves the pending field to the active one, once. The pending value is gone before the signal, so
// a view that calls this again in answer to it does nothing.
void SolutionFlowEditController::consumePendingFieldFocus() {
    if (!pendingFocusField_)
        return;
    auto field = std::exchange(pendingFocusField_, std::nullopt);
    setActiveFocusField(std::move(field));
    notify();
}

// Sets the highlighted field and its time limit. It sends no signal for the new value, which is
// the caller's task; the alarm signals when it ends the highlight.
void SolutionFlowEditController::setActiveFocusField(std::optional<QString> field) {
    highlightAlarm_.reset();
    activeFocusField_ = field;
    if (!field || !open_)
        return;
    // The alarm remembers which field it was set for: one set for "a" leaves the highlight of "b"
    // alone. The value is captured by copy because `field` is gone by then.
    highlightAlarm_ = clock_->schedule(focusHighlightDuration_, [this, value = *field] {
        if (!open_ || activeFocusField_ != value)
            return;
        activeFocusField_.reset();
        notify();
    });
}

void SolutionFlowEditController::migrateLegacyFlow() {
    setFlow(detail::_migrateLegacyFlow(flow_));
}

// Saving has three outcomes. Strict violations refuse it, mere warnings ask first, and a flow with
// neither is handed over at once. The violations are collected now, while the warnings are those
// of the last rebuild.
void SolutionFlowEditController::save() {
    if (!open_)
        return;
    const QStringList violations = collectStrictPropositionViolations(flow_);
    if (!violations.isEmpty()) {
        presenter_->showSaveRefused(
            {.title = QStringLiteral("无法保存"),
             .intro = QStringLiteral("检测到以下命题引用违规，必须修复后才能保存："),
             .lines = bulleted(violations),
             .cancelLabel = QStringLiteral("返回修复"),
             .confirmLabel = {}});
        return;
    }
    if (warnings_.messages.isEmpty()) {
        finishSave();
        return;
    }
    presenter_->confirmSaveWithWarnings(
        {.title = QStringLiteral("存在未修复提示"),
         .intro = QStringLiteral("当前逻辑脉络存在以下问题，确定保存草稿并返回吗？"),
         .lines = bulleted(warnings_.messages),
         .cancelLabel = QStringLiteral("继续编辑"),
         .confirmLabel = QStringLiteral("保存草稿并返回")},
        [self = QPointer<SolutionFlowEditController>(this)](bool confirmed) {
            // The flow is read when the answer comes, so finishSave() hands over its state at that
            // moment.
            if (confirmed && self && self->open_)
                self->finishSave();
        });
}

void SolutionFlowEditController::finishSave() {
    // Normalised only on its way out: flow_ keeps its form, so the session can go on if the page
    // stays open.
    const ConstFlowPtr normalized = detail::_normalizeFlowBeforeSave(flow_);
    if (open_)
        presenter_->closeWithFlow(normalized);
}

// Gives the first segment with the id, whereas segmentsById_ holds the last; the two differ only
// when an id is repeated.
SegmentPtr SolutionFlowEditController::segmentById(const QUuid &id) const {
    for (const auto &segment : flow_->segments)
        if (segment->id == id)
            return segment;
    return nullptr;
}

void SolutionFlowEditController::clearCanvasFocus() {
    if (!canvasFocusSegmentId_ && !canvasFocusStepKey_)
        return;
    canvasFocusSegmentId_.reset();
    canvasFocusStepKey_.reset();
    // Emitted directly rather than through notify(), as there is no focus left to schedule a clear
    // for.
    emit changed();
}

// From here on save(), the dialogs' answers, the queued canvas clear and the highlight alarm do
// nothing, since each of them checks open_.
void SolutionFlowEditController::close() {
    open_ = false;
    highlightAlarm_.reset();
}

// A segment and a summary are not selected together, so each of the two selectors resets the
// other. An id that is not in the flow is corrected to the first segment by rebuild().
void SolutionFlowEditController::selectSegment(const QUuid &segmentId) {
    selectedSegmentId_ = segmentId;
    selectedSummaryStepKey_.reset();
    rebuild();
    notify();
}

void SolutionFlowEditController::selectSummary(const QString &stepKey) {
    selectedSummaryStepKey_ = stepKey;
    selectedSegmentId_.reset();
    rebuild();
    notify();
}

void SolutionFlowEditController::addSuccessor(const QUuid &segmentId, SuccessorOptions options) {
    const auto segment = segmentById(segmentId);
    if (!segment)
        return;
    const auto &segments = flow_->segments;
    // A branch joins the segment's own step, while the other choice opens a new step behind the
    // whole step, which is why it is given the step key instead of the segment id.
    applyInsertResult(options.asBranch
                          ? addBranchWithinStep(segments, validEdges(), segmentId, options.type)
                          : insertIndependentStepAfterStep(
                                segments, validEdges(), effectiveStepKey(*segment), options.type));
}

void SolutionFlowEditController::applyInsertResult(const FlowTopologyResult &result) {
    auto next = std::make_shared<protocol::SolutionFlow>(*flow_);
    next->segments = result.segments;
    next->edges = result.edges;
    // The selection and the canvas focus are set before setFlow(): its rebuild then finds the new
    // segment in the new flow, and its signal already carries the focus request.
    selectedSegmentId_ = result.selectedSegmentId;
    selectedSummaryStepKey_.reset();
    canvasFocusSegmentId_ = result.selectedSegmentId;
    setFlow(next);
}

// The refusals come first, then the removal is worked out and described to the user. The flow
// stays untouched until the user confirms.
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
    // Worked out before the question, so that the counts and names in the prompt describe the very
    // result that applyRemoval() is given.
    const auto removal = computeSegmentRemoval(flow_->segments, validEdges(), segmentId);
    const auto nameOf = [this](const QUuid &id) {
        return titles_.value(id, QStringLiteral("未命名环节"));
    };
    SegmentRemovalPrompt prompt;
    prompt.title = QStringLiteral("确认删除环节");
    // The counts appear only when the step loses its last segment: with two segments before it and
    // one after, the line names 2 upstream and 1 downstream. The name lists below are filled in
    // either case.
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
    // A summary stays as long as its step keeps a segment. Removing one of two segments of a step
    // leaves its summary, removing the second takes the summary along.
    QSet<QString> remainingKeys;
    for (const auto &segment : removal.remainingSegments)
        remainingKeys.insert(effectiveStepKey(*segment));
    ControllerSummaryList summaries;
    for (const auto &summary : flow_->stepSummaries.value_or(ControllerSummaryList{}))
        if (remainingKeys.contains(summary->stepKey))
            summaries.append(summary);
    PropositionLedger ledger;
    // Propositions outlive the segment. Only the link to it is taken out, in a copy, because the
    // old flow shares the entry.
    for (const auto &proposition : flow_->propositionLedger.value_or(PropositionLedger{})) {
        if (!proposition->linkedSegmentIds.contains(segmentId)) {
            ledger.append(proposition);
            continue;
        }
        auto unlinked = std::make_shared<protocol::SolutionProposition>(*proposition);
        unlinked->linkedSegmentIds.removeAll(segmentId);
        ledger.append(std::move(unlinked));
    }
    // The selection moves only if it was on the removed segment or on the summary of the emptied
    // step. In the latter case nothing is selected and rebuild() takes the first segment.
    if (selectedSegmentId_ == segmentId)
        selectedSegmentId_ = removal.nextSelectedSegmentId;
    if (removal.stepBecomesEmpty && selectedSummaryStepKey_ == removal.removedStepKey)
        selectedSummaryStepKey_.reset();
    auto next = std::make_shared<protocol::SolutionFlow>(*flow_);
    next->segments = removal.remainingSegments;
    next->edges = removal.edges;
    // An empty list is stored as an absent one.
    next->stepSummaries =
        summaries.isEmpty() ? std::nullopt : std::optional<ControllerSummaryList>(summaries);
    next->propositionLedger = ledger;
    setFlow(next);
}

void SolutionFlowEditController::editProposition(const PropositionPtr &proposition) {
    if (!proposition)
        return;
    // The callback keeps the id instead of the entry, so the edit lands on whatever entry has that
    // id when the answer comes. An answer without a document changes nothing.
    presenter_->editPropositionContent(
        proposition, [self = QPointer<SolutionFlowEditController>(this),
                      id = proposition->id](std::optional<delta::Delta> document) {
            if (document && self && self->open_)
                self->applyEditedProposition(id, *document);
        });
}

void SolutionFlowEditController::applyEditedProposition(const QUuid &propositionId,
                                                        const delta::Delta &document) {
    // The new ledger is built first, because the evidence below is rebuilt from the wording it
    // holds and not from the one in flow_.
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
        // None means the segment does not cite the proposition, and its object is shared with the
        // old flow.
        if (!claims) {
            segments.append(segment);
            continue;
        }
        auto refreshed = std::make_shared<protocol::SolutionSegment>(*segment);
        // Must come before the next line, which moves the claims away. The conditions text is
        // composed from the claims, so it would keep the old wording if it were not written again.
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

// Adds a proposition to the stem segment, and only while that segment is selected. A document that
// yields no text adds nothing.
void SolutionFlowEditController::createStemProposition(const delta::Delta &document) {
    const auto segment = selectedSegmentId_ ? segmentById(*selectedSegmentId_) : nullptr;
    if (!segment || !isStemAnalysisSegmentForFlow(*flow_, *segment))
        return;
    const auto proposition = buildPropositionFromDocument(document, {segment->id});
    if (proposition->text.isEmpty())
        return;
    // The link is recorded on both sides: the proposition was built with the segment's id, and the
    // segment now lists the proposition's id among those it introduces.
    auto stem = std::make_shared<protocol::SolutionSegment>(*segment);
    auto ids = segment->propositionIds.value_or(QList<QUuid>{});
    ids.append(proposition->id);
    stem->propositionIds = ids;
    auto segments = flow_->segments;
    // Compared by pointer, which finds exactly the entry segmentById() returned even if its id is
    // repeated.
    for (auto &entry : segments)
        if (entry == segment)
            entry = stem;
    auto ledger = flow_->propositionLedger.value_or(PropositionLedger{});
    ledger.append(proposition);
    // Segment and ledger change in one step, so no signal goes out while the segment names a
    // proposition that the ledger lacks.
    auto next = std::make_shared<protocol::SolutionFlow>(*flow_);
    next->segments = segments;
    next->propositionLedger = ledger;
    setFlow(next);
}

}  // namespace node_editing
