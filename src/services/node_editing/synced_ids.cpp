/*
 * Carries the ids assigned by a sync into copies of problems, contents and nodes, leaving the
 * input untouched and returning null when nothing differs, so a caller can keep the object it has.
 * The temporary id is looked up first and the id found is then looked up among the versions, so
 * one call can apply both. scopeRenames turns the same two maps into text references for the flow
 * blocks. Only renameFlowBlocksOf edits the content it is given.
 */
#include "services/node_editing/synced_ids.h"

#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"

namespace node_editing {

namespace {

QString uuidText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// The content's statement and final answer with their flow blocks renamed; false when none
// was.
template <class Rename>
bool renameBlocksOfTexts(protocol::ProblemContent &content, const Rename &rename) {
    // Both texts are processed before the result is formed; joining the calls with || would skip
    // the answer once the statement had changed. A callback is therefore asked for the statement's
    // blocks first, then the answer's.
    auto statement = renameFlowBlockScopes(content.content, rename);
    auto answer = renameFlowBlockScopes(content.answer, rename);
    if (statement)
        content.content = std::move(*statement);
    if (answer)
        content.answer = std::move(*answer);
    // Moving the string out leaves the optional engaged, so this still tells whether each text was
    // renamed.
    return statement || answer;
}

// Stored under `id`: the temporary id goes, as it does from the map's copy.
void storeUnder(protocol::ProblemContent &content, const QUuid &id) {
    content.id = id;
    content.tempId = std::nullopt;
}

std::shared_ptr<protocol::Problem> syncedProblemWith(const protocol::Problem &problem,
                                                     const SyncedIds &ids,
                                                     const ProblemScopeRenames &renames) {
    // Copying the problem copies only the pointer to its content. The content therefore gets its
    // own copy, which is edited below and attached at the end, so the caller's problem never sees
    // the changes.
    auto synced = std::make_shared<protocol::Problem>(problem);
    std::shared_ptr<protocol::ProblemContent> content =
        problem.content ? std::make_shared<protocol::ProblemContent>(*problem.content) : nullptr;
    bool changed = false;
    if (content && content->tempId) {
        const auto given = ids.problemIds.constFind(*content->tempId);
        if (given != ids.problemIds.cend()) {
            synced->contentId = *given;
            storeUnder(*content, *given);
            changed = true;
        }
    }
    // Uses the id just assigned, if there was one: with "t1" → A and A → B, the problem ends with
    // contentId B and previousContentId A. The previous id must be taken before contentId is
    // overwritten.
    if (synced->contentId) {
        const auto version = ids.versionIds.constFind(*synced->contentId);
        if (version != ids.versionIds.cend()) {
            synced->previousContentId = synced->contentId;
            synced->contentId = *version;
            if (content)
                storeUnder(*content, *version);
            changed = true;
        }
    }
    // Runs even when no id changed, since a text may name the scope of another problem that the
    // sync renamed.
    if (content && renameFlowBlocksOf(*content, renames))
        changed = true;
    if (!changed)
        return nullptr;
    synced->content = std::move(content);
    return synced;
}

}  // namespace

ProblemScopeRenames SyncedIds::scopeRenames() const {
    ProblemScopeRenames renames;
    // An id kept as it was renames nothing.
    const auto rename = [&](const QString &from, const QUuid &to) {
        // The target is lower-case without braces, the same form normalisation gives a UUID, so
        // the comparison below holds whatever the case or braces of the source. A blank temporary
        // id normalises to an empty text and is left out.
        const QString source = normalizedScopeRef(from);
        const QString target = uuidText(to);
        if (!source.isEmpty() && source != target)
            renames.insert(source, target);
    };
    for (auto at = problemIds.cbegin(); at != problemIds.cend(); ++at)
        rename(at.key(), at.value());
    for (auto at = versionIds.cbegin(); at != versionIds.cend(); ++at)
        rename(uuidText(at.key()), at.value());
    return renames;
}

bool renameFlowBlocksOf(protocol::ProblemContent &content, const ProblemScopeRenames &renames) {
    return renameBlocksOfTexts(content, renames);
}

bool renameFlowBlocksOf(protocol::ProblemContent &content, const FlowBlockScopeRename &rename) {
    return renameBlocksOfTexts(content, rename);
}

std::shared_ptr<protocol::Problem> syncedProblem(const protocol::Problem &problem,
                                                 const SyncedIds &ids) {
    return syncedProblemWith(problem, ids, ids.scopeRenames());
}

std::shared_ptr<protocol::ProblemContent> syncedContent(const protocol::ProblemContent &content,
                                                        const SyncedIds &ids) {
    // The copy is made at once and dropped if nothing changes. The steps match those for a
    // problem, but the version is looked up by the content's own id.
    auto synced = std::make_shared<protocol::ProblemContent>(content);
    bool changed = false;
    if (content.tempId) {
        const auto given = ids.problemIds.constFind(*content.tempId);
        if (given != ids.problemIds.cend()) {
            storeUnder(*synced, *given);
            changed = true;
        }
    }
    if (synced->id) {
        const auto version = ids.versionIds.constFind(*synced->id);
        if (version != ids.versionIds.cend()) {
            storeUnder(*synced, *version);
            changed = true;
        }
    }
    if (renameFlowBlocksOf(*synced, ids.scopeRenames()))
        changed = true;
    return changed ? synced : nullptr;
}

std::shared_ptr<protocol::ServerNode> syncedNode(const protocol::ServerNode &node,
                                                 const SyncedIds &ids) {
    if (ids.isEmpty())
        return nullptr;
    const ProblemScopeRenames renames = ids.scopeRenames();
    std::shared_ptr<protocol::ServerNode> copy;
    // The node is copied at the first change only; later changes go into the same copy, and
    // problems that did not change stay shared with the original node.
    const auto ensureCopy = [&] {
        if (!copy)
            copy = std::make_shared<protocol::ServerNode>(node);
    };
    if (node.introBody)
        if (auto body = renameFlowBlockScopes(*node.introBody, renames)) {
            ensureCopy();
            copy->introBody = std::move(*body);
        }
    if (node.kind == protocol::ServerNodeKind::section)
        return copy;
    // Reads from the node and writes to the copy at the same index, so a synced problem keeps its
    // place and null entries stay where they are.
    for (qsizetype at = 0; at < node.problems.size(); ++at) {
        if (!node.problems[at])
            continue;
        if (auto problem = syncedProblemWith(*node.problems[at], ids, renames)) {
            ensureCopy();
            copy->problems[at] = std::move(problem);
        }
    }
    return copy;
}

}  // namespace node_editing
