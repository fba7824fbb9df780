/*
 * Turns the arguments that open a node into a ContentState. buildContent stores the arguments,
 * lets ensureProblemList complete the problem list unless the node is a section, and packs node,
 * title, index and list into the state. bindServices has to run first, since blank nodes and
 * problems take their owner from the session and content requests go through the client. Nodes and
 * problems are copied before they are changed here, so the objects reached through the arguments
 * keep their values.
 */
#include "shared/node_content/content_notifier.h"

#include "lib/state/state.h"
#include "protocol/auth_modules/sign_in_core/sign_in_core.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/session/session_manager.h"

#include <algorithm>

namespace node_content {

// The copy is shallow: the problems in the list are shared pointers and still refer to the
// caller's objects.
std::shared_ptr<protocol::ServerNode> nodeWithProblems(const protocol::ServerNode &node,
                                                       ProblemList problems) {
    auto copy = std::make_shared<protocol::ServerNode>(node);
    copy->problems = std::move(problems);
    return copy;
}

void ContentNotifierMixin::bindServices(std::shared_ptr<protocol::Client> client,
                                        std::shared_ptr<app::SessionManager> sessions) {
    client_ = std::move(client);
    sessions_ = std::move(sessions);
}

// Gives nullopt both when no session manager is bound and when there is no sign-in record.
std::optional<QUuid> ContentNotifierMixin::signedInUserId() const {
    const auto record = sessions_ ? sessions_->signInRecord() : nullptr;
    if (!record)
        return std::nullopt;
    return record->authUserId;
}

QCoro::Task<ContentState> ContentNotifierMixin::buildContent(ContentInitArgsPtr args) {
    args_ = args;
    ConstNodePtr node = args->node ? args->node : ConstNodePtr(createEmptyNode());
    // A section's list passes through as it stands, empty or not.
    if (node->kind != protocol::ServerNodeKind::section) {
        auto ensuring = ensureProblemList(node);
        node = co_await std::move(ensuring);
    }
    ProblemList problems = node->problems;
    auto withList = nodeWithProblems(*node, problems);
    ContentState built;
    // Clamped against the final list, because dropping problems for a read-only viewer can leave
    // the requested index past the end.
    built.problemIndex =
        node_editing::clampProblemIndex(args->initialProblemIndex, problems.size());
    built.title = withList->title;
    built.node = std::move(withList);
    built.problems = std::move(problems);
    built.viewerReadonlyEmpty = viewerReadonlyEmpty_;
    co_return built;
}

// An empty list becomes one blank problem for an editor, but stays empty for a read-only viewer.
// If one of three problems lacks content, the viewer gets the other two without a request, while
// the editor's whole list goes through getProblemsWithContents.
QCoro::Task<ConstNodePtr> ContentNotifierMixin::ensureProblemList(ConstNodePtr node) {
    // Reset first, since the member outlives a build and an earlier pass may have left it true.
    viewerReadonlyEmpty_ = false;
    const bool viewerReadonly = args_ && args_->viewerReadonly;
    if (node->problems.isEmpty()) {
        if (!viewerReadonly) {
            ConstNodePtr blank = nodeWithProblems(*node, {createEmptyProblem()});
            co_return blank;
        }
        viewerReadonlyEmpty_ = true;
        ConstNodePtr empty = nodeWithProblems(*node, {});
        co_return empty;
    }
    ProblemList problems = node->problems;
    const auto lacksContent = [](const ProblemPtr &problem) { return !problem->content; };
    if (std::any_of(problems.cbegin(), problems.cend(), lacksContent)) {
        if (viewerReadonly) {
            problems.removeIf(lacksContent);
            if (problems.isEmpty()) {
                viewerReadonlyEmpty_ = true;
                ConstNodePtr empty = nodeWithProblems(*node, {});
                co_return empty;
            }
        } else {
            auto fetching = getProblemsWithContents(problems);
            problems = co_await std::move(fetching);
        }
    }
    ProblemList ensured;
    ensured.reserve(problems.size());
    // Content can still be missing here, for example when the source is disabled and the list came
    // back unchanged. Throwing keeps the dereference below from meeting a null pointer.
    for (const auto &problem : problems) {
        if (!problem->content)
            throw state::StateError("题目缺少内容");
        auto copy = std::make_shared<protocol::Problem>(*problem);
        copy->content = ensureTempId(*problem->content);
        ensured.push_back(std::move(copy));
    }
    ConstNodePtr result = nodeWithProblems(*node, std::move(ensured));
    co_return result;
}

// Needs args_ to be set, and client_ too for the two kinds that fetch. The kind decides which id
// must be present in the source.
QCoro::Task<ProblemList> ContentNotifierMixin::getProblemsWithContents(ProblemList problems) {
    const node_editing::ProblemContentSource source = args_->effectiveContentSource();
    switch (source.kind) {
    case node_editing::ProblemContentSourceKind::disabled:
        break;
    case node_editing::ProblemContentSourceKind::publishedProduct: {
        const std::int64_t productId = source.requireSpectrumProductId();
        auto request = client_->problem.getProductProblemContents(problems, productId);
        ProblemList fetched = co_await std::move(request);
        co_return fetched;
    }
    case node_editing::ProblemContentSourceKind::ownedSpectrum: {
        const std::int64_t spectrumId = source.requireSpectrumId();
        auto request = client_->problem.getOwnedProblemContents(problems, spectrumId);
        ProblemList fetched = co_await std::move(request);
        co_return fetched;
    }
    }
    ProblemList unchanged = problems;
    co_return unchanged;
}

ProblemPtr ContentNotifierMixin::createEmptyProblem() const {
    return node_editing::createEmptyProblem(signedInUserId());
}

std::shared_ptr<protocol::ServerNode> ContentNotifierMixin::createEmptyNode() const {
    return node_editing::createEmptyNode(signedInUserId());
}

std::shared_ptr<protocol::ProblemContent>
ContentNotifierMixin::ensureTempId(const protocol::ProblemContent &content) {
    return node_editing::ensureTempId(content);
}

void ContentNotifierMixin::updateIndex(int index) {
    ContentState next = currentContent();
    next.problemIndex = index;
    publishContent(std::move(next));
}

}  // namespace node_content
