#pragma once

// How the flow card of a rich-text block finds its flow and what it derives from it, kept apart
// from the card so that every lookup order and rule can be checked without widgets: the flow
// by scope among open drafts, drafts under a temporary problem id, a preview's flows or the
// open map; its owner node, validation, titles and degree maps; the card's height rule; and
// whether a highlight has lost its proposition.

#include "protocol/generated/model_fwd.h"
#include "services/node_editing/content_init_args.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace state {
class Consumer;
}  // namespace state

namespace node_editing {
class PropositionTracker;
}  // namespace node_editing

namespace solution_flow {

using ConstFlowList = QList<node_editing::ConstFlowPtr>;
using DegreeMap = QHash<QUuid, int>;

namespace detail {

struct ResolvedFlowData {
    node_editing::ConstFlowPtr flow;
    node_editing::SessionPtr session;
    std::optional<QHash<QUuid, QString>> segmentTitles;
    DegreeMap inDegrees;
    DegreeMap outDegrees;
    std::optional<node_editing::SolutionFlowValidationResult> validation;
    bool hasContent = false;
    // The children added in the session's and the given transaction, not on the map yet: the
    // flow's claims may name them.
    node_editing::WaitingNodes waitingChildren;
};

// Where the lookup reads; each reader is asked only when its step is reached.
struct FlowLookupSources {
    std::function<node_editing::SessionPtr(const QUuid &nodeId)> sessionForNode;
    std::function<node_editing::SessionPtr()> topSession;
    // Temporary problem id → the server id it received.
    std::function<QHash<QString, QUuid>()> problemIdMapping;
    // The open mind-map editor's current flows; none without a loaded editor state.
    std::function<std::optional<ConstFlowList>()> openMapFlows;
};

ResolvedFlowData
resolveFlowData(const node_editing::ContentInitArgs *contentArgs,
                const std::shared_ptr<node_editing::NodeEditTransaction> &transaction,
                protocol::SolutionFlowScopeKind scopeKind, const QString &scopeRefId,
                const FlowLookupSources &sources);

}  // namespace detail

// The lookup's sources read from the container of `consumer`'s widget, each one watched, so
// that a change of any of them updates the widget.
detail::FlowLookupSources watchedFlowLookupSources(state::Consumer &consumer);

// The card's canvas height is the focus rectangle's height plus 160, within 240 to 600; none
// while the result stays within 5 of the current height.
std::optional<double> nextPreviewHeight(double currentHeight, const QRectF &focusRect);

// Whether the tracker highlights a proposition that the flow's ledger no longer holds. Ids are
// compared in lower case: an embed may store its id with capitals.
bool trackerLostItsProposition(const node_editing::PropositionTracker &tracker,
                               const protocol::SolutionFlow *flow);

}  // namespace solution_flow
