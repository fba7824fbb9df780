#include "shared/authoring/versions/draft_detector.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_handler.h"
#include "shared/authoring/versions/silent_report_internal.h"

#include <QMetaObject>
#include <QSet>

#include <exception>
#include <stdexcept>

namespace authoring {

namespace {

// The tags keep the names that reported failures have always carried ("DraftDetectionMixin.…"),
// so that collected reports stay comparable across the rename of the class.
using detail::reportSilently;

}  // namespace

const SnapshotComparisonService DraftDetector::comparison_{};

DraftDetector::DraftDetector(EditMindmapNotifier &notifier,
                             node_editing::NodeEditSessionStack &stack)
    : notifier_(notifier)
    , stack_(stack) {}

bool DraftDetector::hasPendingEditorDrafts() const {
    const auto &value = notifier_.state().value();
    if (!value)
        return false;
    for (const auto &session : stack_.state())
        if (sessionHasPendingDraft(*value, *session))
            return true;
    return false;
}

QList<QUuid> DraftDetector::pendingDraftNodeIds() const {
    QList<QUuid> ids;
    const auto &value = notifier_.state().value();
    if (!value)
        return ids;
    for (const auto &session : stack_.state()) {
        const QUuid nodeId = session->nodeId();
        if (!ids.contains(nodeId) && sessionHasPendingDraft(*value, *session))
            ids.append(nodeId);
    }
    return ids;
}

ConstNodePtr
DraftDetector::buildComparableLiveNodeForDraftCheck(const ConstNodePtr &live,
                                                    const protocol::ServerNode &opened) {
    if (live->kind != protocol::ServerNodeKind::problem ||
        opened.kind != protocol::ServerNodeKind::problem)
        return live;
    bool changed = false;
    QList<std::shared_ptr<protocol::Problem>> problems;
    for (const auto &problem : live->problems) {
        std::shared_ptr<protocol::ProblemContent> loaded;
        if (problem && !problem->content && problem->contentId)
            for (const auto &candidate : opened.problems)
                if (candidate && candidate->contentId == problem->contentId && candidate->content) {
                    loaded = candidate->content;
                    break;
                }
        if (loaded) {
            problems.append(problem->copyWith({.content = loaded}));
            changed = true;
        } else {
            problems.append(problem);
        }
    }
    if (!changed)
        return live;
    // Shares everything but the problem list with the live node, which is not changed.
    auto comparable = std::make_shared<protocol::ServerNode>(*live);
    comparable->problems = std::move(problems);
    return comparable;
}

bool DraftDetector::sessionHasPendingDraft(
    const EditMindmapState &state, const node_editing::NodeEditSessionContext &session) const {
    if (session.transaction && session.transaction->hasOperations())
        return true;
    const QUuid nodeId = session.nodeId();
    const auto live = state.nodeById(nodeId);
    if (!live) {
        // A node new to the map is not there yet; only one that left it closes its editor.
        if (!session.newToMap)
            _scheduleStaleSessionCleanup(nodeId);
        return false;
    }
    try {
        const auto comparable = buildComparableLiveNodeForDraftCheck(live, *session.node);
        if (!session.currentNodeSnapshot)
            throw std::logic_error("The editor session gives no current node");
        const ConstNodePtr editorNode = mergeWithLiveChildren(state, session.currentNodeSnapshot());
        if (comparison_.isSameNodeSnapshot(*comparable, *editorNode))
            return false;
        const QString path = comparison_.firstNormalizedMismatchPath(*comparable, *editorNode);
        if (comparison_.shouldIgnoreStaleSessionFieldMismatch(path, notifier_.userEditedNodeIds,
                                                              nodeId))
            return false;
        if (comparison_.shouldIgnoreHydrationGapMismatch(*editorNode, *comparable, path,
                                                         notifier_.userEditedNodeIds, nodeId))
            return false;
        return true;
    } catch (...) {
        reportSilently(QStringLiteral("DraftDetectionMixin.sessionHasPendingDraft"));
        // The editor stays open and counts as unsaved: closing it would drop the typed text.
        return true;
    }
}

void DraftDetector::_scheduleStaleSessionCleanup(const QUuid &nodeId) const {
    if (notifier_.scheduledCleanupNodeIds.contains(nodeId))
        return;
    notifier_.scheduledCleanupNodeIds.insert(nodeId);
    // After the current synchronous work: the detection that asked may be reading the stack.
    QMetaObject::invokeMethod(
        &notifier_.queueContext,
        [notifier = &notifier_, stack = &stack_, stackAlive = stack_.aliveToken(), nodeId] {
            try {
                if (!stackAlive.expired())
                    stack->popByNodeId(nodeId);
            } catch (...) {
                reportSilently(QStringLiteral("DraftDetectionMixin._scheduleStaleSessionCleanup"));
            }
            notifier->scheduledCleanupNodeIds.remove(nodeId);
        },
        Qt::QueuedConnection);
}

const state::Provider<QList<QUuid>> pendingDraftNodeIdsProvider(
    "pendingDraftNodeIdsProvider",
    [](state::Ref &ref) -> QList<QUuid> {
        const auto &stack = ref.watch(node_editing::nodeEditSessionStackProvider);
        if (stack.isEmpty())
            return {};
        ref.watch(editMindmapProvider);
        return DraftDetector(ref.notifier(editMindmapProvider),
                             ref.notifier(node_editing::nodeEditSessionStackProvider))
            .pendingDraftNodeIds();
    },
    state::Lifetime::autoDispose);

bool followEditorChange(state::Container &container, const QString &editorSessionId,
                        const QUuid &nodeId) {
    auto &notifier = container.notifier(editMindmapProvider);
    const auto &value = notifier.state().value();
    if (!value)
        return notifier.hasEditorMark(editorSessionId);
    auto &stack = container.notifier(node_editing::nodeEditSessionStackProvider);
    const node_editing::SessionPtr session = node_editing::sessionForNode(stack.state(), nodeId);
    // A node the map does not hold yet has nothing to compare with: its editor's changes count.
    const bool pending = !session || !value->nodeById(nodeId) ||
                         DraftDetector(notifier, stack).sessionHasPendingDraft(*value, *session);
    // Marked once while the draft lasts: a local save meanwhile leaves the flags as it set them.
    if (pending && !notifier.hasEditorMark(editorSessionId))
        notifier.markEditorDirty(editorSessionId);
    else if (!pending)
        notifier.withdrawEditorDirty(editorSessionId);
    // A withdrawal that leaves the flags as they are publishes nothing: the drafts are looked at
    // again all the same, but only when this editor's answer changed, since a look compares
    // every open editor.
    if (container.isBuilt(pendingDraftNodeIdsProvider) &&
        container.read(pendingDraftNodeIdsProvider).contains(nodeId) != pending)
        container.invalidate(pendingDraftNodeIdsProvider);
    return pending;
}

}  // namespace authoring
