/*
 * Resolves a scope (a kind and a reference id) to its flow and to the data a flow card derives
 * from it. resolveFlowData first settles the owner node and the edit session, since the session's
 * drafts are searched before the other places, then collapses the flow it found and computes
 * validation, titles and degrees from that one result. It reads the outside only through the given
 * source functions, which watchedFlowLookupSources binds to a consumer. The two functions at the
 * end settle the card's height and whether a highlight is stale.
 */
#include "shared/solution_flow/flow_preview_lookup.h"

#include "lib/state_widgets/consumer.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow/flow_graph.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/model/edit_mindmap_state.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <algorithm>

namespace solution_flow {

namespace {

using node_editing::ConstFlowPtr;
using node_editing::SessionPtr;

// The first match wins and null entries are skipped. The reference is compared exactly, capitals
// included, unlike the id lookups below, which lower it first.
template <class List>
ConstFlowPtr findFlowInList(const List &flows, protocol::SolutionFlowScopeKind kind,
                            const QString &scopeRefId) {
    for (const auto &flow : flows)
        if (flow && flow->scopeKind == kind && flow->scopeRefId == scopeRefId)
            return flow;
    return nullptr;
}

ConstFlowPtr findInDrafts(const node_editing::NodeEditTransaction *transaction,
                          protocol::SolutionFlowScopeKind kind, const QString &scopeRefId) {
    if (!transaction)
        return nullptr;
    return findFlowInList(transaction->solutionFlowDrafts(), kind, scopeRefId);
}

std::shared_ptr<const protocol::ServerNode> ownerNodeOf(const mindmap::MindmapIndex *index,
                                                        protocol::SolutionFlowScopeKind kind,
                                                        const QString &scopeRefId) {
    if (!index)
        return nullptr;
    // A reference that is not a UUID parses to the null id, which means no owner.
    const QUuid id = QUuid::fromString(scopeRefId.toLower());
    if (id.isNull())
        return nullptr;
    QUuid nodeId = id;
    // A problem's reference is a content id, so it goes through the index to reach its node; for
    // another kind the reference is the node id itself.
    if (kind == protocol::SolutionFlowScopeKind::problem) {
        const auto mapped = index->contentIdToNodeId().constFind(id);
        if (mapped == index->contentIdToNodeId().cend())
            return nullptr;
        nodeId = *mapped;
    }
    return index->nodeMap().value(nodeId);
}

// The temporary id whose server id is the scope reference; the smallest one when several are,
// so that the choice does not depend on the hash's order.
std::optional<QString> temporaryIdFor(const QHash<QString, QUuid> &mapping,
                                      const QString &scopeRefId) {
    // QUuid prints its digits in lower case, so the reference must be lowered for the text
    // comparison to match.
    const QString wanted = scopeRefId.toLower();
    std::optional<QString> found;
    for (auto entry = mapping.cbegin(); entry != mapping.cend(); ++entry) {
        if (entry.value().toString(QUuid::WithoutBraces) != wanted ||
            entry.key().trimmed().isEmpty())
            continue;
        // With "tmp-b" and "tmp-a" both mapped to the wanted id, "tmp-a" is returned whichever the
        // hash yields first.
        if (!found || entry.key() < *found)
            found = entry.key();
    }
    return found;
}

}  // namespace

namespace detail {

// The places are tried in a fixed order, each only while no flow is found: the session's drafts,
// the given transaction's drafts, the session's drafts under a temporary problem id, and last
// either the content's own flows or the open map's. Without a match the flow stays null and the
// titles and validation stay unset, but the session and the waiting children are still returned.
ResolvedFlowData
resolveFlowData(const node_editing::ContentInitArgs *contentArgs,
                const std::shared_ptr<node_editing::NodeEditTransaction> &transaction,
                protocol::SolutionFlowScopeKind scopeKind, const QString &scopeRefId,
                const FlowLookupSources &sources) {
    using protocol::SolutionFlowScopeKind;
    const node_editing::ConstIndexPtr index =
        contentArgs ? contentArgs->effectiveIndex() : node_editing::ConstIndexPtr();
    const bool problem = scopeKind == SolutionFlowScopeKind::problem;

    std::shared_ptr<const protocol::ServerNode> owner =
        ownerNodeOf(index.get(), scopeKind, scopeRefId);

    SessionPtr session;
    // A known owner settles the session: when it has none, the top session is not used in its
    // place, as that one may belong to another node.
    if (owner) {
        if (sources.sessionForNode)
            session = sources.sessionForNode(owner->id);
    } else {
        // A node not on the map yet (a new node, a child waiting in a transaction) is edited
        // all the same: a section's scope names it, a problem's is the content's node.
        std::optional<QUuid> editedNode;
        if (!problem) {
            if (const QUuid named = QUuid::fromString(scopeRefId.trimmed().toLower());
                !named.isNull())
                editedNode = named;
        } else if (contentArgs && contentArgs->node) {
            editedNode = contentArgs->node->id;
        }
        if (editedNode && sources.sessionForNode)
            session = sources.sessionForNode(*editedNode);
        if (!session && sources.topSession)
            session = sources.topSession();
    }

    ConstFlowPtr flow;
    if (session)
        flow = findInDrafts(session->transaction.get(), scopeKind, scopeRefId);
    if (!flow)
        flow = findInDrafts(transaction.get(), scopeKind, scopeRefId);
    // A draft may still carry the temporary id its problem had before the server gave it one, so
    // the mapping is searched backwards from the server id. Only problem scopes have such ids
    // here.
    if (!flow && problem && session && sources.problemIdMapping) {
        if (const auto temporaryId = temporaryIdFor(sources.problemIdMapping(), scopeRefId))
            flow = findInDrafts(session->transaction.get(), scopeKind, *temporaryId);
    }
    if (!flow) {
        // Content that brings its own flow source is final: when its list has no match, the open
        // map is not asked.
        if (contentArgs && contentArgs->flowSource) {
            flow = findFlowInList(contentArgs->effectiveSolutionFlows(), scopeKind, scopeRefId);
        } else if (sources.openMapFlows) {
            if (const auto flows = sources.openMapFlows())
                flow = findFlowInList(*flows, scopeKind, scopeRefId);
        }
    }
    // Done before anything is derived, so that validation, titles and degrees all describe the
    // same collapsed segments and edges.
    if (flow)
        flow = node_editing::collapseTopologyOnlyMergeSegments(flow);

    if (!owner && session)
        owner = session->node;

    // Unset means the children are unknown, because there is no index or the owner is not in it;
    // an empty set means a node on the map without children. Validation receives the two as
    // different values.
    std::optional<QSet<QUuid>> childIds;
    if (owner && index) {
        if (const auto held = index->nodeMap().value(owner->id)) {
            childIds = QSet<QUuid>(held->childrenIds.cbegin(), held->childrenIds.cend());
        }
    }

    ResolvedFlowData resolved;
    resolved.flow = flow;
    resolved.session = session;
    if (session)
        node_editing::collectWaitingChildren(session->transaction.get(), resolved.waitingChildren);
    node_editing::collectWaitingChildren(transaction.get(), resolved.waitingChildren);
    if (flow) {
        resolved.validation = node_editing::validateSolutionFlowWithContext(flow, childIds);
        resolved.segmentTitles = node_editing::buildSolutionSegmentTitles(flow);
        for (const auto &segment : flow->segments) {
            if (!segment)
                continue;
            // Each segment starts at 0, so one without edges still has an entry, and the edge loop
            // can tell existing ends by their presence.
            resolved.inDegrees.insert(segment->id, 0);
            resolved.outDegrees.insert(segment->id, 0);
        }
        // Stored edges as they are: a repeated edge counts twice, and a dangling one still
        // counts at the end that exists.
        for (const auto &edge : flow->edges) {
            // With segments A and B and the edges A→B, A→B and A→X, A gets out-degree 3, B
            // in-degree 2, and the absent X no entry.
            if (!edge)
                continue;
            if (const auto target = resolved.inDegrees.find(edge->toSegmentId);
                target != resolved.inDegrees.end())
                ++*target;
            if (const auto source = resolved.outDegrees.find(edge->fromSegmentId);
                source != resolved.outDegrees.end())
                ++*source;
        }
        resolved.hasContent = !flow->segments.isEmpty();
    }
    return resolved;
}

}  // namespace detail

// The readers hold the consumer by reference, so they must not be called after it is gone. A
// provider is watched when its reader is called, not when the sources are built.
detail::FlowLookupSources watchedFlowLookupSources(state::Consumer &consumer) {
    detail::FlowLookupSources sources;
    sources.sessionForNode = [&consumer](const QUuid &nodeId) {
        return consumer.watch(node_editing::sessionForNodeProvider(nodeId));
    };
    sources.topSession = [&consumer] {
        return consumer.watch(node_editing::nodeEditSessionProvider);
    };
    sources.problemIdMapping = [&consumer] {
        return consumer.watch(authoring::problemIdMappingProvider);
    };
    // Without a loaded editor state there is nothing to read, and no load is started for it.
    sources.openMapFlows = [&consumer]() -> std::optional<ConstFlowList> {
        const auto &mindmap = consumer.watch(authoring::editMindmapProvider);
        if (!mindmap.hasValue())
            return std::nullopt;
        ConstFlowList flows;
        for (const auto &flow : mindmap.value()->history().solutionFlows)
            flows.append(flow);
        return flows;
    };
    return sources;
}

std::optional<double> nextPreviewHeight(double currentHeight, const QRectF &focusRect) {
    // A focus height of 300 wants 460: from 457 nothing changes, from 450 the result is 460.
    // Heights of 50 and 500 give 210 and 660, held to 240 and 600. The tolerance keeps small
    // layout shifts from resizing the card again and again.
    const double wanted = std::clamp(focusRect.height() + 160.0, 240.0, 600.0);
    if (std::abs(wanted - currentHeight) <= 5.0)
        return std::nullopt;
    return wanted;
}

bool trackerLostItsProposition(const node_editing::PropositionTracker &tracker,
                               const protocol::SolutionFlow *flow) {
    const auto &active = tracker.activePropositionId();
    // Nothing highlighted means nothing lost, whereas an active id with no flow or no ledger
    // counts as lost.
    if (!active)
        return false;
    const QString wanted = active->toLower();
    if (flow && flow->propositionLedger) {
        for (const auto &proposition : *flow->propositionLedger)
            if (proposition && proposition->id.toString(QUuid::WithoutBraces) == wanted)
                return false;
    }
    return true;
}

}  // namespace solution_flow
