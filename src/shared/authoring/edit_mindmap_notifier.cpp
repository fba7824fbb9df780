#include "shared/authoring/edit_mindmap_notifier.h"

#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

namespace authoring {
namespace {

const QString kIllegalOperation = QStringLiteral("非法操作");
const QString kSyncInProgress = QStringLiteral("同步进行中，请稍候");
const QString kSelfLink = QStringLiteral("不可以让节点指向自身");
const QString kCycleOrDuplicate = QStringLiteral("存在循环引用或重复子节点");

OrderedIdSet withDirty(OrderedIdSet set, std::initializer_list<QUuid> ids) {
    for (const QUuid &id : ids)
        set = set.insert(id);
    return set;
}

// Flows keyed by scope: each incoming flow takes the place (and the id) of the stored flow of
// its scope, or is appended. Flows that do not change stay shared with the list they came from.
FlowList upsertFlowsByScope(const FlowList &existing, const QList<FlowPtr> &incoming) {
    QHash<QString, int> positions;
    bool repeatedScope = false;
    int position = 0;
    for (const auto &flow : existing) {
        const QString key = node_editing::solutionFlowScopeKey(*flow);
        if (positions.contains(key))
            repeatedScope = true;
        else
            positions.insert(key, position);
        ++position;
    }
    if (repeatedScope) {
        // A list that holds one scope twice collapses it, as the node editor's merge does.
        node_editing::SolutionFlowList stored;
        for (const auto &flow : existing)
            stored.push_back(std::const_pointer_cast<protocol::SolutionFlow>(flow));
        node_editing::SolutionFlowList added;
        for (const auto &flow : incoming)
            added.push_back(std::const_pointer_cast<protocol::SolutionFlow>(flow));
        return FlowList::fromRange(node_editing::upsertSolutionFlowsByScope(stored, added));
    }
    FlowList result = existing;
    for (const auto &flow : incoming) {
        const QString key = node_editing::solutionFlowScopeKey(*flow);
        const auto found = positions.constFind(key);
        if (found == positions.cend()) {
            positions.insert(key, result.size());
            result = result.pushBack(flow);
            continue;
        }
        const QUuid storedId = result[*found]->id;
        if (flow->id == storedId) {
            result = result.set(*found, flow);
        } else {
            auto copy = std::make_shared<protocol::SolutionFlow>(*flow);
            copy->id = storedId;
            result = result.set(*found, std::move(copy));
        }
    }
    return result;
}

bool sameFlowPayload(const FlowList &a, const FlowList &b) {
    if (a.size() != b.size())
        return false;
    bool samePointers = true;
    for (int index = 0; index < a.size() && samePointers; ++index)
        samePointers = a[index] == b[index];
    if (samePointers)
        return true;
    const auto texts = [](const FlowList &flows) {
        std::vector<std::string> result;
        result.reserve(flows.size());
        for (const auto &flow : flows)
            result.push_back(protocol::dumpJson(flow->toJson()));
        std::sort(result.begin(), result.end());
        return result;
    };
    return texts(a) == texts(b);
}

QList<FlowPtr> withScopeReference(const QList<FlowPtr> &flows) {
    QList<FlowPtr> kept;
    for (const auto &flow : flows)
        if (!flow->scopeRefId.trimmed().isEmpty())
            kept.push_back(flow);
    return kept;
}

}  // namespace

const state::Provider<EditMindmapToastPresenter> editMindmapToastPresenterProvider(
    "editMindmapToastPresenterProvider", [](state::Ref &) -> EditMindmapToastPresenter {
        return [](const QPointer<QWidget> &, const QString &title,
                  const std::optional<QString> &description) {
            qDebug().noquote() << "[toast]" << title << description.value_or(QString());
        };
    });

const MindmapTreeService EditMindmapNotifier::treeService_{};
const ProblemNodeRefService EditMindmapNotifier::refService_{};

ConstNodePtr mergeWithLiveChildren(const EditMindmapState &state, ConstNodePtr node) {
    const auto live = state.nodeById(node->id);
    if (!live || live->childrenIds == node->childrenIds)
        return node;
    return nodeWithChildren(*node, live->childrenIds);
}

// ---- build --------------------------------------------------------------------------------

state::AsyncValue<EditMindmapState> EditMindmapNotifier::build(state::Ref &ref) {
    std::optional<EditMindmapState> previous;
    try {
        previous = state().value();
    } catch (const state::StateError &) {
    }
    const ParentOverrides keptOverrides =
        previous ? previous->history().parentOverrides : ParentOverrides{};

    const auto &init = ref.watch(editMindmapInitProvider);
    if (init.hasError())
        return state::AsyncValue<EditMindmapState>::error(init.error(), init.stack(), previous);
    if (!init.hasData())
        return state::AsyncValue<EditMindmapState>::loading(previous);
    const EditSpectrumPtr &editSpectrum = *init.value();
    if (!editSpectrum || !editSpectrum->spectrum)
        return state::AsyncValue<EditMindmapState>::error(
            std::make_exception_ptr(state::StateError("Null check operator used on a null value")),
            {}, previous);
    const auto &spectrum = editSpectrum->spectrum;

    auto entry = std::make_shared<History>();
    entry->nodes = NodeSequence::fromNodes(spectrum->nodes);
    entry->removedNodeIds = IdList::fromRange(editSpectrum->removedNodes);
    entry->rootOrder = spectrum->rootNodeOrder;
    entry->rootOrderAuthoritative = !spectrum->rootNodeOrder.isEmpty();
    QList<NodeRefPtr> refs(editSpectrum->problemContentNodeRef.begin(),
                           editSpectrum->problemContentNodeRef.end());
    entry->problemContentNodeRefs = NodeRefList::fromRange(refs);
    entry->removedProblemContentIds = IdList::fromRange(editSpectrum->removedProblemContentIds);
    entry->parentOverrides = keptOverrides;
    if (spectrum->solutionFlows) {
        QList<FlowPtr> flows(spectrum->solutionFlows->begin(), spectrum->solutionFlows->end());
        entry->solutionFlows = FlowList::fromRange(flows);
    }

    EditMindmapState first(EditMindmapState::Fields{
        .history = entry,
        .canUndo = false,
        .canRedo = false,
        .historyLength = 1,
        .onloading = false,
        .spectrum = spectrum,
        .spectrumFollowsHistory = true,
        .violationMarkers = editSpectrum->violationMarkers,
        .synced = true,
        .editorDirty = false,
        .localSaved = true,
        .remoteSynced = true,
        .historyBaseRemoteSynced = true,
    });
    historyManager_ = std::make_unique<MindmapHistoryManager>(QList<HistoryPtr>{entry});
    return state::AsyncValue<EditMindmapState>::data(std::move(first));
}

const EditMindmapState &EditMindmapNotifier::current() const {
    const auto &value = state().value();
    if (!value)
        throw state::StateError("The mind map editor's state has no value");
    return *value;
}

// ---- history ------------------------------------------------------------------------------

MindmapHistoryManager &EditMindmapNotifier::historyManager() {
    if (!historyManager_)
        throw state::StateError("History manager is not initialized");
    return *historyManager_;
}

bool EditMindmapNotifier::refuseWhileSyncing() {
    const auto &value = state().value();
    if (!value || !value->onloading() || syncCommitDepth_ > 0)
        return false;
    // The sync restarts the history from what it sent: a step taken meanwhile would be lost.
    showToast({}, kSyncInProgress, std::nullopt);
    return true;
}

EditMindmapNotifier::SyncCommitScope::SyncCommitScope(EditMindmapNotifier &notifier)
    : notifier_(notifier) {
    ++notifier_.syncCommitDepth_;
}

EditMindmapNotifier::SyncCommitScope::~SyncCommitScope() {
    --notifier_.syncCommitDepth_;
}

void EditMindmapNotifier::setOnloading(bool onloading) {
    const auto &value = state().value();
    if (!value || value->onloading() == onloading)
        return;
    setState(state::AsyncValue<EditMindmapState>::data(value->copyWith({.onloading = onloading})));
}

bool EditMindmapNotifier::applyHistoryPatch(const StepFunction &step) {
    if (refuseWhileSyncing())
        return false;
    const std::optional<HistoryPatch> patch = step(current());
    if (!patch)
        return false;
    _commitHistoryToState(historyManager().applyMutation(*patch));
    return true;
}

bool EditMindmapNotifier::applyRecycleMutation(const std::optional<RecycleMutationResult> &result) {
    if (!result)
        return false;
    const IdList removed = result->removedNodeIds;
    return applyHistoryPatch([&](const EditMindmapState &) {
        HistoryPatch patch;
        patch.removedNodeIds = removed;
        return std::optional<HistoryPatch>(patch);
    });
}

HistoryPatch
EditMindmapNotifier::buildRemovalPatch(const ParentOverrides &parentOverrides,
                                       const BranchRemovalPlan &plan,
                                       const std::optional<IdList> &removedNodeIds) const {
    HistoryPatch patch;
    patch.nodes = plan.nodes;
    if (plan.rootOrderChanged)
        patch.rootOrder = plan.rootOrder;
    patch.removedNodeIds = removedNodeIds;
    patch.parentOverrides = parentOverrides;
    return patch;
}

void EditMindmapNotifier::undo() {
    if (refuseWhileSyncing())
        return;
    auto &manager = historyManager();
    if (manager.historyIndex() > 0)
        _jumpHistory(manager.historyIndex() - 1);
}

void EditMindmapNotifier::redo() {
    if (refuseWhileSyncing())
        return;
    auto &manager = historyManager();
    if (manager.historyIndex() < static_cast<int>(manager.histories().size()) - 1)
        _jumpHistory(manager.historyIndex() + 1);
}

void EditMindmapNotifier::_jumpHistory(int position) {
    _commitHistoryToState(historyManager().jumpTo(position));
}

void EditMindmapNotifier::resetHistory(QList<HistoryPtr> entries, SpectrumPtr spectrum,
                                       bool historyBaseRemoteSynced,
                                       ViolationMarkers violationMarkers, int historyIndex,
                                       std::optional<bool> onloading) {
    const auto result = historyManager().resetWith(std::move(entries), historyIndex);
    _commitHistoryToState(result, std::move(spectrum), historyBaseRemoteSynced, onloading,
                          std::move(violationMarkers));
}

void EditMindmapNotifier::_commitHistoryToState(const MindmapHistoryResult &result,
                                                std::optional<SpectrumPtr> bankOverride,
                                                std::optional<bool> historyBaseRemoteSynced,
                                                std::optional<bool> onloading,
                                                std::optional<ViolationMarkers> violationMarkers) {
    const EditMindmapState &now = current();
    const bool baseSynced = historyBaseRemoteSynced.value_or(now.historyBaseRemoteSynced());
    EditMindmapState::Changes changes;
    if (bankOverride)
        changes.spectrum = *bankOverride;
    else
        changes.spectrumFollowsHistory = true;
    changes.history = result.history;
    changes.canUndo = result.canUndo;
    changes.canRedo = result.canRedo;
    changes.historyLength = result.historyLength;
    changes.historyBaseRemoteSynced = baseSynced;
    changes.synced = result.isAtBase;
    changes.localSaved = result.isAtBase;
    changes.editorDirty = !result.isAtBase;
    changes.remoteSynced = result.isAtBase && baseSynced;
    changes.onloading = onloading;
    changes.violationMarkers = violationMarkers;
    setState(state::AsyncValue<EditMindmapState>::data(now.copyWith(changes)));
}

void EditMindmapNotifier::markEditorDirty() {
    const auto &value = state().value();
    if (!value)
        return;
    setState(state::AsyncValue<EditMindmapState>::data(
        value->copyWith({.editorDirty = true, .localSaved = false, .remoteSynced = false})));
}

void EditMindmapNotifier::markLocalSaved() {
    const auto &value = state().value();
    if (!value)
        return;
    setState(state::AsyncValue<EditMindmapState>::data(
        value->copyWith({.editorDirty = false, .localSaved = true})));
}

// ---- toasts and link checks ---------------------------------------------------------------

void EditMindmapNotifier::showToast(const QPointer<QWidget> &context, const QString &title,
                                    const std::optional<QString> &description) {
    const auto presenter = ref().read(editMindmapToastPresenterProvider);
    if (presenter)
        presenter(context, title, description);
}

void EditMindmapNotifier::refuseLink(const QPointer<QWidget> &context, const QString &description) {
    showToast(context, kIllegalOperation, description);
}

std::optional<QString> EditMindmapNotifier::validateLink(const EditMindmapState &state,
                                                         const protocol::ServerNode *parent,
                                                         const protocol::ServerNode &node) const {
    if (!parent)
        return std::nullopt;
    if (parent->id == node.id)
        return kSelfLink;
    if (parent->childrenIds.contains(node.id))
        return kCycleOrDuplicate;
    // The tree as it will stand with this copy of the node in it.
    const NodeSequence nodes =
        state.history().nodes.replace(std::make_shared<protocol::ServerNode>(node));
    if (isSameOrBelow(nodes, node.id, parent->id))
        return kCycleOrDuplicate;
    return std::nullopt;
}

// ---- tree mutations -----------------------------------------------------------------------

void EditMindmapNotifier::addNode(ConstNodePtr node, int position) {
    applyHistoryPatch([&](const EditMindmapState &state) {
        const History &history = state.history();
        HistoryPatch patch;
        patch.nodes = history.nodes.append(node);
        patch.rootOrder = treeService_.insertRootId(
            treeService_.currentRootOrderForHistory(history, *patch.nodes), node->id, position - 1);
        patch.dirtyNodeIds = withDirty(history.dirtyNodeIds, {node->id});
        patch.problemContentNodeRefs =
            refService_.updateNodeRefs(history.problemContentNodeRefs, *node);
        return std::optional<HistoryPatch>(std::move(patch));
    });
}

void EditMindmapNotifier::addChildContent(int position, ConstNodePtr child, ConstNodePtr parent,
                                          const QPointer<QWidget> &context) {
    std::optional<QString> refusal;
    applyHistoryPatch([&](const EditMindmapState &state) -> std::optional<HistoryPatch> {
        const History &history = state.history();
        NodeSequence nodes = history.nodes.replace(child);
        // A child already under this parent moves; one that would close a cycle is refused.
        if (parent->id == child->id)
            refusal = kSelfLink;
        else if (isSameOrBelow(nodes, child->id, parent->id))
            refusal = kCycleOrDuplicate;
        if (refusal)
            return std::nullopt;
        nodes = treeService_.attachChild(nodes, parent->id, child->id, position - 1);
        HistoryPatch patch;
        patch.rootOrder = treeService_.removeRootId(
            treeService_.currentRootOrderForHistory(history, nodes), child->id);
        patch.nodes = std::move(nodes);
        patch.dirtyNodeIds = withDirty(history.dirtyNodeIds, {child->id, parent->id});
        patch.problemContentNodeRefs =
            refService_.updateNodeRefs(history.problemContentNodeRefs, *child);
        return patch;
    });
    if (refusal)
        refuseLink(context, *refusal);
}

void EditMindmapNotifier::addParentContent(ConstNodePtr newParent, ConstNodePtr child,
                                           const mindmap::NodeRelation &relation) {
    applyHistoryPatch([&](const EditMindmapState &state) {
        const History &history = state.history();
        const ConstNodePtr parent = nodeWithChildren(*newParent, {child->id});
        HistoryPatch patch;
        patch.nodes = history.nodes.append(parent);
        RootOrder roots = treeService_.currentRootOrderForHistory(history, *patch.nodes);
        const auto childPosition = roots.indexOf(child->id);
        if (childPosition >= 0) {
            roots.removeAt(childPosition);
            roots = treeService_.insertRootId(roots, parent->id, static_cast<int>(childPosition));
        } else {
            roots = treeService_.insertRootId(roots, parent->id, relation.order - 1);
        }
        patch.rootOrder = std::move(roots);
        patch.dirtyNodeIds = withDirty(history.dirtyNodeIds, {parent->id, child->id});
        patch.problemContentNodeRefs =
            refService_.updateNodeRefs(history.problemContentNodeRefs, *parent);
        return std::optional<HistoryPatch>(std::move(patch));
    });
}

void EditMindmapNotifier::linkNode(ConstNodePtr parent, ConstNodePtr node,
                                   const QPointer<QWidget> &context, int position) {
    const auto refusal = validateLink(current(), parent.get(), *node);
    if (refusal) {
        refuseLink(context, *refusal);
        return;
    }
    applyHistoryPatch([&](const EditMindmapState &state) {
        const History &history = state.history();
        HistoryPatch patch;
        NodeSequence nodes = history.nodes.replace(node);
        if (!parent) {
            patch.rootOrder = treeService_.insertRootId(
                treeService_.currentRootOrderForHistory(history, nodes), node->id, position - 1);
        } else {
            nodes = treeService_.attachChild(nodes, parent->id, node->id, position - 1);
            patch.rootOrder = treeService_.removeRootId(
                treeService_.currentRootOrderForHistory(history, nodes), node->id);
        }
        patch.nodes = std::move(nodes);
        return std::optional<HistoryPatch>(std::move(patch));
    });
}

void EditMindmapNotifier::applyTransaction(ConstNodePtr node,
                                           const QList<ChildLinkInfo> &childLinks,
                                           const QList<FlowPtr> &flowDrafts,
                                           const QPointer<QWidget> &context) {
    QList<QString> refusals;
    applyHistoryPatch([&](const EditMindmapState &state) {
        refusals.clear();
        const History &history = state.history();
        const ConstNodePtr merged = mergeWithLiveChildren(state, node);
        NodeSequence nodes = treeService_.replaceNode(history.nodes, merged);
        OrderedIdSet dirty = history.dirtyNodeIds.insert(merged->id);
        NodeRefList refs = refService_.updateNodeRefs(history.problemContentNodeRefs, *merged);
        QList<QUuid> attached;
        for (const auto &link : childLinks) {
            const NodeSequence withChild = nodes.replace(link.child);
            // Only this link is skipped: the node's own content is still committed.
            if (link.parent && link.parent->id == link.child->id) {
                refusals.push_back(kSelfLink);
                continue;
            }
            if (link.parent && isSameOrBelow(withChild, link.child->id, link.parent->id)) {
                refusals.push_back(kCycleOrDuplicate);
                continue;
            }
            nodes = link.parent ? treeService_.attachChild(withChild, link.parent->id,
                                                           link.child->id, link.index - 1)
                                : withChild;
            attached.push_back(link.child->id);
            refs = refService_.updateNodeRefs(refs, *link.child);
            dirty = dirty.insert(link.child->id);
        }
        HistoryPatch patch;
        RootOrder roots = treeService_.currentRootOrderForHistory(history, nodes);
        for (const QUuid &id : attached)
            roots = treeService_.removeRootId(roots, id);
        patch.rootOrder = std::move(roots);
        patch.nodes = std::move(nodes);
        patch.dirtyNodeIds = std::move(dirty);
        patch.problemContentNodeRefs = std::move(refs);
        if (!flowDrafts.isEmpty())
            patch.solutionFlows = upsertFlowsByScope(history.solutionFlows, flowDrafts);
        return std::optional<HistoryPatch>(std::move(patch));
    });
    for (const QString &refusal : refusals)
        refuseLink(context, refusal);
}

void EditMindmapNotifier::applyChildLinks(const QList<ChildLinkInfo> &links,
                                          const QPointer<QWidget> &context) {
    for (const auto &link : links)
        addChildContent(link.index, link.child, link.parent, context);
}

void EditMindmapNotifier::changeRelationIndex(int position, const QUuid &nodeId,
                                              ConstNodePtr parent) {
    applyHistoryPatch([&](const EditMindmapState &state) {
        const History &history = state.history();
        HistoryPatch patch;
        if (!parent) {
            patch.nodes = history.nodes;
            patch.rootOrder = treeService_.insertRootId(
                treeService_.currentRootOrderForHistory(history, history.nodes), nodeId, position);
        } else {
            patch.nodes = treeService_.moveChild(history.nodes, parent->id, nodeId, position);
        }
        return std::optional<HistoryPatch>(std::move(patch));
    });
}

void EditMindmapNotifier::registerDetachedNode(ConstNodePtr node,
                                               const std::optional<QList<FlowPtr>> &flows) {
    applyHistoryPatch([&](const EditMindmapState &state) {
        const History &history = state.history();
        HistoryPatch patch;
        patch.nodes = treeService_.replaceNode(history.nodes, node);
        patch.dirtyNodeIds = history.dirtyNodeIds.insert(node->id);
        patch.problemContentNodeRefs =
            refService_.updateNodeRefs(history.problemContentNodeRefs, *node);
        if (flows && !flows->isEmpty())
            patch.solutionFlows = upsertFlowsByScope(history.solutionFlows, *flows);
        return std::optional<HistoryPatch>(std::move(patch));
    });
}

void EditMindmapNotifier::editContent(ConstNodePtr nodeIn) {
    applyHistoryPatch([&](const EditMindmapState &state) {
        const History &history = state.history();
        const ConstNodePtr node = mergeWithLiveChildren(state, nodeIn);
        const ConstNodePtr live = history.nodes.find(node->id);
        HistoryPatch patch;
        patch.nodes = treeService_.replaceNode(history.nodes, node);
        patch.dirtyNodeIds = history.dirtyNodeIds.insert(node->id);
        patch.problemContentNodeRefs =
            refService_.updateNodeRefs(history.problemContentNodeRefs, *node);

        QSet<QUuid> kept;
        for (const auto &problem : node->problems)
            if (problem->contentId)
                kept.insert(*problem->contentId);
        QList<QUuid> candidates;
        if (live)
            for (const auto &problem : live->problems)
                if (problem->contentId && !kept.contains(*problem->contentId))
                    candidates.push_back(*problem->contentId);
        // The used ids need a pass over every problem, made only when something can change.
        if (candidates.isEmpty() && history.removedProblemContentIds.empty())
            return std::optional<HistoryPatch>(std::move(patch));
        QSet<QUuid> used;
        for (const auto &each : *patch.nodes)
            for (const auto &problem : each->problems)
                if (problem->contentId)
                    used.insert(*problem->contentId);
        QList<QUuid> removed;
        QSet<QUuid> seen;
        for (const QUuid &id : history.removedProblemContentIds)
            if (!used.contains(id) && !seen.contains(id)) {
                removed.push_back(id);
                seen.insert(id);
            }
        for (const QUuid &id : candidates)
            if (!used.contains(id) && !seen.contains(id)) {
                removed.push_back(id);
                seen.insert(id);
            }
        patch.removedProblemContentIds = IdList::fromRange(removed);
        return std::optional<HistoryPatch>(std::move(patch));
    });
}

void EditMindmapNotifier::restoreBranchFromSnapshot(const QList<ConstNodePtr> &snapshotNodes,
                                                    const RootOrder &snapshotRootOrder,
                                                    ConstNodePtr node) {
    int refused = 0;
    applyHistoryPatch([&](const EditMindmapState &state) {
        refused = 0;
        const History &history = state.history();
        QHash<QUuid, ConstNodePtr> snapshot;
        for (const auto &each : snapshotNodes)
            snapshot.insert(each->id, each);

        // The branch, depth first; ids the snapshot does not hold are kept but not expanded.
        QList<QUuid> branch;
        QSet<QUuid> inBranch;
        QList<QUuid> stack{node->id};
        while (!stack.isEmpty()) {
            const QUuid id = stack.takeLast();
            if (inBranch.contains(id))
                continue;
            inBranch.insert(id);
            branch.push_back(id);
            const auto found = snapshot.constFind(id);
            if (found == snapshot.cend())
                continue;
            for (auto child = (*found)->childrenIds.crbegin();
                 child != (*found)->childrenIds.crend(); ++child)
                if (!inBranch.contains(*child))
                    stack.push_back(*child);
        }
        QHash<QUuid, QUuid> snapshotParents;
        for (const auto &each : snapshotNodes)
            for (const QUuid &child : each->childrenIds)
                snapshotParents.insert(child, each->id);

        NodeSequence nodes = history.nodes;
        for (const QUuid &id : branch)
            if (!nodes.contains(id) && snapshot.contains(id))
                nodes = nodes.append(snapshot.value(id));
        for (const QUuid &id : branch) {
            const auto found = snapshot.constFind(id);
            if (found == snapshot.cend())
                continue;
            const auto &children = (*found)->childrenIds;
            for (int position = 0; position < children.size(); ++position) {
                const QUuid &child = children[position];
                if (!inBranch.contains(child))
                    continue;
                // The live tree may have changed: an attachment that would close a cycle
                // is skipped.
                if (child == id || isSameOrBelow(nodes, child, id)) {
                    ++refused;
                    continue;
                }
                nodes = treeService_.attachChild(nodes, id, child, position);
            }
        }

        std::optional<QUuid> parentId;
        if (snapshotParents.contains(node->id))
            parentId = snapshotParents.value(node->id);
        else if (const QUuid *override = history.parentOverrides.find(node->id))
            parentId = *override;
        RootOrder roots = treeService_.currentRootOrderForHistory(history, nodes);
        bool asRoot = !parentId || !nodes.contains(*parentId);
        if (!asRoot && isSameOrBelow(nodes, node->id, *parentId)) {
            // Its parent now lies below it: it goes back as a root.
            ++refused;
            asRoot = true;
        }
        if (asRoot) {
            const auto position = snapshotRootOrder.indexOf(node->id);
            roots = treeService_.insertRootId(
                roots, node->id, position >= 0 ? static_cast<int>(position) : roots.size());
        } else {
            const auto parentSnapshot = snapshot.constFind(*parentId);
            const int position = parentSnapshot == snapshot.cend()
                                     ? 0
                                     : static_cast<int>((*parentSnapshot)->childrenIds.size());
            nodes = treeService_.attachChild(nodes, *parentId, node->id, position);
            roots = treeService_.removeRootId(roots, node->id);
        }
        roots = treeService_.sanitizeRootOrder(nodes, roots, !history.rootOrderAuthoritative);
        HistoryPatch patch;
        patch.nodes = treeService_.applyRootOrder(nodes, roots);
        patch.rootOrder = std::move(roots);
        QList<QUuid> bin;
        for (const QUuid &id : history.removedNodeIds)
            if (!inBranch.contains(id))
                bin.push_back(id);
        patch.removedNodeIds = IdList::fromRange(bin);
        OrderedIdSet dirty = history.dirtyNodeIds;
        NodeRefList refs = history.problemContentNodeRefs;
        for (const QUuid &id : branch) {
            dirty = dirty.insert(id);
            if (const auto found = snapshot.constFind(id); found != snapshot.cend())
                refs = refService_.updateNodeRefs(refs, **found);
        }
        patch.dirtyNodeIds = std::move(dirty);
        patch.problemContentNodeRefs = std::move(refs);
        return std::optional<HistoryPatch>(std::move(patch));
    });
    for (int index = 0; index < refused; ++index)
        refuseLink({}, kCycleOrDuplicate);
}

// ---- flows --------------------------------------------------------------------------------

void EditMindmapNotifier::upsertSolutionFlowsForNode(const QList<FlowPtr> &flows,
                                                     const QUuid &nodeId) {
    const QList<FlowPtr> kept = withScopeReference(flows);
    if (kept.isEmpty())
        return;
    const bool recorded =
        applyHistoryPatch([&](const EditMindmapState &state) -> std::optional<HistoryPatch> {
            const History &history = state.history();
            FlowList merged = upsertFlowsByScope(history.solutionFlows, kept);
            if (sameFlowPayload(merged, history.solutionFlows))
                return std::nullopt;
            HistoryPatch patch;
            patch.solutionFlows = std::move(merged);
            patch.dirtyNodeIds = history.dirtyNodeIds.insert(nodeId);
            return patch;
        });
    if (recorded)
        recordUserEdit(nodeId);
}

void EditMindmapNotifier::removeProblemScopedSolutionFlow(const QUuid &nodeId,
                                                          const QString &scopeRefId) {
    const QString reference = scopeRefId.trimmed();
    if (reference.isEmpty())
        return;
    const bool recorded =
        applyHistoryPatch([&](const EditMindmapState &state) -> std::optional<HistoryPatch> {
            const History &history = state.history();
            QList<FlowPtr> kept;
            for (const auto &flow : history.solutionFlows)
                if (!(flow->scopeKind == protocol::SolutionFlowScopeKind::problem &&
                      flow->scopeRefId == reference))
                    kept.push_back(flow);
            if (kept.size() == history.solutionFlows.size())
                return std::nullopt;
            HistoryPatch patch;
            patch.solutionFlows = FlowList::fromRange(kept);
            patch.dirtyNodeIds = history.dirtyNodeIds.insert(nodeId);
            return patch;
        });
    if (recorded)
        recordUserEdit(nodeId);
}

}  // namespace authoring
