/*
 * Decides whether two nodes hold the same content by normalising copies of both and comparing
 * their JSON texts. When they differ, the JSON trees are walked to name the first difference as a
 * path such as root.problems[0].content. The two excuse rules work from that path, so its spelling
 * in diffPath and the strings tested in the rules must change together. Both rules refuse as soon
 * as the node is among those the user edited; the hydration rule also looks at the nodes
 * themselves, since a path tells of one difference only.
 */
#include "shared/authoring/versions/snapshot_comparison_service.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/storage/storage.h"
#include "protocol/values/json.h"
#include "protocol/values/json_writer.h"
#include "services/node_editing/content_state.h"

#include <QRegularExpression>

#include <algorithm>
#include <set>
#include <string>

namespace authoring {

using protocol::Json;

namespace {

std::string jsonTextOf(const protocol::ServerNode &node) {
    protocol::JsonWriter writer;
    node.writeJson(writer);
    return writer.take();
}

// The problem as the hydration rule compares it: content absent, ids cleared, not to update.
std::string problemWithoutContentText(const protocol::Problem &problem) {
    // What remains, such as the name, must still match for two problems to count as equal apart
    // from their content.
    const auto bare = problem.copyWith({.content = protocol::absent,
                                        .contentId = protocol::absent,
                                        .previousContentId = protocol::absent,
                                        .needUpdate = false});
    return protocol::dumpJson(bare->toJson());
}

// A null pointer stands for a key that one side lacks. Comparing {a: 1, b: 2} with {a: 1} from
// "root" gives "root.b", because a missing value and a present one fall through to the last
// return.
std::optional<QString> diffPath(const Json *a, const Json *b, const QString &path) {
    if (a && b && a->is_object() && b->is_object()) {
        // The sorted set makes the answer independent of key order in the JSON. It also settles
        // which difference is named: when problems and title both differ, the path lies in
        // root.problems.
        std::set<std::string> keys;
        for (const auto &[key, value] : a->items())
            keys.insert(key);
        for (const auto &[key, value] : b->items())
            keys.insert(key);
        for (const auto &key : keys) {
            const auto inA = a->find(key);
            const auto inB = b->find(key);
            if (auto found =
                    diffPath(inA == a->end() ? nullptr : &*inA, inB == b->end() ? nullptr : &*inB,
                             path + u'.' + QString::fromStdString(key)))
                return found;
        }
        return std::nullopt;
    }
    if (a && b && a->is_array() && b->is_array()) {
        // Lengths are compared before elements, so [1, 2] against [3] gives ".length" and no
        // index. The loop below relies on equal sizes to index both lists.
        if (a->size() != b->size())
            return path + QStringLiteral(".length");
        for (std::size_t i = 0; i < a->size(); ++i)
            if (auto found = diffPath(&(*a)[i], &(*b)[i], path + u'[' + QString::number(i) + u']'))
                return found;
        return std::nullopt;
    }
    if (!a && !b)
        return std::nullopt;
    if (a && b && *a == *b)
        return std::nullopt;
    return path;
}

}  // namespace

namespace {

// Media as stored: a signed address, a local copy, a size or a fee are no part of the content.
QList<std::shared_ptr<protocol::CosIndex>>
storedMediaForSnapshotCompare(const QList<std::shared_ptr<protocol::CosIndex>> &indexes) {
    // Null entries are dropped, so they cannot make two lists differ.
    QList<std::shared_ptr<protocol::CosIndex>> media;
    for (const auto &index : indexes)
        if (index)
            media.append(index->copyWith({.stringUrl = protocol::absent,
                                          .localCosIndex = protocol::absent,
                                          .fileSize = protocol::absent,
                                          .uploadFee = protocol::absent}));
    return media;
}

}  // namespace

std::shared_ptr<protocol::ProblemContent>
SnapshotComparisonService::normalizedProblemContentForSnapshotCompare(
    const protocol::ProblemContent &content) const {
    const QList<std::shared_ptr<protocol::CosIndex>> media =
        storedMediaForSnapshotCompare(content.cosIndexes);
    // The ids are cleared so that the same text stored under another id compares as equal. Content
    // for which the normaliser gives no value becomes an empty string.
    return content.copyWith(
        {.id = protocol::absent,
         .content = normalizer_.normalizeDeltaJsonField(content.content).value_or(QString()),
         .answer = normalizer_.normalizeRestrictedFinalAnswerField(content.answer),
         .cosIndexes = media,
         .tempId = protocol::absent,
         .accesses = protocol::absent,
         .authUser = protocol::absent});
}

std::shared_ptr<protocol::ServerNode> SnapshotComparisonService::normalizedNodeForSnapshotCompare(
    const protocol::ServerNode &node) const {
    QList<std::shared_ptr<protocol::Problem>> problems;
    // Null problems are skipped, so an index in a mismatch path counts the remaining ones: in a
    // list of null and P, P is at root.problems[0].
    for (const auto &problem : node.problems) {
        if (!problem)
            continue;
        std::shared_ptr<protocol::ProblemContent> content;
        // Content that is not loaded stays null. Against loaded content it differs at
        // root.problems[i].content, the path the hydration rule looks for.
        if (problem->content)
            content = normalizedProblemContentForSnapshotCompare(*problem->content);
        problems.append(problem->copyWith({.content = content,
                                           .contentId = protocol::absent,
                                           .previousContentId = protocol::absent,
                                           .needUpdate = false}));
    }
    // Sorting works on a copy, so the order of the node's own tags is kept; b, a and a, b compare
    // as equal.
    std::optional<QList<QString>> tags = node.tags;
    if (tags)
        std::sort(tags->begin(), tags->end());
    // A node without tags is stored with no list or with an empty one alike: a tag added and
    // removed again in an editor leaves the empty one.
    if (tags && tags->isEmpty())
        tags.reset();
    auto normalized =
        node.copyWith({.title = normalizer_.normalizeTitle(node.title),
                       .introBody = normalizer_.normalizeDeltaJsonField(node.introBody),
                       .todoCount = node.todoCount.value_or(0),
                       .tags = tags,
                       .problems = problems});
    // A section without media is stored with no list or with an empty one alike.
    if (normalized->introBodyCosIndexes) {
        if (normalized->introBodyCosIndexes->isEmpty())
            normalized->introBodyCosIndexes.reset();
        else
            normalized->introBodyCosIndexes =
                storedMediaForSnapshotCompare(*normalized->introBodyCosIndexes);
    }
    return normalized;
}

bool SnapshotComparisonService::isSameNodeSnapshot(const protocol::ServerNode &a,
                                                   const protocol::ServerNode &b) const {
    return jsonTextOf(*normalizedNodeForSnapshotCompare(a)) ==
           jsonTextOf(*normalizedNodeForSnapshotCompare(b));
}

QString
SnapshotComparisonService::firstNormalizedMismatchPath(const protocol::ServerNode &a,
                                                       const protocol::ServerNode &b) const {
    // "unknown" fits neither excuse rule, so such a difference is never excused.
    return findJsonDiffPath(normalizedNodeForSnapshotCompare(a)->toJson(),
                            normalizedNodeForSnapshotCompare(b)->toJson(), QStringLiteral("root"))
        .value_or(QStringLiteral("unknown"));
}

std::optional<QString> SnapshotComparisonService::findJsonDiffPath(const Json &a, const Json &b,
                                                                   const QString &path) {
    return diffPath(&a, &b, path);
}

bool SnapshotComparisonService::shouldIgnoreStaleSessionFieldMismatch(
    const QString &path, const QSet<QUuid> &userEditedNodeIds, const QUuid &nodeId) const {
    // Anchored at both ends, so that root.problems[2].name matches but a name deeper inside a
    // problem does not.
    static const QRegularExpression problemName(QStringLiteral(R"(^root\.problems\[\d+\]\.name$)"));
    if (userEditedNodeIds.contains(nodeId))
        return false;
    if (path == QStringLiteral("root.title"))
        return true;
    // Tags can differ in three ways: one side has none (root.tags), the counts differ
    // (root.tags.length), or the counts agree but an entry does not (root.tags[0]).
    if (path == QStringLiteral("root.tags") || path == QStringLiteral("root.tags.length") ||
        path.startsWith(QStringLiteral("root.tags[")))
        return true;
    return problemName.match(path).hasMatch();
}

// A problem node that holds no problem opens with the blank one every editor starts from: no
// draft of the author's until he writes in it.
bool SnapshotComparisonService::holdsOnlyTheEditorsBlankProblem(
    const protocol::ServerNode &editorNode, const protocol::ServerNode &liveNode) const {
    if (editorNode.kind != protocol::ServerNodeKind::problem ||
        liveNode.kind != protocol::ServerNodeKind::problem || !liveNode.problems.isEmpty() ||
        editorNode.problems.size() != 1)
        return false;
    const auto &problem = editorNode.problems.front();
    if (!problem || !problem->content)
        return false;
    // The blank is made with the author id of the editor's own content, so that this id is not
    // what sets the two apart.
    const auto blank = node_editing::createEmptyProblem(problem->content->authUserId);
    // The check has two halves because this text leaves the content out: a changed name fails
    // here, written content fails in the comparison below.
    if (problemWithoutContentText(*problem) != problemWithoutContentText(*blank))
        return false;
    return protocol::dumpJson(
               normalizedProblemContentForSnapshotCompare(*problem->content)->toJson()) ==
           protocol::dumpJson(
               normalizedProblemContentForSnapshotCompare(*blank->content)->toJson());
}

bool SnapshotComparisonService::shouldIgnoreHydrationGapMismatch(
    const protocol::ServerNode &editorNode, const protocol::ServerNode &liveNode,
    const QString &path, const QSet<QUuid> &userEditedNodeIds, const QUuid &nodeId) const {
    if (userEditedNodeIds.contains(nodeId))
        return false;
    // Differing counts are excused in one case only, one blank problem in the editor against none
    // in the live node.
    if (path == QStringLiteral("root.problems.length"))
        return holdsOnlyTheEditorsBlankProblem(editorNode, liveNode);
    if (!path.startsWith(QStringLiteral("root.problems[")) ||
        !path.contains(QStringLiteral("].content")))
        return false;
    if (editorNode.kind != protocol::ServerNodeKind::problem ||
        liveNode.kind != protocol::ServerNodeKind::problem)
        return false;
    // Problems are paired by index below, which needs lists of equal size.
    if (editorNode.problems.size() != liveNode.problems.size())
        return false;
    bool gap = false;
    // Every pair is checked, as the path names only the first difference: if problem 0 is merely
    // not loaded but problem 1 has other text in the editor, the mismatch is not excused.
    for (qsizetype i = 0; i < liveNode.problems.size(); ++i) {
        const auto &editorProblem = editorNode.problems[i];
        const auto &liveProblem = liveNode.problems[i];
        if (!editorProblem || !liveProblem)
            return false;
        if (problemWithoutContentText(*editorProblem) != problemWithoutContentText(*liveProblem))
            return false;
        if (!liveProblem->content && editorProblem->content) {
            gap = true;
            continue;
        }
        // Equal problems are equal, loaded or not.
        if (!liveProblem->content && !editorProblem->content)
            continue;
        // Only one case is left here: the live node has the content and the editor lacks it, which
        // is no gap in loading the map.
        if (!liveProblem->content || !editorProblem->content)
            return false;
        const auto editorContent =
            normalizedProblemContentForSnapshotCompare(*editorProblem->content)->toJson();
        const auto liveContent =
            normalizedProblemContentForSnapshotCompare(*liveProblem->content)->toJson();
        if (protocol::dumpJson(editorContent) != protocol::dumpJson(liveContent))
            return false;
    }
    // If no pair showed a gap, missing content does not explain the mismatch and it stands.
    return gap;
}

}  // namespace authoring
