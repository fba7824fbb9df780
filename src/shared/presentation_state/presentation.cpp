/*
 * Runs one teaching session over a spectrum: a queued load fills the state once, then user actions
 * replace it with changed copies. Opening a node goes through one path, which completes its
 * problem contents, swaps the node into the list, rebuilds the index, picks the flow, publishes
 * the state and sends the bookmark. Coroutines keep the session alive with a shared pointer and
 * ask whether it is still mounted after waiting, before they touch the state. A failed load ends
 * up in the state as a message, a failed bookmark save is only logged, and a failed content fetch
 * reaches the caller with the state unchanged.
 */
#include "shared/presentation_state/presentation.h"

#include "protocol/client/client.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/app_log.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_handler.h"
#include "services/core/errors/error_text.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/mindmap/model/mindmap_index.h"

#include <QMetaObject>

#include <algorithm>

namespace presentation_state {
namespace {

// Passed twice to the exception below, whose catch block turns it into the state's error message.
const QString missingSpectrumMessage = QStringLiteral("题谱不存在或暂无访问权限");

// A null problem counts as lacking content, and one such problem is enough: with three problems of
// which one is bare, the answer is true and the whole list is fetched again. Sections and problem
// nodes with an empty list give false, so they open without a request. The node itself must not be
// null.
bool lacksContent(const NodePtr &node) {
    return node->kind == protocol::ServerNodeKind::problem && !node->problems.isEmpty() &&
           std::any_of(node->problems.cbegin(), node->problems.cend(),
                       [](const ProblemPtr &problem) { return !problem || !problem->content; });
}

// Runs to its end with nobody waiting; it catches what it may throw itself.
QCoro::Task<> saveBookmarkDetached(std::shared_ptr<protocol::Client> client,
                                   std::int64_t spectrumId, QUuid nodeId) {
    // The client, the id and the node id are parameters by value, so they live in the coroutine's
    // own frame. Nothing here refers to the session, which may be discarded before the server
    // answers.
    try {
        co_await client->lectureBookmark.setBookmark(spectrumId, nodeId);
    } catch (...) {
        app::logFailure(QStringLiteral("Presentation._saveBookmark failed: "),
                        std::current_exception());
    }
}

}  // namespace

PresentationState Presentation::build(state::Ref &ref) {
    // Set before the load is queued, because the load and both bookmark requests take the id from
    // this field.
    _spectrumId = familyKey_;
    // Queued on the element's lifetime: the load starts after the initial state is in place,
    // and not at all when the session is gone by then.
    QMetaObject::invokeMethod(
        ref.lifetime(), [self = shared_from_this()] { _loadInitialData(self); },
        Qt::QueuedConnection);
    return PresentationState::initial(_spectrumId);
}

// Asking for the ref can itself throw a StateError. That is read as not mounted, so the code that
// resumes after a co_await can ask without a try block of its own.
bool Presentation::mounted() const {
    try {
        return ref().mounted();
    } catch (const state::StateError &) {
        return false;
    }
}

// Static, with the session as a shared pointer parameter: the coroutine frame owns it, so `self`
// stays valid across both waits even when the last view has gone. Staying valid is not the same as
// being mounted, hence the checks.
QCoro::Task<> Presentation::_loadInitialData(std::shared_ptr<Presentation> self) {
    try {
        self->setState(self->state().copyWith({.isLoading = true}));
        const auto client = self->ref().read(app::clientProvider);
        const std::shared_ptr<protocol::EditSpectrum> reply =
            co_await client->spectrum.findEditSpectrumNodes(self->_spectrumId, std::nullopt);
        if (!self->mounted())
            co_return;
        const std::shared_ptr<protocol::Spectrum> spectrum = reply ? reply->spectrum : nullptr;
        // An empty reply and a reply without a spectrum are treated alike. The exception goes no
        // further than the catch below, which ends the loading state with this message.
        if (!spectrum)
            throw app::ApiException(app::AppErrorCode::notFound, missingSpectrumMessage,
                                    missingSpectrumMessage);
        const FlowList flows = spectrum->solutionFlows.value_or(FlowList());
        auto index = std::make_shared<const mindmap::MindmapIndex>(
            mindmap::MindmapIndex::Args{.spectrum = spectrum});
        // The bookmark is awaited before anything is published, so one state change brings the
        // nodes, the index and the bookmark together. A failed bookmark read comes back as no
        // value and does not spoil the load.
        const std::optional<QUuid> bookmark = co_await self->_loadBookmark();
        if (!self->mounted())
            co_return;
        self->setState(self->state().copyWith({
            .spectrumName = spectrum->spectrumName,
            .index = IndexPtr(std::move(index)),
            .nodes = spectrum->nodes,
            .rootOrder = spectrum->rootNodeOrder,
            .solutionFlows = flows,
            .lastLectureNodeId = bookmark,
            .isLoading = false,
        }));
    } catch (...) {
        // Ends loading with the reason, so the page can say why instead of waiting for ever.
        const std::exception_ptr error = std::current_exception();
        app::ErrorHandler::handle(error, app::stackTraceOf(error),
                                  QStringLiteral("Presentation._loadInitialData"), nullptr,
                                  app::ErrorDisplayMode::silent);
        // The failure may arrive after the session is gone; it has been handed to the error
        // handler by then, and only the state change is dropped.
        if (self->mounted())
            self->setState(self->state().copyWith({
                .isLoading = false,
                .errorMessage = app::ErrorHandler::classify(error)->userMessage(),
            }));
    }
}

QCoro::Task<std::optional<QUuid>> Presentation::_loadBookmark() {
    try {
        const auto client = ref().read(app::clientProvider);
        const std::shared_ptr<protocol::LectureBookmark> bookmark =
            co_await client->lectureBookmark.getBookmark(_spectrumId);
        if (bookmark)
            co_return bookmark->nodeId;
    } catch (...) {
        // A bookmark that cannot be read is no bookmark.
    }
    co_return std::nullopt;
}

// Called after the new state is in place, so nothing may escape from here: an exception would make
// an opening that has succeeded look failed to the caller. Obtaining the client is guarded here,
// the request inside the detached coroutine.
void Presentation::_saveBookmark(const QUuid &nodeId) {
    std::shared_ptr<protocol::Client> client;
    try {
        client = ref().read(app::clientProvider);
    } catch (...) {
        app::logFailure(QStringLiteral("Presentation._saveBookmark failed: "),
                        std::current_exception());
        return;
    }
    saveBookmarkDetached(std::move(client), _spectrumId, nodeId);
}

// Returns the same pointer when nothing is missing, otherwise a copy of the node with the fetched
// problems. The node held by the state is not modified; the copy takes its place in applyOpened. A
// failed request passes through to the caller, before any state has changed.
QCoro::Task<NodePtr> Presentation::_hydrateProblemNode(NodePtr node) {
    if (!lacksContent(node))
        co_return node;
    const auto client = ref().read(app::clientProvider);
    QList<ProblemPtr> problems =
        co_await client->problem.getOwnedProblemContents(node->problems, _spectrumId);
    co_return node->copyWith({.problems = std::move(problems)});
}

// A section is looked up by its own id, written without braces; other nodes by the scope reference
// of the chosen problem. The result is null when there are no problems, the problem is null or it
// yields no reference.
FlowPtr Presentation::_resolveFlowForNode(const protocol::ServerNode &node,
                                          int problemIndex) const {
    const FlowList &flows = state().solutionFlows();
    if (node.kind == protocol::ServerNodeKind::section)
        return node_editing::findSolutionFlowByScope(flows,
                                                     protocol::SolutionFlowScopeKind::section,
                                                     node.id.toString(QUuid::WithoutBraces));
    if (node.problems.isEmpty())
        return {};
    // The empty list has returned above, as the upper bound would be -1 and clamping needs the
    // lower bound not to exceed it. With three problems, index 5 gives 2 and index -1 gives 0.
    const ProblemPtr &problem =
        node.problems.at(std::clamp(problemIndex, 0, int(node.problems.size()) - 1));
    const std::optional<QString> scopeRef =
        problem ? node_editing::resolveProblemFlowScopeRef(*problem) : std::nullopt;
    if (!scopeRef)
        return {};
    return node_editing::findSolutionFlowByScope(flows, protocol::SolutionFlowScopeKind::problem,
                                                 *scopeRef);
}

NodeList Presentation::_replaceNode(const NodeList &nodes, const NodePtr &node) {
    // The copy shares its storage with the original until the loop below detaches it, so the list
    // in the current state keeps its old node.
    NodeList replaced = nodes;
    for (NodePtr &each : replaced)
        if (each && each->id == node->id)
            each = node;
    return replaced;
}

// A new index object comes back on both branches. States compare the index by identity, so each
// rebuild makes the new state differ from the old one.
IndexPtr Presentation::_rebuildIndex(const NodeList &nodes, const QList<QUuid> &rootOrder) const {
    mindmap::MindmapIndex::Args args{
        .nodes = nodes, .rootOrder = rootOrder, .rootOrderAuthoritative = true};
    // Filling a node's problems leaves the tree as it was: the previous index is reused then.
    const IndexPtr &previous = state().index();
    if (previous)
        return std::make_shared<const mindmap::MindmapIndex>(
            mindmap::MindmapIndex::reusing(*previous, std::move(args)));
    return std::make_shared<const mindmap::MindmapIndex>(std::move(args));
}

// The common end of selectNode and returnToParent; it runs without a wait, on the state as it is
// now. The list is replaced first because the index is built from it. The flow is looked up for
// problem 0, matching the problem index set below. The bookmark in the state moves at once and
// stays moved even if saving it fails.
void Presentation::applyOpened(const NodePtr &opened, const QList<QUuid> &nodeStack) {
    const PresentationState &current = state();
    const NodeList nodes = _replaceNode(current.nodes(), opened);
    IndexPtr index = _rebuildIndex(nodes, current.rootOrder());
    const FlowPtr flow = _resolveFlowForNode(*opened, 0);
    setState(current.copyWith({
        .index = std::move(index),
        .nodes = nodes,
        .currentNode = opened,
        .currentProblemIndex = 0,
        .currentFlow = flow,
        .nodeStack = nodeStack,
        .revealedSegmentCount = 0,
        .lastLectureNodeId = opened->id,
    }));
    _saveBookmark(opened->id);
}

QCoro::Task<> Presentation::selectNode(NodePtr node, bool appendToStack) {
    // Held until the fetch is back: the session may be discarded meanwhile.
    const auto self = shared_from_this();
    const NodePtr opened = co_await _hydrateProblemNode(std::move(node));
    if (!mounted())
        co_return;
    // Read after the fetch, so the node joins the stack as it stands now. With the stack [A],
    // opening B with `appendToStack` gives [A, B], without it [B].
    QList<QUuid> stack;
    if (appendToStack)
        stack = state().nodeStack();
    stack.append(opened->id);
    applyOpened(opened, stack);
}

QCoro::Task<> Presentation::drillDown(NodePtr node) {
    const auto self = shared_from_this();
    co_await selectNode(std::move(node), true);
}

QCoro::Task<> Presentation::returnToParent() {
    const auto self = shared_from_this();
    if (!state().canReturnToParent())
        co_return;
    // With [A, B, C] the shortened stack is [A, B] and B is opened. More than one entry was
    // required above, so `last()` has an element after the removal. Going back also moves the
    // bookmark, since it ends in applyOpened.
    QList<QUuid> stack = state().nodeStack();
    stack.removeLast();
    const QUuid parentId = stack.last();
    const IndexPtr &index = state().index();
    if (!index)
        co_return;
    const NodePtr parent = index->nodeMap().value(parentId);
    if (!parent)
        co_return;
    const NodePtr opened = co_await _hydrateProblemNode(parent);
    if (!mounted())
        co_return;
    applyOpened(opened, stack);
}

void Presentation::backToMindmap() {
    // `absent` turns the node and the flow into null pointers, whereas leaving them out would keep
    // them.
    setState(state().copyWith({
        .currentNode = protocol::absent,
        .currentProblemIndex = 0,
        .currentFlow = protocol::absent,
        .nodeStack = QList<QUuid>(),
        .revealedSegmentCount = 0,
    }));
}

// The flow has to change together with the index, since each problem may have its own. With three
// problems, 7 selects index 2 and -1 selects index 0.
void Presentation::setProblemIndex(int index) {
    const NodePtr &node = state().currentNode();
    if (!node || node->kind != protocol::ServerNodeKind::problem || node->problems.isEmpty())
        return;
    const int clamped = std::clamp(index, 0, int(node->problems.size()) - 1);
    const FlowPtr flow = _resolveFlowForNode(*node, clamped);
    setState(state().copyWith({
        .currentProblemIndex = clamped,
        .currentFlow = flow,
        .revealedSegmentCount = 0,
    }));
}

// The count is the number of segments shown, so it runs from 0 to the total inclusive: with three
// segments, 2 becomes 3 and a further call does nothing. Without a flow the total is 0.
void Presentation::revealNext() {
    const int total = state().totalRenderableSegments();
    const int count = state().revealedSegmentCount();
    if (total <= 0 || count >= total)
        return;
    setState(state().copyWith({.revealedSegmentCount = count + 1}));
}

void Presentation::revealPrevious() {
    const int count = state().revealedSegmentCount();
    if (count <= 0)
        return;
    setState(state().copyWith({.revealedSegmentCount = count - 1}));
}

void Presentation::setLandscape(bool value) {
    setState(state().copyWith({.isLandscape = value}));
}

void Presentation::setBlackboardMode(BlackboardMode mode) {
    setState(state().copyWith({.blackboardMode = mode}));
}

}  // namespace presentation_state
