/*
 * Deletes one node on the server for good and rebuilds the editor's state from the reply.
 * Unsynchronised edits are sent first, because the reply replaces the history as a whole. Once
 * both spectrum ids are known to exist, the editor is marked as loading while the call runs; the
 * reply then becomes the single history entry and its pasted nodes overwrite the paste board. A
 * local save follows. Missing ids end the deletion with a toast, while a failed call shows a toast
 * and is also rethrown to the caller.
 */
#include "shared/authoring/sync/remote_node_deletion.h"

#include "protocol/client/client.h"
#include "protocol/features/moderation/moderation.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/core_providers.h"
#include "services/core/errors/error_text.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/sync/mindmap_save_service.h"

#include <QWidget>

namespace authoring {

namespace {

const QString kSpectrumMissing = QStringLiteral("题谱信息缺失，无法删除节点");
const QString kEditSpectrumMissing = QStringLiteral("编辑题谱信息缺失，无法删除节点");
const QString kDeleteFailed = QStringLiteral("删除失败: ");

}  // namespace

RemoteNodeDeletion::RemoteNodeDeletion(std::shared_ptr<state::Container> container)
    : container_(std::move(container)) {}

// The provider may hold an empty function; the message is then dropped.
void RemoteNodeDeletion::toast(const QPointer<QWidget> &context, const QString &title) const {
    if (const auto presenter = container_->read(editMindmapToastPresenterProvider))
        presenter(context, title, std::nullopt);
}

// Builds one history entry from the reply and resets the history to it, so no earlier entry that
// still has the deleted node remains. A reply without a spectrum changes nothing.
void RemoteNodeDeletion::_replaceLatestByEditSpectrum(const protocol::EditSpectrum &reply) {
    if (!reply.spectrum)
        return;
    auto &notifier = container_->notifier(editMindmapProvider);
    const protocol::Spectrum &spectrum = *reply.spectrum;
    auto entry = std::make_shared<History>();
    QList<ConstNodePtr> nodes;
    // Fresh copies keep the entry's nodes apart from the node objects the reply holds.
    for (const auto &node : spectrum.nodes)
        nodes.append(std::make_shared<const protocol::ServerNode>(*node));
    entry->nodes = NodeSequence::fromNodes(nodes);
    entry->removedNodeIds = IdList::fromRange(reply.removedNodes);
    notifier.treeService().setLoadedRootOrder(*entry, spectrum.rootNodeOrder);
    QList<NodeRefPtr> refs(reply.problemContentNodeRef.begin(), reply.problemContentNodeRef.end());
    entry->problemContentNodeRefs = NodeRefList::fromRange(refs);
    entry->removedProblemContentIds = IdList::fromRange(reply.removedProblemContentIds);
    // The overrides are carried over from the current entry, not taken from the reply, so they
    // must be read before the reset below discards that entry.
    entry->parentOverrides = notifier.current().history().parentOverrides;
    QList<FlowPtr> flows;
    QList<std::shared_ptr<protocol::SolutionFlow>> flowCopies;
    // An absent flow list counts as an empty one. Each copied flow goes into both lists, so the
    // entry and the spectrum below share the same flow objects.
    for (const auto &flow :
         spectrum.solutionFlows.value_or(QList<std::shared_ptr<protocol::SolutionFlow>>{})) {
        auto copy = std::make_shared<protocol::SolutionFlow>(*flow);
        flowCopies.append(copy);
        flows.append(copy);
    }
    entry->solutionFlows = FlowList::fromRange(flows);

    auto bank = std::make_shared<protocol::Spectrum>(spectrum);
    bank->nodes = entry->nodes.toMutableList();
    bank->solutionFlows = flowCopies;
    notifier.resetHistory({entry}, bank, true, reply.violationMarkers, 0, false);
}

QCoro::Task<void> RemoteNodeDeletion::deleteNode(ConstNodePtr node, QPointer<QWidget> context) {
    auto &notifier = container_->notifier(editMindmapProvider);
    if (!notifier.current().remoteSynced()) {
        const std::shared_ptr<MindmapSaveService> saveService =
            container_->read(mindmapSaveServiceProvider);
        co_await saveService->sync(context, true);
        // The sync has told the author why it did not finish; the server's reply below would
        // replace what it left unsynchronised.
        const auto &after = container_->read(editMindmapProvider).value();
        // The state is read afresh after the wait; if it is absent or still unsynchronised,
        // nothing is deleted.
        if (!after || !after->remoteSynced())
            co_return;
    }
    const auto spectrum = notifier.current().spectrum();
    if (!spectrum || !spectrum->id) {
        toast(context, kSpectrumMissing);
        co_return;
    }
    // The editor's spectrum is only checked for an id; the call below uses the id of the loaded
    // edit spectrum, so both must be present.
    const auto &loaded = container_->read(editMindmapInitProvider);
    const EditSpectrumPtr editSpectrum = loaded.hasValue() ? *loaded.value() : nullptr;
    if (!editSpectrum || !editSpectrum->id) {
        toast(context, kEditSpectrumMissing);
        co_return;
    }

    const std::shared_ptr<protocol::Client> client = container_->read(app::clientProvider);
    const QString sessionId = container_->read(editMindmapSessionIdProvider);
    // Edits made while the call runs would be replaced by the reply.
    notifier.setOnloading(true);
    // Holding the exception lets the loading mark be cleared on success and failure alike before
    // the error is reported.
    std::exception_ptr failure;
    const QList<QUuid> nodeIds{node->id};
    try {
        const std::shared_ptr<protocol::EditSpectrum> reply =
            co_await client->node.deleteNodeForever(*editSpectrum->id, nodeIds, sessionId);
        // A null reply leaves the history and the paste board as they are, and the local save
        // still runs.
        if (reply) {
            _replaceLatestByEditSpectrum(*reply);
            container_->notifier(pasteBoardProvider).overwritePasteBoard(reply->pastedNodes);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    notifier.setOnloading(false);
    if (failure) {
        toast(context, kDeleteFailed + app::errorText(failure));
        std::rethrow_exception(failure);
    }
    // Reached only when the server call did not throw; an error in this save stays here, so the
    // caller does not see the deletion as failed.
    try {
        const std::shared_ptr<MindmapSaveService> saveService =
            container_->read(mindmapSaveServiceProvider);
        co_await saveService->saveLocal(true);
    } catch (...) {
        // The deletion has happened; a draft that could not be written is rewritten later.
    }
}

}  // namespace authoring
