/*
 * Keeps the ordered ids of an editing session's paste board and carries out the adding, replacing,
 * removing and copying of its entries. The board stores ids alone, while the nodes live in the
 * editing state, and pasteBoardNodesProvider joins the two. A node created for the board is
 * therefore registered with the editing session first, and its id is appended only when that
 * changed the history. Removing an entry changes the board at once and may start a sync, while
 * deletion is handed to RemoteNodeDeletion.
 */
#include "shared/authoring/editing/paste_board.h"

#include "lib/rich_text/title_delta.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/authoring/sync/remote_node_deletion.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QStringList>

namespace authoring {

QString PasteBoardState::toString() const {
    QStringList ids;
    for (const auto &id : nodeIds)
        ids.append(id.toString(QUuid::WithoutBraces));
    return QStringLiteral("PasteBoardState(nodeIds: [%1], spectrumId: %2)")
        .arg(ids.join(QStringLiteral(", ")))
        .arg(spectrumId);
}

size_t qHash(const PasteBoardState &state, size_t seed) noexcept {
    // Covers the same two fields that the defaulted equality compares, so equal boards hash alike.
    return qHashMulti(seed, state.nodeIds, state.spectrumId);
}

PasteBoardState pasteBoardStateOf(const protocol::EditSpectrum &editSpectrum) {
    std::optional<std::int64_t> spectrumId = editSpectrum.spectrumId;
    // The id of the embedded spectrum serves only as a fallback; when both are set, the edit
    // spectrum's own field wins.
    if (!spectrumId && editSpectrum.spectrum)
        spectrumId = editSpectrum.spectrum->id;
    if (!spectrumId)
        throw state::StateError("EditSpectrum.spectrumId is null");
    return PasteBoardState{editSpectrum.pastedNodes, *spectrumId};
}

PasteBoardState PasteBoard::build(state::Ref &ref) {
    const auto &loaded = ref.watch(editMindmapInitProvider);
    // Two separate cases are refused: the load has no value yet, or it has one that holds no edit
    // spectrum.
    if (!loaded.hasValue() || !*loaded.value())
        throw state::StateError("pasteBoardProvider requires the loaded edit spectrum");
    return pasteBoardStateOf(**loaded.value());
}

bool PasteBoard::copyNode(const protocol::ServerNode &node) {
    if (state().nodeIds.contains(node.id))
        return false;
    append(node.id);
    return true;
}

void PasteBoard::addFromBin(const protocol::ServerNode &node) {
    copyNode(node);
}

void PasteBoard::overwritePasteBoard(const QList<QUuid> &ids) {
    QList<QUuid> unique;
    QSet<QUuid> seen;
    for (const auto &id : ids)
        if (!seen.contains(id)) {
            // [A, B, A] becomes [A, B], in the order given.
            seen.insert(id);
            unique.append(id);
        }
    setState(PasteBoardState{std::move(unique), state().spectrumId});
}

void PasteBoard::addNewNode(
    std::shared_ptr<const protocol::ServerNode> node,
    std::optional<QList<std::shared_ptr<const protocol::SolutionFlow>>> flows) {
    if (!node || state().nodeIds.contains(node->id))
        return;
    // The id is read before the node pointer is moved into the registration, after which the
    // pointer is empty.
    const QUuid id = node->id;
    // Appending without a registered node would leave an id on the board that
    // pasteBoardNodesProvider can't resolve.
    if (registerDetached(std::move(node), flows))
        append(id);
}

bool PasteBoard::registerDetached(
    std::shared_ptr<const protocol::ServerNode> node,
    const std::optional<QList<std::shared_ptr<const protocol::SolutionFlow>>> &flows) {
    const std::shared_ptr<state::Container> container = ref().container();
    auto &editing = container->notifier(editMindmapProvider);
    // registerDetachedNode returns nothing, so the outcome is read by comparing the history
    // pointer before and after the call. Without a value the pointer is null both times, which
    // counts as refused.
    const auto historyOf = [&]() -> HistoryPtr {
        const auto &value = container->read(editMindmapProvider);
        return value.hasValue() ? value.value()->historyPtr() : nullptr;
    };
    const HistoryPtr before = historyOf();
    editing.registerDetachedNode(std::move(node), flows);
    // A step refused (while a sync runs) leaves the history as it was.
    return historyOf() != before;
}

void PasteBoard::append(const QUuid &id) {
    // Works on a copy and publishes it through setState, as the other changes of the board do.
    PasteBoardState next = state();
    next.nodeIds.append(id);
    setState(std::move(next));
}

void PasteBoard::removeFromPasteBoard(const protocol::ServerNode &node, QPointer<QWidget> context) {
    // The entry is taken off before the sync is considered, so the removal stands whatever the
    // sync does.
    PasteBoardState next = state();
    next.nodeIds.removeAll(node.id);
    setState(std::move(next));
    const std::shared_ptr<state::Container> container = ref().container();
    const auto &editing = container->read(editMindmapProvider);
    // Without an editing value the map can't be known as synced, so the sync is started in that
    // case too.
    if (editing.hasValue() && editing.value()->remoteSynced())
        return;
    // Started, not awaited; the sync reports its own outcome, so a failure ends here.
    auto run = [](std::shared_ptr<MindmapSaveService> service,
                  QPointer<QWidget> asker) -> QCoro::Task<void> {
        // The service and the asker come in as parameters because a coroutine keeps its own copies
        // of those; captures would be gone with the temporary lambda once the coroutine suspends.
        try {
            auto sync = service->sync(std::move(asker), true);
            co_await std::move(sync);
        } catch (...) {
        }
    }(container->read(mindmapSaveServiceProvider), std::move(context));
    QCoro::connect(std::move(run), QCoreApplication::instance(), [] {});
}

QCoro::Task<void>
PasteBoard::deleteFromPasteBoard(std::shared_ptr<const protocol::ServerNode> node) {
    // The deletion object lives in this coroutine's frame, so it lasts until the awaited task has
    // ended. An exception from the task leaves through the await to the caller.
    RemoteNodeDeletion deletion(ref().container());
    auto task = deletion.deleteNode(std::move(node));
    co_await std::move(task);
}

namespace {

struct NodeClone {
    std::shared_ptr<protocol::ServerNode> node;
    // A problem flow's scope reference in the source → the copy's temporary content id.
    QHash<QString, QString> scopeRefs;
};

// None when a problem has no content to copy.
std::optional<NodeClone> cloneNode(const protocol::ServerNode &source) {
    NodeClone clone;
    clone.node = std::make_shared<protocol::ServerNode>(source);
    // The copy gets its own id but keeps the children's ids, so source and copy list the same
    // child nodes instead of cloning the branch.
    clone.node->id = protocol::newUuidV4();
    clone.node->childrenIds = QList<QUuid>(source.childrenIds.cbegin(), source.childrenIds.cend());
    QList<std::shared_ptr<protocol::Problem>> problems;
    for (const auto &problem : source.problems) {
        // One problem without content fails the whole clone, so no partly filled copy reaches the
        // caller.
        if (!problem || !problem->content)
            return std::nullopt;
        auto copy = std::make_shared<protocol::Problem>(*problem);
        // A copy holding its source's content ids would be keyed to the same server content;
        // without them it gets contents of its own on the next sync, and its flows follow.
        copy->contentId = std::nullopt;
        copy->previousContentId = std::nullopt;
        // The content is a shared record, so it is copied before its ids change; clearing them
        // through the shared pointer would alter the source problem.
        copy->content = std::make_shared<protocol::ProblemContent>(*problem->content);
        copy->content->id = std::nullopt;
        const QString tempId = protocol::newUuidV4().toString(QUuid::WithoutBraces);
        copy->content->tempId = tempId;
        // The reference is resolved from the source problem, since the copy's ids are already
        // cleared. If it resolves to 17 and the new temporary id is t, the map gains 17 → t, and a
        // flow scoped to 17 is later copied with scope t.
        if (const auto scopeRef = node_editing::resolveProblemFlowScopeRef(*problem))
            clone.scopeRefs.insert(*scopeRef, tempId);
        problems.append(std::move(copy));
    }
    clone.node->problems = std::move(problems);
    return clone;
}

// The scope kind and the flow's other fields carry over; only its id and the scope it points to
// are new.
std::shared_ptr<const protocol::SolutionFlow> flowCopy(const protocol::SolutionFlow &flow,
                                                       const QString &scopeRefId) {
    auto copy = std::make_shared<protocol::SolutionFlow>(flow);
    copy->id = protocol::newUuidV4();
    copy->scopeRefId = scopeRefId;
    return copy;
}

}  // namespace

// Clones the node, gathers the flows that belong to it, registers both in one step and then puts
// the new id on the board. The success toast comes last, so a refused registration doesn't show
// it.
QCoro::Task<void> PasteBoard::nodeSaveAs(std::shared_ptr<const protocol::ServerNode> node,
                                         QPointer<QWidget> context, NodeSaveAsOptions options) {
    const std::shared_ptr<state::Container> container = ref().container();
    const auto toast = container->read(editMindmapToastPresenterProvider);
    const auto &editing = container->read(editMindmapProvider);
    if (!node || !editing.hasValue())
        co_return;
    std::optional<NodeClone> clone = cloneNode(*node);
    if (!clone) {
        // A copy without a problem's content would lose it: nothing changes.
        if (toast)
            toast(context, QStringLiteral("复制失败"),
                  QStringLiteral("题目内容尚未加载，无法另存"));
        co_return;
    }
    if (options.direct)
        clone->node->title =
            rich_text::appendTitleSuffix(clone->node->title, QStringLiteral("(另存)"));

    // The helper functions take lists of mutable flows, hence the casts; flowCopy duplicates a
    // record before changing it.
    node_editing::SolutionFlowList flows;
    for (const auto &flow : editing.value()->history().solutionFlows)
        flows.append(std::const_pointer_cast<protocol::SolutionFlow>(flow));
    if (options.solutionFlowDrafts && !options.solutionFlowDrafts->isEmpty()) {
        node_editing::SolutionFlowList drafts;
        for (const auto &flow : *options.solutionFlowDrafts)
            drafts.append(std::const_pointer_cast<protocol::SolutionFlow>(flow));
        // Drafts are merged before the flows are picked, so the copy carries the editor's unsaved
        // text. The merged list is local to this call.
        flows = node_editing::upsertSolutionFlowsByScope(flows, drafts);
    }

    QList<std::shared_ptr<const protocol::SolutionFlow>> copies;
    const QString sourceId = node->id.toString(QUuid::WithoutBraces);
    const QString copyId = clone->node->id.toString(QUuid::WithoutBraces);
    // A section flow is found by the node's own id, so its copy is scoped to the new node's id.
    if (const auto section = node_editing::findSolutionFlowByScope(
            flows, protocol::SolutionFlowScopeKind::section, sourceId))
        copies.append(flowCopy(*section, copyId));
    // The list covers the whole map; a problem flow whose scope isn't a key of scopeRefs belongs
    // to another node and is passed over.
    for (const auto &flow : flows)
        if (flow && flow->scopeKind == protocol::SolutionFlowScopeKind::problem &&
            clone->scopeRefs.contains(flow->scopeRefId))
            copies.append(flowCopy(*flow, clone->scopeRefs.value(flow->scopeRefId)));

    // Read before the move below empties clone->node.
    const QUuid id = clone->node->id;
    if (!registerDetached(std::move(clone->node),
                          copies.isEmpty() ? std::nullopt : std::make_optional(copies)))
        co_return;
    append(id);
    if (toast)
        toast(context, QStringLiteral("复制成功"), QStringLiteral("已将节点添加到暂存库"));
}

const state::Provider<QList<std::shared_ptr<const protocol::ServerNode>>> pasteBoardNodesProvider(
    "pasteBoardNodesProvider",
    [](state::Ref &ref) {
        // Both states are watched, so the list is rebuilt when either the board or the editing
        // state changes, for instance after an edit to a node on the board.
        const PasteBoardState &board = ref.watch(pasteBoardProvider);
        const auto &editing = ref.watch(editMindmapProvider);
        if (!editing.hasValue())
            throw state::StateError("pasteBoardNodesProvider requires the editing state");
        return editing.value()->nodesByIds(board.nodeIds);
    },
    state::Lifetime::autoDispose);

}  // namespace authoring
