/*
 * Judges a mind-map node by indexing the session's references, flows and markers once and then
 * running four checks in a fixed order: moderation markers, tags, broken node references, solution
 * flows. Each check adds structured issues and, where they are meant for display, message texts,
 * so the order of the checks is the order the author reads. One-off calls build a context and drop
 * it. The memo keeps a context and the results per node record; its update must run before its
 * validate, which otherwise returns an empty status.
 */
#include "shared/authoring/node_validation.h"

#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/node_tags.h"
#include "services/node_editing/solution_flow/solution_flow_validation.h"
#include "services/node_editing/solution_flow_scope.h"

#include <algorithm>

namespace authoring {

namespace {

using app::IssueLocation;
using app::IssueSeverity;
using app::IssueSource;
using app::ValidationIssue;
using protocol::SolutionFlowScopeKind;

const QString noFlowText = QStringLiteral("未添加逻辑脉络");
const QString dirtyNodeRefText = QStringLiteral("存在失效的节点引用，请重新绑定");
const QString dirtyFlowRefText = QStringLiteral("存在失效的子题型引用，请重新绑定");
const QString violationText = QStringLiteral("内容存在违规");

QString idText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// The kind is part of the key so that a section and a problem with the same reference stay apart:
// kind number 1 with reference "abc" gives "1::abc".
QString scopeKey(SolutionFlowScopeKind kind, const QString &scopeRefId) {
    return QString::number(int(kind)) + QStringLiteral("::") + scopeRefId;
}

ValidationIssue warning(QString message, IssueSource source, IssueLocation location) {
    return {std::move(message), source, IssueSeverity::warning, std::move(location)};
}

// Null references are passed over rather than counted as broken.
bool anyDirtyRef(const protocol::SolutionFlow &flow) {
    return std::any_of(flow.refs.cbegin(), flow.refs.cend(),
                       [](const auto &ref) { return ref && ref->dirty; });
}

QSet<QUuid> childIdsOf(const protocol::ServerNode &node) {
    return QSet<QUuid>(node.childrenIds.cbegin(), node.childrenIds.cend());
}

// Collects findings in order; only the texts meant to be shown go to the messages.
struct Findings {
    QList<ValidationIssue> issues;
    QStringList messages;

    void add(ValidationIssue issue, const std::optional<QString> &shown) {
        issues.push_back(std::move(issue));
        if (shown)
            messages.push_back(*shown);
    }
};

}  // namespace

std::optional<QUuid> problemContentKey(const protocol::Problem &problem) {
    if (problem.contentId)
        return problem.contentId;
    if (!problem.content || !problem.content->tempId)
        return std::nullopt;
    const QString temporary = problem.content->tempId->trimmed().toLower();
    if (temporary.isEmpty())
        return std::nullopt;
    // Temporary ids are made by the client and may be of any form: only a UUID is a key.
    const QUuid key = QUuid::fromString(temporary);
    // fromString returns a null UUID for text it cannot read, so a temporary id that spells the
    // all-zero UUID gives no key either.
    if (key.isNull())
        return std::nullopt;
    return key;
}

// Indexes all three lists for a single node. To judge many nodes over the same lists, build one
// NodeValidationContext and call its validate for each.
NodeValidationStatus validateNodeWithContext(const protocol::ServerNode &node,
                                             const QList<NodeRefPtr> &problemContentNodeRefs,
                                             const QList<FlowPtr> &solutionFlows,
                                             const ViolationMarkers &violationMarkers) {
    return NodeValidationContext(problemContentNodeRefs, solutionFlows, violationMarkers)
        .validate(node);
}

// ---- NodeValidationContext ------------------------------------------------------------------

NodeValidationContext::NodeValidationContext(const QList<NodeRefPtr> &problemContentNodeRefs,
                                             const QList<FlowPtr> &solutionFlows,
                                             const ViolationMarkers &violationMarkers) {
    indexAll(problemContentNodeRefs, solutionFlows, violationMarkers);
}

NodeValidationContext::NodeValidationContext(const NodeRefList &problemContentNodeRefs,
                                             const FlowList &solutionFlows,
                                             const ViolationMarkers &violationMarkers) {
    indexAll(problemContentNodeRefs, solutionFlows, violationMarkers);
}

// One body serves both constructors, whose list types differ. The definition can stay in this
// source file because the template is private and both instantiations are made here.
template <class Refs, class Flows>
void NodeValidationContext::indexAll(const Refs &refs, const Flows &flows,
                                     const ViolationMarkers &markers) {
    for (const NodeRefPtr &ref : refs)
        if (ref && ref->dirty)
            dirtyRefParents_.insert(ref->refParentId);
    for (const FlowPtr &flow : flows)
        indexFlows(flow);
    indexMarkers(markers);
}

void NodeValidationContext::indexFlows(const FlowPtr &flow) {
    // Null flows and later flows of an already taken scope are kept in this list as well, because
    // sameFindingsAs compares the lists whole.
    flows_.push_back(flow);
    if (!flow)
        return;
    // The first flow of a scope wins.
    const QString key = scopeKey(flow->scopeKind, flow->scopeRefId);
    if (!flowsByScope_.contains(key))
        flowsByScope_.insert(key, flow);
}

void NodeValidationContext::indexMarkers(const ViolationMarkers &markers) {
    markers_ = markers;
    // Positions are stored instead of markers so that validate can restore marker order after
    // merging the two indexes. A null marker keeps its position but is not indexed. A marker
    // naming both a node and a content goes into both indexes.
    for (int i = 0; i < markers.size(); ++i) {
        const auto &marker = markers[i];
        if (!marker)
            continue;
        if (marker->nodeId)
            markersByNode_[*marker->nodeId].push_back(i);
        if (marker->problemContentId)
            markersByContent_[*marker->problemContentId].push_back(i);
    }
}

FlowPtr NodeValidationContext::flowOf(SolutionFlowScopeKind kind, const QString &scopeRefId) const {
    return flowsByScope_.value(scopeKey(kind, scopeRefId));
}

// Only the set of holders is compared for references, so references extracted again into new
// objects still match when the same problems hold dirty ones. Markers are compared position by
// position, since their order decides the order of the findings.
bool NodeValidationContext::sameFindingsAs(const NodeValidationContext &other) const {
    if (dirtyRefParents_ != other.dirtyRefParents_ || flows_ != other.flows_ ||
        markers_.size() != other.markers_.size())
        return false;
    for (int i = 0; i < markers_.size(); ++i)
        if (markers_[i] != other.markers_[i])
            return false;
    return true;
}

NodeValidationStatus NodeValidationContext::validate(const protocol::ServerNode &node) const {
    Findings findings;
    const QString nodeIdText = idText(node.id);

    // The node's problem keys, each once.
    QList<QUuid> keys;
    for (const auto &problem : node.problems)
        if (problem)
            if (const auto key = problemContentKey(*problem); key && !keys.contains(*key))
                keys.push_back(*key);

    // 1. Moderation markers, in the markers' order.
    QList<int> concerned = markersByNode_.value(node.id);
    for (const QUuid &key : keys)
        concerned += markersByContent_.value(key);
    // A marker can be found through the node and again through a problem. With node positions 0, 3
    // and content positions 1, 3 the list is 0, 3, 1, 3; sorting gives 0, 1, 3, 3, and unique,
    // which removes only adjacent repeats, leaves 0, 1, 3.
    std::sort(concerned.begin(), concerned.end());
    concerned.erase(std::unique(concerned.begin(), concerned.end()), concerned.end());
    for (const int position : concerned) {
        // Null markers were never indexed, so each position leads to a record.
        const protocol::ViolationMarker &marker = *markers_[position];
        // An empty label counts as none: " - " alone would tell the author nothing.
        QStringList parts;
        if (marker.label && !marker.label->isEmpty())
            parts.push_back(*marker.label);
        if (marker.subLabel && !marker.subLabel->isEmpty())
            parts.push_back(*marker.subLabel);
        QString message = parts.join(QStringLiteral(" - "));
        if (message.isEmpty())
            message = violationText;
        IssueLocation location;
        // A marker found only through a problem's content may name no node and is then placed on
        // this one; a node it does name is kept, even if it is a different one.
        location.nodeId = marker.nodeId.value_or(node.id);
        location.problemContentId = marker.problemContentId;
        location.field = marker.field;
        findings.add(warning(message, IssueSource::serverModeration, location), message);
    }

    // 2. Tags: only the dimension warnings; format errors are the tag editor's.
    const auto tags = node_editing::validateNodeTags(node.tags.value_or(QStringList{}));
    for (const auto &tagWarning : tags.warnings) {
        IssueLocation location;
        location.nodeId = node.id;
        location.field = QStringLiteral("tags");
        findings.add(warning(tagWarning.message, IssueSource::nodeTag, location),
                     tagWarning.message);
    }

    // 3. Broken node references: one finding for all of them.
    QList<QUuid> holders;
    for (const QUuid &key : keys)
        if (dirtyRefParents_.contains(key))
            holders.push_back(key);
    if (!holders.isEmpty()) {
        IssueLocation location;
        location.nodeId = node.id;
        location.field = QStringLiteral("problemContentNodeRef");
        // The location has room for one problem. With two or more holders the finding names only
        // the node, not an arbitrary one of them.
        if (holders.size() == 1)
            location.problemContentId = holders.first();
        findings.add(warning(dirtyNodeRefText, IssueSource::dirtyRef, location), dirtyNodeRefText);
    }

    // 4. Solution flows.
    const std::optional<QSet<QUuid>> childIds = childIdsOf(node);
    // A flow's own findings moved to this node (and problem, when it has a key).
    const auto addFlowFindings = [&](const FlowPtr &flow, const std::optional<QUuid> &key,
                                     const QString &prefix) {
        const auto result = node_editing::validateSolutionFlowWithContext(flow, childIds);
        // Every finding of the flow is recorded, but only those of warning severity become
        // messages. The prefix goes into the message alone; the recorded issue keeps its original
        // text.
        for (const ValidationIssue &issue : result.warnings) {
            const bool shown = issue.severity == IssueSeverity::warning;
            findings.add(issue.copyWith(issue.location.copyWith(node.id, key)),
                         shown ? std::optional(prefix + issue.message) : std::nullopt);
        }
    };
    if (node.kind == protocol::ServerNodeKind::section) {
        // The flow is sought under the node's own id without braces. A section without a flow gets
        // no finding, unlike a problem below.
        const FlowPtr flow = flowOf(SolutionFlowScopeKind::section, nodeIdText);
        if (flow) {
            addFlowFindings(flow, std::nullopt, QString());
            if (anyDirtyRef(*flow)) {
                IssueLocation location;
                location.nodeId = node.id;
                location.scopeKind = SolutionFlowScopeKind::section;
                location.scopeRefId = nodeIdText;
                location.field = QStringLiteral("refs");
                findings.add(warning(dirtyFlowRefText, IssueSource::dirtyRef, location),
                             dirtyFlowRefText);
            }
        }
    } else {
        // The prefix tells problems apart only when there are several: the second of three reads
        // "题目 2：", a single one gets none. Null entries count towards the size and the numbering,
        // so the number matches the position in the list.
        const bool numbered = node.problems.size() >= 2;
        for (qsizetype i = 0; i < node.problems.size(); ++i) {
            const auto &problem = node.problems[i];
            if (!problem)
                continue;
            const QString prefix =
                numbered ? QStringLiteral("题目 ") + QString::number(i + 1) + u'：' : QString();
            const std::optional<QUuid> key = problemContentKey(*problem);
            const std::optional<QString> scopeRef =
                node_editing::resolveProblemFlowScopeRef(*problem);
            IssueLocation location;
            location.nodeId = node.id;
            location.problemContentId = key;
            location.scopeKind = SolutionFlowScopeKind::problem;
            location.scopeRefId = scopeRef;
            // A problem with no scope reference cannot be looked up and is reported as having no
            // flow, just like one whose lookup finds nothing.
            const FlowPtr flow =
                scopeRef ? flowOf(SolutionFlowScopeKind::problem, *scopeRef) : nullptr;
            if (!flow) {
                location.field = QStringLiteral("solutionFlow");
                findings.add(warning(noFlowText, IssueSource::solutionFlow, location),
                             prefix + noFlowText);
                continue;
            }
            addFlowFindings(flow, key, prefix);
            if (anyDirtyRef(*flow)) {
                location.field = QStringLiteral("refs");
                findings.add(warning(dirtyFlowRefText, IssueSource::dirtyRef, location),
                             prefix + dirtyFlowRefText);
            }
        }
    }
    return NodeValidationStatus(std::move(findings.issues), std::move(findings.messages));
}

// ---- NodeValidationExtension --------------------------------------------------------------

NodeValidationStatus NodeValidationExtension::validateNode(const EditMindmapState &state,
                                                           const protocol::ServerNode &node) {
    const History &history = state.history();
    return NodeValidationContext(history.problemContentNodeRefs, history.solutionFlows,
                                 state.violationMarkers())
        .validate(node);
}

// ---- NodeValidationMemo -------------------------------------------------------------------

bool NodeValidationMemo::update(const EditMindmapState &state) {
    const History &history = state.history();
    // A quick test on the lists themselves, which spares building a context when none was
    // replaced. The first call has no context and always goes on.
    const bool sameLists = context_ && refs_.sameAs(history.problemContentNodeRefs) &&
                           flows_.sameAs(history.solutionFlows) &&
                           markers_.isSharedWith(state.violationMarkers());
    // Results of records that left the map are dropped now and then, not on every state.
    if (results_.size() > 2 * qsizetype(history.nodes.size()) + 64)
        results_.clear();
    if (sameLists)
        return false;
    NodeValidationContext next(history.problemContentNodeRefs, history.solutionFlows,
                               state.violationMarkers());
    // Lists rebuilt with the same content (the references of an edited node extracted again)
    // keep every result.
    const bool forget = !context_ || !context_->sameFindingsAs(next);
    if (forget)
        results_.clear();
    context_.emplace(std::move(next));
    // Stored even when the results were kept, so that the next update's quick test compares with
    // the latest lists.
    refs_ = history.problemContentNodeRefs;
    flows_ = history.solutionFlows;
    markers_ = state.violationMarkers();
    return forget;
}

// The reference points into the result table, where a later insertion or clearing may invalidate
// it: use or copy it before calling validate or update again.
const NodeValidationStatus &NodeValidationMemo::validate(const ConstNodePtr &node) {
    static const NodeValidationStatus none;
    if (!node || !context_)
        return none;
    auto found = results_.find(node.get());
    // The entry shares ownership of its record, so the address used as the key cannot be taken by
    // another record while the entry exists. An edited node arriving as a new record has a new
    // address and is validated afresh.
    if (found == results_.end() || found->record != node) {
        ++validations_;
        found = results_.insert(node.get(), {node, context_->validate(*node)});
    }
    return found->status;
}

}  // namespace authoring
