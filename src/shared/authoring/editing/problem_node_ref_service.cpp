/*
 * Finds the node embeds in the rich text of a node's problems and keeps a list of references in
 * step with them. Nothing is stored between calls: a list comes in, and a new or unchanged one is
 * returned. Extraction, replacement and lookup take a problem's owner id from the same helper, so
 * they agree on which references belong to a node. An update drops what the node's problems own
 * and appends a fresh extraction. Because owner ids can change from temporary to permanent, a
 * separate mapping step rewrites them in references already stored.
 */
#include "shared/authoring/editing/problem_node_ref_service.h"

#include "lib/rich_text/restricted_final_answer.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/values/json.h"

#include <QSet>

namespace authoring {
namespace {

// The referenced node id of a node embed ({"custom": {"nodes": "{\"id\": …}"}}), none for
// anything else.
std::optional<QUuid> _parseCustomNodeEmbed(const protocol::Json &insert) {
    // Plain text inserts are strings, so they leave here before any lookup by key.
    if (!insert.is_object())
        return std::nullopt;
    const auto custom = insert.find("custom");
    if (custom == insert.end())
        return std::nullopt;
    try {
        // The embed may hold `custom` as an object or as JSON text of that object, while `nodes`
        // inside it must be text and is parsed a second time. Both forms lead to the same payload
        // object with its `id`.
        protocol::Json decoded =
            custom->is_string() ? protocol::parseJson(custom->get<std::string>()) : *custom;
        if (!decoded.is_object())
            return std::nullopt;
        const auto nodes = decoded.find("nodes");
        if (nodes == decoded.end() || !nodes->is_string())
            return std::nullopt;
        const protocol::Json payload = protocol::parseJson(nodes->get<std::string>());
        if (!payload.is_object())
            return std::nullopt;
        const auto id = payload.find("id");
        if (id == payload.end() || !id->is_string())
            return std::nullopt;
        return QUuid::fromString(QString::fromStdString(id->get<std::string>()).toLower());
    } catch (...) {
        // Malformed JSON counts as no reference, so one broken embed does not stop the extraction
        // of the ops after it.
        return std::nullopt;
    }
}

void _extractNodeRefsFromDecodedOps(const std::vector<protocol::Json> &ops, const QUuid &owner,
                                    QList<NodeRefPtr> &into) {
    for (const auto &op : ops) {
        // This lookup of `insert` is outside the catch of the helper, so the ops passed in must
        // hold that key.
        if (auto target = _parseCustomNodeEmbed(op.at("insert")))
            into.push_back(std::make_shared<protocol::ProblemContentNodeRef>(
                protocol::ProblemContentNodeRef{.id = protocol::newUuidV4(),
                                                .refParentId = owner,
                                                .refedNodeId = *target,
                                                .dirty = false}));
    }
}

// The owner of a problem's references: its content id, else its content's temporary id.
std::optional<QUuid> _resolveRefParentId(const protocol::Problem &problem) {
    // The content id wins over the temporary one. Once a problem gets a content id its owner
    // changes, and references stored under the temporary id match again only after
    // applyRefParentIdMappings.
    if (problem.contentId)
        return *problem.contentId;
    if (problem.content && problem.content->tempId && !problem.content->tempId->isEmpty())
        return QUuid::fromString(problem.content->tempId->toLower());
    return std::nullopt;
}

QSet<QUuid> ownerIds(const protocol::ServerNode &node) {
    QSet<QUuid> owners;
    // Problems without either id add nothing, so the set can be empty even when the node has
    // problems.
    for (const auto &problem : node.problems)
        if (auto owner = _resolveRefParentId(*problem))
            owners.insert(*owner);
    return owners;
}

}  // namespace

QList<NodeRefPtr>
ProblemNodeRefService::extractNodeRefsFromNode(const protocol::ServerNode &node) const {
    QList<NodeRefPtr> refs;
    for (const auto &problem : node.problems) {
        if (!problem->content)
            continue;
        // A reference without an owner could not be found again by updateNodeRefs, so none is made
        // for such a problem.
        const auto owner = _resolveRefParentId(*problem);
        if (!owner)
            continue;
        if (auto ops = rich_text::tryDecodeStrictDeltaOps(problem->content->content))
            _extractNodeRefsFromDecodedOps(*ops, *owner, refs);
        // The legacy answer counts only when it holds a node embed at all.
        if (auto ops = rich_text::tryDecodeStrictDeltaOps(problem->content->answer))
            _extractNodeRefsFromDecodedOps(*ops, *owner, refs);
    }
    return refs;
}

NodeRefList ProblemNodeRefService::updateNodeRefs(const NodeRefList &current,
                                                  const protocol::ServerNode &node) const {
    const QSet<QUuid> owners = ownerIds(node);
    NodeRefList result = current;
    if (!owners.isEmpty()) {
        bool owned = false;
        // Look before rebuilding: when the node's problems own nothing yet, the current list is
        // carried over as it is.
        for (const auto &ref : current)
            if (owners.contains(ref->refParentId)) {
                owned = true;
                break;
            }
        if (owned) {
            // With owners A→x, B→y, A→z in the list and a node that owns A and now embeds w, this
            // keeps B→y and the loop below appends A→w. The order of the kept references does not
            // change.
            QList<NodeRefPtr> kept;
            for (const auto &ref : current)
                if (!owners.contains(ref->refParentId))
                    kept.push_back(ref);
            result = NodeRefList::fromRange(kept);
        }
    }
    for (auto &ref : extractNodeRefsFromNode(node))
        result = result.pushBack(std::move(ref));
    return result;
}

QList<NodeRefPtr>
ProblemNodeRefService::getRefsFromParentToChild(const protocol::ServerNode &child,
                                                const protocol::ServerNode *parent,
                                                const NodeRefList &current) const {
    QList<NodeRefPtr> result;
    if (!parent)
        return result;
    // Owners are those of the parent's problems, since the embeds that point to the child stand in
    // the parent's text.
    const QSet<QUuid> owners = ownerIds(*parent);
    if (owners.isEmpty())
        return result;
    for (const auto &ref : current)
        if (owners.contains(ref->refParentId) && ref->refedNodeId == child.id && !ref->dirty)
            result.push_back(ref);
    return result;
}

NodeRefList
ProblemNodeRefService::applyRefParentIdMappings(const NodeRefList &refs,
                                                const QHash<QString, QUuid> &problemMappings,
                                                const QHash<QUuid, QUuid> &versionMappings) const {
    if (problemMappings.isEmpty() && versionMappings.isEmpty())
        return refs;
    QList<NodeRefPtr> mapped;
    mapped.reserve(refs.size());
    for (const auto &ref : refs) {
        // QUuid writes lower-case text, so the keys of `problemMappings` must be lower case and
        // without braces to match.
        const QString text = ref->refParentId.toString(QUuid::WithoutBraces);
        std::optional<QUuid> owner;
        // The maps are tried in turn and the result is not looked up again: if T maps to A in the
        // first and A to B in the second, an owner T becomes A, not B.
        if (const auto found = problemMappings.constFind(text); found != problemMappings.cend())
            owner = *found;
        else if (const auto version = versionMappings.constFind(ref->refParentId);
                 version != versionMappings.cend())
            owner = *version;
        if (!owner) {
            mapped.push_back(ref);
            continue;
        }
        // The list passed in shares these objects, so a new owner goes into a copy and the old
        // list keeps its value. The copy keeps the id of the reference.
        auto copy = std::make_shared<protocol::ProblemContentNodeRef>(*ref);
        copy->refParentId = *owner;
        mapped.push_back(std::move(copy));
    }
    return NodeRefList::fromRange(mapped);
}

}  // namespace authoring
