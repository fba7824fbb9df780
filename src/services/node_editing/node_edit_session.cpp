#include "services/node_editing/node_edit_session.h"

#include "protocol/features/spectrum/general/general.h"

namespace node_editing {

void TextListenable::setValue(QString value) {
    if (value == value_)
        return;
    value_ = std::move(value);
    // A listener may remove itself; call those present at the start.
    const auto listeners = listeners_;
    for (const auto &[id, listener] : listeners)
        if (listeners_.count(id))
            listener();
}

int TextListenable::addListener(std::function<void()> listener) {
    const int id = nextId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void TextListenable::removeListener(int id) {
    listeners_.erase(id);
}

QUuid NodeEditSessionContext::nodeId() const {
    return node ? node->id : QUuid();
}

void NodeEditSessionStack::push(SessionPtr session) {
    const QUuid nodeId = session ? session->nodeId() : QUuid();
    SessionList next;
    for (const auto &existing : state())
        if (existing->nodeId() != nodeId)
            next.append(existing);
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
    next.last() = std::make_shared<const NodeEditSessionContext>(*next.last());
    setState(std::move(next));
}

void NodeEditSessionStack::republish() {
    setState(state());
}

void NodeEditSessionStack::reinstate(SessionPtr session) {
    if (!session || sessionForNode(state(), session->nodeId()))
        return;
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
        return std::make_unique<state::Provider<SessionPtr>>(
            "sessionForNodeProvider(" + nodeId.toString(QUuid::WithoutBraces).toStdString() + ")",
            [nodeId](state::Ref &ref) {
                return sessionForNode(ref.watch(nodeEditSessionStackProvider), nodeId);
            },
            state::Lifetime::autoDispose);
    });

}  // namespace node_editing
