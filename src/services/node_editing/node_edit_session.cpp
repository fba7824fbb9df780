/*
 * Keeps the open editors as a list that is replaced whole: each stack operation builds a new
 * SessionList from state() and hands it to setState, and the two providers at the end derive their
 * session from that list. A sync passes through the transactions first, then the editors' own
 * callbacks, and is published last. Lookups by node scan from the top, so the most recent session
 * of a node answers. TextListenable works apart from the stack, as an observer of a single string.
 */
#include "services/node_editing/node_edit_session.h"

#include "protocol/features/spectrum/general/general.h"
#include "services/core/errors/error_handler.h"
#include "services/node_editing/synced_ids.h"

#include <QSet>

namespace node_editing {

void TextListenable::setValue(QString value) {
    // This also ends feedback: a listener that sets the same value again returns here instead of
    // starting another round.
    if (value == value_)
        return;
    value_ = std::move(value);
    // A listener may remove itself; call those present at the start.
    const auto listeners = listeners_;
    // Looking each id up again honours removals made during the round: with listeners 0, 1 and 2,
    // if 0 removes 2, only 0 and 1 run. A listener added during the round is not in the copy and
    // first hears the next change.
    for (const auto &[id, listener] : listeners)
        if (listeners_.count(id))
            listener();
}

int TextListenable::addListener(std::function<void()> listener) {
    // Ids only grow, so a stale id cannot remove a later listener, and the ordered map calls
    // listeners in the order they were added.
    const int id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void TextListenable::removeListener(int id) {
    listeners_.erase(id);
}

QUuid NodeEditSessionContext::nodeId() const {
    // Sessions without a node share the null id, so the stack treats them as one node and pushing
    // one displaces another.
    return node ? node->id : QUuid();
}

void NodeEditSessionStack::push(SessionPtr session) {
    const QUuid nodeId = session ? session->nodeId() : QUuid();
    SessionList next;
    for (const auto &existing : state())
        if (existing->nodeId() != nodeId)
            next.append(existing);
    // The new session goes on top even if its node stood lower: pushing A again onto [A, B, C]
    // gives [B, C, A].
    next.append(std::move(session));
    setState(std::move(next));
}

void NodeEditSessionStack::popByNodeId(const QUuid &nodeId) {
    SessionList next;
    for (const auto &existing : state())
        if (existing->nodeId() != nodeId)
            next.append(existing);
    setState(std::move(next));
}

void NodeEditSessionStack::refreshTop() {
    if (state().isEmpty())
        return;
    SessionList next = state();
    // The copy is shallow and still shares the transaction, but its pointer is new, so a watcher
    // that compares pointers sees a change too.
    next.last() = std::make_shared<const NodeEditSessionContext>(*next.last());
    setState(std::move(next));
}

void NodeEditSessionStack::followSync(const SyncedIds &ids) {
    // Counted ahead of the early return below, which publishes nothing.
    ++followedSyncs_;
    if (ids.isEmpty() || state().isEmpty())
        return;
    const SessionList sessions = state();
    // A transaction handed from one editor to the next stands under both: it follows once.
    QSet<const NodeEditTransaction *> followed;
    SessionList next;
    for (const auto &session : sessions) {
        if (session->transaction && !followed.contains(session->transaction.get())) {
            followed.insert(session->transaction.get());
            session->transaction->followSync(ids);
        }
        // Published sessions are const, so the new node goes into a copy; the old session keeps
        // the node it was built with.
        auto copy = std::make_shared<NodeEditSessionContext>(*session);
        if (session->node)
            if (auto node = syncedNode(*session->node, ids))
                copy->node = std::move(node);
        next.append(std::move(copy));
    }
    // The editors first: the watchers of the stack compare what they show once it has followed.
    for (const auto &session : sessions) {
        if (!session->followSync)
            continue;
        // Catching per editor lets the remaining ones follow and the new list still be published.
        try {
            session->followSync(ids);
        } catch (...) {
            // Its draft stays as it was: it still counts, and the author still sees it.
            app::ErrorHandler::handle(std::current_exception(), std::nullopt,
                                      QStringLiteral("NodeEditSessionStack.followSync"), nullptr,
                                      app::ErrorDisplayMode::silent);
        }
    }
    setState(std::move(next));
}

void NodeEditSessionStack::reinstate(SessionPtr session) {
    if (!session || sessionForNode(state(), session->nodeId()))
        return;
    // Going in first leaves the top of a non-empty stack as it was: A put back under [B, C] gives
    // [A, B, C].
    SessionList next{std::move(session)};
    next.append(state());
    setState(std::move(next));
}

SessionPtr sessionForNode(const SessionList &stack, const QUuid &nodeId) {
    for (auto it = stack.crbegin(); it != stack.crend(); ++it)
        if ((*it)->nodeId() == nodeId)
            return *it;
    return nullptr;
}

WaitingNodes waitingChildren(const SessionList &stack) {
    WaitingNodes waiting;
    // The order matters: collectWaitingChildren keeps the first entry it meets for an id, so going
    // from the top down gives the higher editor precedence.
    for (auto it = stack.crbegin(); it != stack.crend(); ++it)
        if (*it)
            collectWaitingChildren((*it)->transaction.get(), waiting);
    return waiting;
}

const state::Provider<SessionPtr> nodeEditSessionProvider(
    "nodeEditSessionProvider",
    [](state::Ref &ref) -> SessionPtr {
        const auto &stack = ref.watch(nodeEditSessionStackProvider);
        return stack.isEmpty() ? nullptr : stack.last();
    },
    state::Lifetime::autoDispose);

const state::Family<QUuid, state::Provider<SessionPtr>>
    sessionForNodeProvider("sessionForNodeProvider", [](std::string, const QUuid &nodeId) {
        // The id is captured by value because the builder runs after this factory has returned,
        // when the reference may be gone.
        return std::make_unique<state::Provider<SessionPtr>>(
            "sessionForNodeProvider(" + nodeId.toString(QUuid::WithoutBraces).toStdString() + ")",
            [nodeId](state::Ref &ref) {
                return sessionForNode(ref.watch(nodeEditSessionStackProvider), nodeId);
            },
            state::Lifetime::autoDispose);
    });

}  // namespace node_editing
