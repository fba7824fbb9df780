/*
 * Computes the edits of the mind map as history patches, leaving the given state untouched. An
 * edit builds a new node list from the history and, where the structure changes, derives the root
 * order from that new list, so the nodes must be updated first. Edits that bring in node content
 * also mark the nodes as dirty and refresh the references their problems hold. Refusals travel
 * beside the patch: a single link that would form a cycle yields no patch, while a transaction or
 * restore skips that link and keeps the rest. A result with neither means there was nothing to do.
 */
#include "shared/authoring/editing/tree_mutations.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"
#include "shared/authoring/editing/mindmap_tree_service.h"
#include "shared/authoring/editing/problem_node_ref_service.h"
#include "shared/mindmap/model/node_relation.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace authoring {
namespace {

const QString kSelfLink = QStringLiteral("不可以让节点指向自身");
const QString kCycleOrDuplicate = QStringLiteral("存在循环引用或重复子节点");

const MindmapTreeService treeService_{};
const ProblemNodeRefService refService_{};

// Wraps a patch that met no refusal.
MutationResult step(HistoryPatch patch) {
    return {std::move(patch), {}};
}

OrderedIdSet withDirty(OrderedIdSet set, std::initializer_list<QUuid> ids) {
    for (const QUuid &id : ids)
        set = set.insert(id);
    return set;
}

// Flows keyed by scope: each incoming flow takes the place (and the id) of the stored flow of
// its scope, or is appended. Flows that do not change stay shared with the list they came from.
FlowList upsertFlowsByScope(const FlowList &existing, const QList<FlowPtr> &incoming) {
    // Maps each scope to the position of its first flow, which is where an incoming flow of that
    // scope goes.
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
        // The cast is there to fit the list type of the node editor. The pointers still lead to
        // the flows that the history holds.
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
            // The size before the append is the index of the new flow: with three flows stored, a
            // new scope gets position 3. A second incoming flow of that scope then replaces it
            // instead of being added again.
            positions.insert(key, result.size());
            result = result.pushBack(flow);
            continue;
        }
        // The stored id survives the replacement, so whatever refers to the flow by id still finds
        // it after its content changes.
        const QUuid storedId = result[*found]->id;
        if (flow->id == storedId) {
            result = result.set(*found, flow);
        } else {
            // The incoming flow is shared and const, so the id is changed in a copy.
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
    // Equal pointers at every position mean equal content, which spares the JSON comparison below.
    bool samePointers = true;
    for (int index = 0; index < a.size() && samePointers; ++index)
        samePointers = a[index] == b[index];
    if (samePointers)
        return true;
    // Sorting the texts makes the comparison ignore the order of the flows but still count
    // repeats: a, b equals b, a, while a, a, b differs from a, b, b.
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
    // A reference made of spaces alone counts as missing. The flow itself is not trimmed.
    for (const auto &flow : flows)
        if (!flow->scopeRefId.trimmed().isEmpty())
            kept.push_back(flow);
    return kept;
}

}  // namespace

ConstNodePtr mergeWithLiveChildren(const EditMindmapState &state, ConstNodePtr node) {
    // A copy held by an editor may carry an outdated child list, so the live list wins and the
    // rest of the copy is kept. A node that is not in the state yet keeps the children it came
    // with.
    const auto live = state.nodeById(node->id);
    if (!live || live->childrenIds == node->childrenIds)
        return node;
    return nodeWithChildren(*node, live->childrenIds);
}

std::optional<QString> linkRefusal(const EditMindmapState &state,
                                   const protocol::ServerNode *parent,
                                   const protocol::ServerNode &node) {
    // A link to the root level has no parent that could lie below the node, so it cannot close a
    // cycle.
    if (!parent)
        return std::nullopt;
    // Must come before the search below, which also answers yes for equal ids and would give the
    // other message.
    if (parent->id == node.id)
        return kSelfLink;
    // Here a node already under this parent is refused, whereas addChildNode moves it.
    if (parent->childrenIds.contains(node.id))
        return kCycleOrDuplicate;
    // The tree as it will stand with this copy of the node in it.
    const NodeSequence nodes =
        state.history().nodes.replace(std::make_shared<protocol::ServerNode>(node));
    // If the copy of B lists C as a child, linking B under C is refused, because C would then lie
    // both above and below B.
    if (isSameOrBelow(nodes, node.id, parent->id))
        return kCycleOrDuplicate;
    return std::nullopt;
}

MutationResult addRootNode(const EditMindmapState &state, ConstNodePtr node, int position) {
    const History &history = state.history();
    HistoryPatch patch;
    // The node is put in first because the root order on the next lines is derived from the new
    // list.
    patch.nodes = history.nodes.append(node);
    // Callers count positions from 1 and the tree service from 0, so position 1 becomes index 0.
    patch.rootOrder = treeService_.insertRootId(
        treeService_.currentRootOrderForHistory(history, *patch.nodes), node->id, position - 1);
    patch.dirtyNodeIds = withDirty(history.dirtyNodeIds, {node->id});
    patch.problemContentNodeRefs =
        refService_.updateNodeRefs(history.problemContentNodeRefs, *node);
    return step(std::move(patch));
}

MutationResult addChildNode(const EditMindmapState &state, int position, ConstNodePtr child,
                            ConstNodePtr parent) {
    const History &history = state.history();
    // The given copy of the child goes in before the checks, so that its own child list takes part
    // in the search for a cycle.
    NodeSequence nodes = history.nodes.replace(child);
    // A child already under this parent moves; one that would close a cycle is refused.
    if (parent->id == child->id)
        return {std::nullopt, {kSelfLink}};
    // Asks whether the parent lies below the child, in which case the new link would close a loop.
    if (isSameOrBelow(nodes, child->id, parent->id))
        return {std::nullopt, {kCycleOrDuplicate}};
    nodes = treeService_.attachChild(nodes, parent->id, child->id, position - 1);
    HistoryPatch patch;
    // A node that has a parent is not a root, so a former root loses its place in the order here.
    patch.rootOrder = treeService_.removeRootId(
        treeService_.currentRootOrderForHistory(history, nodes), child->id);
    patch.nodes = std::move(nodes);
    // The parent is marked too, because its child list changes along with the child.
    patch.dirtyNodeIds = withDirty(history.dirtyNodeIds, {child->id, parent->id});
    patch.problemContentNodeRefs =
        refService_.updateNodeRefs(history.problemContentNodeRefs, *child);
    return step(std::move(patch));
}

MutationResult addParentNode(const EditMindmapState &state, ConstNodePtr newParent,
                             ConstNodePtr child, const mindmap::NodeRelation &relation) {
    const History &history = state.history();
    // The new parent gets this child as its sole child, whatever list it came with. The child's
    // links to other parents are not touched.
    const ConstNodePtr parent = nodeWithChildren(*newParent, {child->id});
    HistoryPatch patch;
    patch.nodes = history.nodes.append(parent);
    RootOrder roots = treeService_.currentRootOrderForHistory(history, *patch.nodes);
    // If the child stands in the root order, the new parent takes its place: A, C, B with P placed
    // above C becomes A, P, B. Otherwise the position comes from the relation, which counts from
    // 1.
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
    return step(std::move(patch));
}

MutationResult linkNode(const EditMindmapState &state, ConstNodePtr parent, ConstNodePtr node,
                        int position) {
    // Cycles are not checked here, unlike in addChildNode, so the caller should ask linkRefusal
    // first. The patch holds the nodes and the root order but no dirty ids or references.
    const History &history = state.history();
    HistoryPatch patch;
    NodeSequence nodes = history.nodes.replace(node);
    // Without a parent the node is placed among the roots at the given position.
    if (!parent) {
        patch.rootOrder = treeService_.insertRootId(
            treeService_.currentRootOrderForHistory(history, nodes), node->id, position - 1);
    } else {
        // With a parent the node is attached below it and then taken out of the root order, so
        // that it does not appear in both places.
        nodes = treeService_.attachChild(nodes, parent->id, node->id, position - 1);
        patch.rootOrder = treeService_.removeRootId(
            treeService_.currentRootOrderForHistory(history, nodes), node->id);
    }
    patch.nodes = std::move(nodes);
    return step(std::move(patch));
}

MutationResult commitNodeTransaction(const EditMindmapState &state, ConstNodePtr node,
                                     const QList<node_editing::ChildLinkInfo> &childLinks,
                                     const QList<FlowPtr> &flowDrafts) {
    QList<QString> refusals;
    const History &history = state.history();
    // Structure changes made while the node was being edited must not be undone by its older child
    // list. The links to add come separately in `childLinks`.
    const ConstNodePtr merged = mergeWithLiveChildren(state, node);
    NodeSequence nodes = treeService_.replaceNode(history.nodes, merged);
    OrderedIdSet dirty = history.dirtyNodeIds.insert(merged->id);
    NodeRefList refs = refService_.updateNodeRefs(history.problemContentNodeRefs, *merged);
    QList<QUuid> attached;
    // Links are applied in order, each on the result of the one before, so a later link may attach
    // below a child that an earlier one brought in.
    for (const auto &link : childLinks) {
        // Kept apart from `nodes` until the link is accepted, so a refused link leaves no trace of
        // its child in the list, the references or the dirty ids.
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
        // A link without a parent stores the child but attaches it to nothing. It is still noted
        // below and taken out of the root order with the others.
        nodes = link.parent ? treeService_.attachChild(withChild, link.parent->id, link.child->id,
                                                       link.index - 1)
                            : withChild;
        attached.push_back(link.child->id);
        refs = refService_.updateNodeRefs(refs, *link.child);
        dirty = dirty.insert(link.child->id);
    }
    HistoryPatch patch;
    // Derived once after the last link, when the node list is final.
    RootOrder roots = treeService_.currentRootOrderForHistory(history, nodes);
    for (const QUuid &id : attached)
        roots = treeService_.removeRootId(roots, id);
    patch.rootOrder = std::move(roots);
    patch.nodes = std::move(nodes);
    patch.dirtyNodeIds = std::move(dirty);
    patch.problemContentNodeRefs = std::move(refs);
    // Without drafts the field stays unset, so the patch carries no change of the flows.
    if (!flowDrafts.isEmpty())
        patch.solutionFlows = upsertFlowsByScope(history.solutionFlows, flowDrafts);
    return {std::move(patch), std::move(refusals)};
}

MutationResult moveInSiblings(const EditMindmapState &state, int position, const QUuid &nodeId,
                              ConstNodePtr parent) {
    const History &history = state.history();
    HistoryPatch patch;
    // The position is handed on as it is and counts from 0, unlike in the functions that add or
    // link a node.
    if (!parent) {
        patch.nodes = history.nodes;
        patch.rootOrder = treeService_.insertRootId(
            treeService_.currentRootOrderForHistory(history, history.nodes), nodeId, position);
    } else {
        // Reordering below a parent changes that parent's child list, so the root order is not
        // part of the patch.
        patch.nodes = treeService_.moveChild(history.nodes, parent->id, nodeId, position);
    }
    return step(std::move(patch));
}

MutationResult registerDetachedNode(const EditMindmapState &state, ConstNodePtr node,
                                    const std::optional<QList<FlowPtr>> &flows) {
    const History &history = state.history();
    HistoryPatch patch;
    // Stores the node without attaching it to a parent or giving it a place in the root order.
    // Linking it is a separate step.
    patch.nodes = treeService_.replaceNode(history.nodes, node);
    patch.dirtyNodeIds = history.dirtyNodeIds.insert(node->id);
    patch.problemContentNodeRefs =
        refService_.updateNodeRefs(history.problemContentNodeRefs, *node);
    // Missing flows and an empty list are treated alike: the stored flows are left out of the
    // patch.
    if (flows && !flows->isEmpty())
        patch.solutionFlows = upsertFlowsByScope(history.solutionFlows, *flows);
    return step(std::move(patch));
}

MutationResult editNodeContent(const EditMindmapState &state, ConstNodePtr nodeIn) {
    const History &history = state.history();
    const ConstNodePtr node = mergeWithLiveChildren(state, nodeIn);
    // The version before the edit, taken from the old list. It shows below which problems the edit
    // dropped, and is null for a node that is new to the history.
    const ConstNodePtr live = history.nodes.find(node->id);
    HistoryPatch patch;
    patch.nodes = treeService_.replaceNode(history.nodes, node);
    patch.dirtyNodeIds = history.dirtyNodeIds.insert(node->id);
    patch.problemContentNodeRefs =
        refService_.updateNodeRefs(history.problemContentNodeRefs, *node);

    // The content ids that the edited node still has. Problems without one are passed over, as
    // they have no id to record as removed.
    QSet<QUuid> kept;
    for (const auto &problem : node->problems)
        if (problem->contentId)
            kept.insert(*problem->contentId);
    // Content ids that the live node had and the edited one lacks. Whether they are really gone
    // depends on the other nodes, which are checked below.
    QList<QUuid> candidates;
    if (live)
        for (const auto &problem : live->problems)
            if (problem->contentId && !kept.contains(*problem->contentId))
                candidates.push_back(*problem->contentId);
    // The used ids need a pass over every problem, made only when something can change.
    if (candidates.isEmpty() && history.removedProblemContentIds.empty())
        return step(std::move(patch));
    // Built from the new node list, so it covers the edited node as well. Content that another
    // node still uses must not be listed as removed.
    QSet<QUuid> used;
    for (const auto &each : *patch.nodes)
        for (const auto &problem : each->problems)
            if (problem->contentId)
                used.insert(*problem->contentId);
    // An id recorded as removed earlier is dropped from the list when a problem uses it again.
    // With p1 recorded, p2 and p3 in the live node, and p1 and p2 in the edited one, the result is
    // p3 alone, provided no other node uses p3.
    QList<QUuid> removed;
    QSet<QUuid> seen;
    for (const QUuid &id : history.removedProblemContentIds)
        if (!used.contains(id) && !seen.contains(id)) {
            removed.push_back(id);
            seen.insert(id);
        }
    // Newly dropped ids follow the older ones, and `seen` keeps an id from being listed twice.
    for (const QUuid &id : candidates)
        if (!used.contains(id) && !seen.contains(id)) {
            removed.push_back(id);
            seen.insert(id);
        }
    // Set even when the list is empty, since that is how the last recorded id gets cleared.
    patch.removedProblemContentIds = IdList::fromRange(removed);
    return step(std::move(patch));
}

MutationResult restoreBranch(const EditMindmapState &state,
                             const QList<ConstNodePtr> &snapshotNodes,
                             const RootOrder &snapshotRootOrder, ConstNodePtr node) {
    // Collects the refusals of single links. They do not stop the restore, and the patch is
    // returned with them.
    QList<QString> refusals;
    const History &history = state.history();
    QHash<QUuid, ConstNodePtr> snapshot;
    for (const auto &each : snapshotNodes)
        snapshot.insert(each->id, each);

    // The branch, depth first; ids the snapshot does not hold are kept but not expanded.
    QList<QUuid> branch;
    QSet<QUuid> inBranch;
    // An explicit stack keeps a deep branch from using up the call stack, and `inBranch` ends the
    // walk on shared nodes and cycles.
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
        // Reversed so that the first child is taken from the stack first and the branch keeps the
        // order of the snapshot.
        for (auto child = (*found)->childrenIds.crbegin(); child != (*found)->childrenIds.crend();
             ++child)
            if (!inBranch.contains(*child))
                stack.push_back(*child);
    }
    // If several snapshot nodes list the same child, the last of them is kept as its parent.
    QHash<QUuid, QUuid> snapshotParents;
    for (const auto &each : snapshotNodes)
        for (const QUuid &child : each->childrenIds)
            snapshotParents.insert(child, each->id);

    NodeSequence nodes = history.nodes;
    // Only missing nodes come from the snapshot, so a node that is still live keeps its present
    // content. All are added before any link is made, because the loop below needs both ends in
    // the list.
    for (const QUuid &id : branch)
        if (!nodes.contains(id) && snapshot.contains(id))
            nodes = nodes.append(snapshot.value(id));
    for (const QUuid &id : branch) {
        const auto found = snapshot.constFind(id);
        if (found == snapshot.cend())
            continue;
        const auto &children = (*found)->childrenIds;
        // The position is the child's index in the snapshot's list, so the children are put back
        // in their former order.
        for (int position = 0; position < children.size(); ++position) {
            const QUuid &child = children[position];
            if (!inBranch.contains(child))
                continue;
            // The live tree may have changed: an attachment that would close a cycle
            // is skipped.
            if (child == id || isSameOrBelow(nodes, child, id)) {
                refusals.push_back(kCycleOrDuplicate);
                continue;
            }
            nodes = treeService_.attachChild(nodes, id, child, position);
        }
    }

    // The parent in the snapshot comes first. The override recorded when a link was cut is used
    // when no snapshot node lists this one as a child.
    std::optional<QUuid> parentId;
    if (snapshotParents.contains(node->id))
        parentId = snapshotParents.value(node->id);
    else if (const QUuid *override = history.parentOverrides.find(node->id))
        parentId = *override;
    RootOrder roots = treeService_.currentRootOrderForHistory(history, nodes);
    // A parent that is unknown or no longer in the list cannot take the node back, so it becomes a
    // root.
    bool asRoot = !parentId || !nodes.contains(*parentId);
    // If N stood below P and P has since been moved below N, attaching N to P again would close a
    // loop.
    if (!asRoot && isSameOrBelow(nodes, node->id, *parentId)) {
        // Its parent now lies below it: it goes back as a root.
        refusals.push_back(kCycleOrDuplicate);
        asRoot = true;
    }
    if (asRoot) {
        // Returns to its former place among the roots, or goes to the end when the snapshot did
        // not have it as a root.
        const auto position = snapshotRootOrder.indexOf(node->id);
        roots = treeService_.insertRootId(
            roots, node->id, position >= 0 ? static_cast<int>(position) : roots.size());
    } else {
        const auto parentSnapshot = snapshot.constFind(*parentId);
        // The node goes in after as many children as the snapshot parent had: with three there,
        // the position is 3. A parent known from an override alone has no snapshot to count, and
        // the position is 0.
        const int position = parentSnapshot == snapshot.cend()
                                 ? 0
                                 : static_cast<int>((*parentSnapshot)->childrenIds.size());
        nodes = treeService_.attachChild(nodes, *parentId, node->id, position);
        roots = treeService_.removeRootId(roots, node->id);
    }
    // A child id that neither the live tree nor the snapshot holds a node of would break the
    // index: the restored nodes keep only children that exist.
    for (const QUuid &id : branch) {
        const ConstNodePtr restored = nodes.find(id);
        if (!restored)
            continue;
        QList<QUuid> existing;
        for (const QUuid &child : restored->childrenIds)
            if (nodes.contains(child))
                existing.push_back(child);
        // Nodes that lost no child are not replaced and stay shared with the earlier list.
        if (existing.size() != restored->childrenIds.size())
            nodes = nodes.replace(nodeWithChildren(*restored, existing));
    }
    // Must follow the links and the filtering above, since the root order is checked against the
    // final node list.
    roots = treeService_.sanitizeRootOrder(nodes, roots, !history.rootOrderAuthoritative);
    HistoryPatch patch;
    patch.nodes = treeService_.applyRootOrder(nodes, roots);
    patch.rootOrder = std::move(roots);
    // The whole branch leaves the bin, including ids for which the snapshot held no node.
    QList<QUuid> bin;
    for (const QUuid &id : history.removedNodeIds)
        if (!inBranch.contains(id))
            bin.push_back(id);
    patch.removedNodeIds = IdList::fromRange(bin);
    OrderedIdSet dirty = history.dirtyNodeIds;
    NodeRefList refs = history.problemContentNodeRefs;
    // The ids of the branch are all marked dirty, while references are rebuilt just for those with
    // a snapshot node. Each update starts from the list the previous one returned, so the results
    // add up.
    for (const QUuid &id : branch) {
        dirty = dirty.insert(id);
        if (const auto found = snapshot.constFind(id); found != snapshot.cend())
            refs = refService_.updateNodeRefs(refs, **found);
    }
    patch.dirtyNodeIds = std::move(dirty);
    patch.problemContentNodeRefs = std::move(refs);
    return {std::move(patch), std::move(refusals)};
}

MutationResult upsertNodeSolutionFlows(const EditMindmapState &state, const QList<FlowPtr> &flows,
                                       const QUuid &nodeId) {
    // Flows without a scope reference are dropped before the merge. If none is left, the empty
    // result makes no history step.
    const QList<FlowPtr> kept = withScopeReference(flows);
    if (kept.isEmpty())
        return {};
    const History &history = state.history();
    FlowList merged = upsertFlowsByScope(history.solutionFlows, kept);
    // Saving flows with unchanged content must not add a step or mark the node dirty, and a
    // different order alone does not count as a change.
    if (sameFlowPayload(merged, history.solutionFlows))
        return {};
    HistoryPatch patch;
    patch.solutionFlows = std::move(merged);
    patch.dirtyNodeIds = history.dirtyNodeIds.insert(nodeId);
    return step(std::move(patch));
}

MutationResult removeProblemSolutionFlow(const EditMindmapState &state, const QUuid &nodeId,
                                         const QString &scopeRefId) {
    // Spaces around the given reference are ignored, but the stored one is compared as it stands.
    const QString reference = scopeRefId.trimmed();
    if (reference.isEmpty())
        return {};
    const History &history = state.history();
    QList<FlowPtr> kept;
    // Both the kind and the reference must match, so a flow of another kind with the same
    // reference stays.
    for (const auto &flow : history.solutionFlows)
        if (!(flow->scopeKind == protocol::SolutionFlowScopeKind::problem &&
              flow->scopeRefId == reference))
            kept.push_back(flow);
    // Nothing was filtered out, so there is no step and the node is not marked dirty.
    if (kept.size() == history.solutionFlows.size())
        return {};
    HistoryPatch patch;
    patch.solutionFlows = FlowList::fromRange(kept);
    patch.dirtyNodeIds = history.dirtyNodeIds.insert(nodeId);
    return step(std::move(patch));
}

}  // namespace authoring
