#pragma once

// The open node editors, as a stack of sessions (most recent last). Through it the mind-map
// editor finds unsaved editor drafts and commits them, the snapshot builder finds a node's
// flow drafts, and node references resolve nodes that exist only in a pending transaction.
// The stack is changed only by publishing new lists, so every change reaches its watchers;
// after changing a transaction in place, callers republish with refreshTop.

#include "lib/state/state.h"
#include "services/node_editing/node_edit_transaction.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>

namespace node_editing {

struct SyncedIds;

using NodePtr = std::shared_ptr<protocol::ServerNode>;

// A text value that tells its listeners of each change (the editor's current title delta).
class TextListenable {
public:
    explicit TextListenable(QString value = {})
        : value_(std::move(value)) {}

    const QString &value() const { return value_; }
    // Listeners hear of a value that differs from the current one.
    void setValue(QString value);
    int addListener(std::function<void()> listener);
    void removeListener(int id);

private:
    QString value_;
    std::map<int, std::function<void()>> listeners_;
    int nextId_ = 0;
};

// One open node editor; immutable once built.
struct NodeEditSessionContext {
    std::shared_ptr<NodeEditTransaction> transaction;
    // The node as the editor's content held it when the session was built; its id names the
    // session.
    ConstNodePtr node;
    // The node the editor shows now; may throw.
    std::function<NodePtr()> currentNodeSnapshot;
    // The plain text of the editor's current title.
    std::function<QString()> currentTitleText;
    std::shared_ptr<TextListenable> titleDeltaListenable;
    // Folds the editor's other pending flow drafts into the transaction; may throw.
    std::function<void()> commitAdditionalDrafts;
    // Takes what a sync assigned into what the editor shows and will commit: its problems' ids,
    // the flow blocks of its texts, the flows it tracks. May be absent; may throw.
    std::function<void(const SyncedIds &)> followSync;
    // The editor opened a node the mind map did not hold (a new node, or a child still waiting
    // in a parent's transaction): until the editor confirms it, its absence from the map is
    // expected, not a sign that it left the map.
    bool newToMap = false;

    QUuid nodeId() const;
};

using SessionPtr = std::shared_ptr<const NodeEditSessionContext>;
using SessionList = QList<SessionPtr>;

class NodeEditSessionStack : public state::Notifier<SessionList> {
public:
    // Drops every session of the same node and appends this one.
    void push(SessionPtr session);
    // Drops every session of that node; a new list is published even when none was there.
    void popByNodeId(const QUuid &nodeId);
    // Republishes with the last session replaced by an equal copy; nothing on an empty stack.
    void refreshTop();
    // A sync assigned ids: every open editor takes them (its transaction, its opened node, what
    // it shows), and the sessions are published again, so that none holds a draft because of
    // the ids alone, and none brings the replaced ids back when it commits. An editor that
    // fails to follow is left as it is. Every sync counts, one that assigned nothing too.
    void followSync(const SyncedIds &ids);
    // How many syncs this stack's editors have followed: 0 until the first. The views around
    // the editors tell by it a spectrum version a sync moved to (the editors hold it already)
    // from one loaded in its place.
    int followedSyncCount() const { return followedSyncs_; }
    // Puts a session back at the bottom, under every other, unless its node has one: for an
    // editor still open whose session another editor of the same node displaced, once that one
    // has closed. What the others hold keeps its precedence.
    void reinstate(SessionPtr session);

    // Expires when this stack goes: queued work holds it instead of the stack.
    std::weak_ptr<const void> aliveToken() const { return alive_; }

protected:
    SessionList build(state::Ref &) override { return {}; }
    // Every published list counts, equal or not: watchers rely on hearing each change.
    bool updateShouldNotify(const SessionList &, const SessionList &) const override {
        return true;
    }

private:
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    int followedSyncs_ = 0;
};

// The last session whose node id equals `nodeId`; none when there is none.
SessionPtr sessionForNode(const SessionList &stack, const QUuid &nodeId);

// The children waiting in every open editor's transaction; an editor higher on the stack wins.
WaitingNodes waitingChildren(const SessionList &stack);

inline const state::NotifierProvider<NodeEditSessionStack>
    nodeEditSessionStackProvider("nodeEditSessionStackProvider", state::Lifetime::autoDispose);

// The top session, or none.
extern const state::Provider<SessionPtr> nodeEditSessionProvider;

// The last session of one node; "sessionForNodeProvider(<id>)".
extern const state::Family<QUuid, state::Provider<SessionPtr>> sessionForNodeProvider;

}  // namespace node_editing
