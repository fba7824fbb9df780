/*
 * Builds three copies of one node whose problem lists carry the previous, the synced and the
 * current content. buildAsync takes what it needs from the ref, then puts each version through two
 * steps: a build method settles which content or content id each problem stands for, and
 * _ensureProblemsWithContents fetches what is still missing. Problems are shared pointers, so a
 * step that changes one works on a copy and leaves the given node untouched.
 * snapshotContentProvider keys its entries by SnapshotContentArgs and hands a new notifier the
 * arguments of the latest call.
 */
#include "shared/authoring/versions/snapshot_content_notifier.h"

#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/node_editing/content_state.h"
#include "services/session/session_manager.h"

#include <QHash>

#include <map>

namespace authoring {

// ---- the key ----------------------------------------------------------------------------------

QUuid SnapshotContentArgs::nodeId() const {
    // A key without a node takes the null id, so it can still be compared and hashed; buildAsync
    // is what refuses it.
    return node ? node->id : QUuid();
}

std::size_t SnapshotContentArgs::hash() const {
    // Takes in exactly the fields that operator== compares, so equal keys hash alike even when
    // their node objects differ.
    return qHashMulti(0, nodeId(), spectrumId, dirty);
}

std::string SnapshotContentArgs::toStdString() const {
    return "SnapshotContentArgs(nodeId: " + nodeId().toString(QUuid::WithoutBraces).toStdString() +
           ", spectrumId: " + std::to_string(spectrumId) +
           ", dirty: " + (dirty ? "true" : "false") + ")";
}

bool operator==(const SnapshotContentArgs &a, const SnapshotContentArgs &b) {
    return a.nodeId() == b.nodeId() && a.spectrumId == b.spectrumId && a.dirty == b.dirty;
}

// Orders by node id, then spectrum id, then the flag with false before true. latest_ is a std::map
// over this order, so two keys must be equivalent here exactly when operator== finds them equal: a
// field added to one belongs in the other and in hash().
bool operator<(const SnapshotContentArgs &a, const SnapshotContentArgs &b) {
    const QUuid left = a.nodeId();
    const QUuid right = b.nodeId();
    if (left != right)
        return left < right;
    if (a.spectrumId != b.spectrumId)
        return a.spectrumId < b.spectrumId;
    return a.dirty < b.dirty;
}

// ---- the three versions -----------------------------------------------------------------------

namespace {

// Copies before clearing, because the problem is shared with the given node, whose local content
// the current version still needs.
ProblemPtr withoutContent(const protocol::Problem &problem) {
    auto copy = std::make_shared<protocol::Problem>(problem);
    copy->content = nullptr;
    return copy;
}

std::shared_ptr<const protocol::ServerNode> nodeWith(const protocol::ServerNode &node,
                                                     ProblemList problems) {
    auto copy = std::make_shared<protocol::ServerNode>(node);
    copy->problems = std::move(problems);
    return copy;
}

}  // namespace

// The content id is cleared so that the copy no longer refers to stored content, and with its
// content set it passes through _ensureProblemsWithContents without a fetch. userId() is called
// only here, so a missing sign-in raises its error only when a placeholder is needed.
ProblemPtr SnapshotContentNotifier::_placeholderProblem(const protocol::Problem &problem,
                                                        const UserIdReader &userId) {
    auto placeholder = std::make_shared<protocol::Problem>(problem);
    placeholder->contentId = std::nullopt;
    placeholder->content = node_editing::createEmptyProblemContent(userId());
    return placeholder;
}

ProblemList SnapshotContentNotifier::_buildPreviousProblems(const ProblemList &problems,
                                                            const UserIdReader &userId) {
    ProblemList built;
    built.reserve(problems.size());
    for (const ProblemPtr &problem : problems) {
        if (!problem->previousContentId) {
            built.push_back(_placeholderProblem(*problem, userId));
            continue;
        }
        // A new Problem rather than a copy, so the fields not set below keep their defaults and
        // content stays null. With contentId B and previousContentId A, the result has contentId
        // A, which makes the later fetch load the older content.
        auto previous = std::make_shared<protocol::Problem>();
        previous->name = problem->name;
        previous->needUpdate = problem->needUpdate;
        previous->contentId = problem->previousContentId;
        previous->previousContentId = problem->previousContentId;
        built.push_back(std::move(previous));
    }
    return built;
}

ProblemList SnapshotContentNotifier::_buildSyncedProblems(const ProblemList &problems,
                                                          const UserIdReader &userId) {
    ProblemList built;
    built.reserve(problems.size());
    for (const ProblemPtr &problem : problems) {
        // The local content is dropped so that the server's stored content is shown.
        built.push_back(problem->contentId ? withoutContent(*problem)
                                           : _placeholderProblem(*problem, userId));
    }
    return built;
}

ProblemList SnapshotContentNotifier::_buildCurrentProblems(const ProblemList &problems,
                                                           const UserIdReader &userId) {
    ProblemList built;
    built.reserve(problems.size());
    for (const ProblemPtr &problem : problems) {
        // Local content wins; without it, a content id leaves the problem to the fetch; with
        // neither, it gets a placeholder. A kept problem is the node's own pointer, so later steps
        // must not write through it.
        built.push_back(!problem->content && !problem->contentId
                            ? _placeholderProblem(*problem, userId)
                            : problem);
    }
    return built;
}

// The parameters are taken by value, so the coroutine owns them across its suspension. The result
// has the length and order of the given problems.
QCoro::Task<ProblemList>
SnapshotContentNotifier::_ensureProblemsWithContents(std::shared_ptr<protocol::Client> client,
                                                     ProblemList problems, std::int64_t spectrumId,
                                                     UserIdReader userId) {
    ProblemList missing;
    for (const ProblemPtr &problem : problems) {
        if (!problem->content && problem->contentId)
            missing.push_back(problem);
    }
    std::map<QUuid, std::shared_ptr<protocol::ProblemContent>> fetched;
    if (!missing.isEmpty()) {
        // An error thrown by this call is not caught here: it fails the whole build instead of
        // leading to placeholders.
        const ProblemList reply =
            co_await client->problem.getOwnedProblemContents(missing, spectrumId);
        // The reply is matched by content id and not by position, so its order and gaps do not
        // matter. Of two entries with the same id, emplace keeps the first.
        for (const ProblemPtr &problem : reply) {
            if (problem && problem->contentId && problem->content)
                fetched.emplace(*problem->contentId, problem->content);
        }
    }
    ProblemList result;
    result.reserve(problems.size());
    for (const ProblemPtr &problem : problems) {
        if (problem->content) {
            result.push_back(problem);
            continue;
        }
        // The end iterator stands both for a problem without a content id and for an id the reply
        // did not cover, so both take the placeholder path.
        const auto found = problem->contentId ? fetched.find(*problem->contentId) : fetched.end();
        if (found == fetched.end()) {
            result.push_back(_placeholderProblem(*problem, userId));
            continue;
        }
        // Fills a copy, since the pointer may be the node's own. Problems with the same content id
        // end up sharing one content object.
        auto filled = std::make_shared<protocol::Problem>(*problem);
        filled->content = found->second;
        result.push_back(std::move(filled));
    }
    co_return result;
}

QCoro::Task<SnapshotContentState> SnapshotContentNotifier::buildAsync(state::Ref &ref) {
    // Everything taken from the ref before the first suspension: a rebuild ends this ref.
    const std::shared_ptr<protocol::Client> client = ref.watch(app::clientProvider);
    const std::shared_ptr<app::SessionManager> sessions = ref.read(app::sessionManagerProvider);
    // This copy lives in the coroutine frame and keeps the node alive for the reference taken
    // below, across the suspensions.
    const SnapshotContentArgs args = args_;
    // Captures the session manager and not the ref, so it can still be called after a suspension.
    // The record is read anew at each call.
    const UserIdReader userId = [sessions]() -> QUuid {
        const auto record = sessions ? sessions->signInRecord() : nullptr;
        if (!record)
            throw state::StateError("当前未登录，无法生成占位题目内容");
        return record->authUserId;
    };
    if (!args.node)
        throw state::StateError("快照对比缺少节点");
    const protocol::ServerNode &node = *args.node;

    // The versions are completed one after another, and fetched contents are not passed between
    // them: an id missing in two versions is requested in both calls.
    ProblemList previous = co_await _ensureProblemsWithContents(
        client, _buildPreviousProblems(node.problems, userId), args.spectrumId, userId);
    ProblemList synced = co_await _ensureProblemsWithContents(
        client, _buildSyncedProblems(node.problems, userId), args.spectrumId, userId);
    ProblemList current = co_await _ensureProblemsWithContents(
        client, _buildCurrentProblems(node.problems, userId), args.spectrumId, userId);

    SnapshotContentState built;
    built.previous = nodeWith(node, std::move(previous));
    built.synced = nodeWith(node, std::move(synced));
    built.current = nodeWith(node, std::move(current));
    co_return built;
}

// The creation lambda captures the shared map and not this, so it does not depend on where the
// family object lives. latest_ has to be declared before family_, whose initialiser copies it.
SnapshotContentFamily::SnapshotContentFamily(std::string name)
    : latest_(std::make_shared<std::map<SnapshotContentArgs, SnapshotContentArgs>>())
    , family_(state::notifierFamily<SnapshotContentArgs, SnapshotContentNotifier>(
          std::move(name), [latest = latest_](const SnapshotContentArgs &first) {
              const auto found = latest->find(first);
              return std::make_shared<SnapshotContentNotifier>(
                  found != latest->end() ? found->second : first);
          })) {}

// The arguments are recorded before the family is asked, because creating an entry looks them up.
// For a known key, operator[] keeps the stored key and replaces the value: after calls with two
// node objects of the same id, the lookup gives the second.
const SnapshotContentFamily::Member &
SnapshotContentFamily::operator()(const SnapshotContentArgs &args) const {
    (*latest_)[args] = args;
    return family_(args);
}

const SnapshotContentFamily snapshotContentProvider("snapshotContentProvider");

}  // namespace authoring
