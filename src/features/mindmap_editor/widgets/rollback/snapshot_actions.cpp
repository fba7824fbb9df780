/*
 * Carries out the two rollback choices for a node: taking over one stored version, or bringing
 * back its branch. Inheriting looks the node up, waits for its versions, looks it up again and
 * sends a merged copy to the edit notifier. Restoring runs without waiting and picks a node list
 * and root order from one source, the rollback state first and the spectrum second. Both change
 * the session through the same edit notifier.
 */
#include "features/mindmap_editor/widgets/rollback/snapshot_actions.h"

#include "features/mindmap_editor/widgets/editing_tile_widgets/tile_actions.h"
#include "lib/async/completion.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "shared/authoring/versions/snapshot_content_notifier.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace mindmap_editor {

namespace {

// The node's versions once they have loaded; their failure passes on.
QCoro::Task<authoring::SnapshotContentState> loadedVersions(state::Container &container,
                                                            authoring::SnapshotContentArgs args) {
    // Subscribes before checking the state, so the end of a load cannot slip by between the check
    // and the wait. Versions that are already there are returned without waiting.
    const auto &provider = authoring::snapshotContentProvider(args);
    auto ready = std::make_shared<async::Completion>();
    // Resumed a turn later: the waiting work changes the session, which a notification of
    // another provider may not do while it runs.
    state::Subscription keep = container.listen(provider, [ready](const auto *, const auto &next) {
        if (!next.isLoading())
            QMetaObject::invokeMethod(
                qApp, [ready] { ready->complete(); }, Qt::QueuedConnection);
    });
    if (container.read(provider).isLoading())
        co_await ready->wait();
    // Read again after the wait, as the state seen before it was still loading.
    const auto &value = container.read(provider);
    if (value.hasError())
        std::rethrow_exception(value.error());
    co_return *value.value();
}

}  // namespace

ConstNodePtr inheritedNode(const protocol::ServerNode &current,
                           const protocol::ServerNode &chosen) {
    // The copy shares its problem pointers with the current node, so a problem that changes is
    // replaced by a new object below and not written through.
    auto next = std::make_shared<protocol::ServerNode>(current);
    if (current.kind == protocol::ServerNodeKind::section) {
        next->introBody = chosen.introBody;
        next->title = chosen.title;
        return next;
    }
    for (qsizetype i = 0; i < next->problems.size(); ++i) {
        const auto &mine = current.problems[i];
        // Problems are matched by position. With three current problems and two in the version,
        // the third fails the size check (2 >= 2) and stays as it is.
        if (!mine || i >= chosen.problems.size() || !chosen.problems[i] ||
            !chosen.problems[i]->content)
            continue;
        auto problem = std::make_shared<protocol::Problem>();
        problem->name = mine->name;
        problem->contentId = mine->contentId;
        problem->previousContentId = mine->previousContentId;
        problem->needUpdate = mine->needUpdate;
        problem->content = chosen.problems[i]->content;
        next->problems[i] = problem;
    }
    return next;
}

// Returns a reference into versions, which must outlive its use.
const ConstNodePtr &snapshotVersion(const authoring::SnapshotContentState &versions,
                                    SnapshotLayer layer) {
    switch (layer) {
    case SnapshotLayer::previous:
        return versions.previous;
    case SnapshotLayer::synced:
        return versions.synced;
    case SnapshotLayer::current:
        break;
    }
    return versions.current;
}

QCoro::Task<> inheritSnapshot(state::Container &container, QPointer<QWidget> context,
                              ConstNodePtr node, bool dirty, std::int64_t spectrumId,
                              SnapshotLayer layer) {
    const authoring::EditMindmapState *state = loadedMindmapState(container);
    const ConstNodePtr current = state ? state->nodeById(node->id) : nullptr;
    if (!current) {
        showTileToast(container, context, QStringLiteral("已删除节点暂不支持继承快照"));
        co_return;
    }
    auto loading =
        loadedVersions(container, {.node = current, .spectrumId = spectrumId, .dirty = dirty});
    const authoring::SnapshotContentState versions = co_await std::move(loading);
    const ConstNodePtr &chosen = snapshotVersion(versions, layer);
    // The node may have changed or gone while the versions loaded.
    state = loadedMindmapState(container);
    const ConstNodePtr latest = state ? state->nodeById(node->id) : nullptr;
    if (!latest || !chosen) {
        showTileToast(container, context, QStringLiteral("已删除节点暂不支持继承快照"));
        co_return;
    }
    // Merged into latest rather than the node the versions were loaded for, so edits made
    // meanwhile to parts that are not taken over survive.
    container.notifier(authoring::editMindmapProvider).editContent(inheritedNode(*latest, *chosen));
}

void restoreSnapshotBranch(state::Container &container, QPointer<QWidget> context,
                           const ConstNodePtr &node) {
    const authoring::EditMindmapState *state = loadedMindmapState(container);
    // With no loaded edit state or no node the function ends without a toast.
    if (!state || !node)
        return;
    const authoring::RollbackState &rollback = container.read(authoring::rollbackProvider);
    QList<ConstNodePtr> nodes;
    authoring::RootOrder rootOrder;
    ConstNodePtr version;
    // Matches by id and gives back the list's own entry, so the branch is restored from the stored
    // version and not from the node passed in.
    const auto find = [&node](const auto &list) -> ConstNodePtr {
        for (const auto &each : list)
            if (each && each->id == node->id)
                return each;
        return nullptr;
    };
    // The previous snapshot counts only if it holds the node; one without it falls through to the
    // spectrum. Nodes and root order are then taken from the same source, so that they fit
    // together.
    if (rollback.previousNodes && (version = find(*rollback.previousNodes))) {
        nodes =
            QList<ConstNodePtr>(rollback.previousNodes->cbegin(), rollback.previousNodes->cend());
        rootOrder = rollback.previousRootOrder.value_or(authoring::RootOrder{});
    } else if (const authoring::SpectrumPtr spectrum = state->spectrum();
               spectrum && (version = find(spectrum->nodes))) {
        nodes = QList<ConstNodePtr>(spectrum->nodes.cbegin(), spectrum->nodes.cend());
        rootOrder = spectrum->rootNodeOrder;
    } else {
        showTileToast(container, context, QStringLiteral("未找到该节点的快照数据"));
        return;
    }
    container.notifier(authoring::editMindmapProvider)
        .restoreBranchFromSnapshot(nodes, rootOrder, version);
    showTileToast(container, context, QStringLiteral("已恢复该节点分支"));
}

}  // namespace mindmap_editor
