#pragma once

// What the rollback map hands to the snapshot diff page: taking one version of a node into the
// current edit, and putting a deleted node's branch back from a snapshot.

#include "features/mindmap_editor/widgets/rollback/snapshot_diff_page.h"
#include "lib/state/state.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace authoring {
struct SnapshotContentState;
}

namespace mindmap_editor {

// The current node with the chosen version taken in. A section takes the version's
// introduction and title. A problem node keeps everything but its problems' contents: a
// problem takes the content of the version's problem at its place when that one has content,
// keeping its own name, content ids and update flag; every other problem stays as it is.
ConstNodePtr inheritedNode(const protocol::ServerNode &current, const protocol::ServerNode &chosen);

const ConstNodePtr &snapshotVersion(const authoring::SnapshotContentState &versions,
                                    SnapshotLayer layer);

// Looks the node up in the current edit (toast "已删除节点暂不支持继承快照" when it is gone),
// waits for its three versions and records the inherited node as one history step.
QCoro::Task<> inheritSnapshot(state::Container &container, QPointer<QWidget> context,
                              ConstNodePtr node, bool dirty, std::int64_t spectrumId,
                              SnapshotLayer layer);

// Puts the node's branch back from the previous snapshot when that holds the node, else from
// the spectrum's own nodes (the recycle list included); toasts "已恢复该节点分支", or
// "未找到该节点的快照数据" when neither holds it.
void restoreSnapshotBranch(state::Container &container, QPointer<QWidget> context,
                           const ConstNodePtr &node);

}  // namespace mindmap_editor
