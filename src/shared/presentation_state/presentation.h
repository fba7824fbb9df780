#pragma once

// The presentation session of one spectrum: loads the spectrum once per visit, fetches a
// problem node's contents when it is first opened, finds the flow to reveal and keeps the
// lecture bookmark on the server. It only reads the spectrum: no edit lock, no writes of nodes.

#include "lib/state/state.h"
#include "shared/presentation_state/presentation_state.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

namespace presentation_state {

class Presentation : public state::Notifier<PresentationState>,
                     public std::enable_shared_from_this<Presentation> {
public:
    explicit Presentation(std::int64_t spectrumId)
        : familyKey_(spectrumId) {}

    // Opens the node: its problem contents fetched first when one lacks them (a failed fetch
    // changes nothing and reaches the caller), its flow found, the reveal at 0; the stack holds
    // the node alone, or gains it with `appendToStack`. Moves the lecture bookmark to it.
    QCoro::Task<> selectNode(NodePtr node, bool appendToStack = false);
    QCoro::Task<> drillDown(NodePtr node);
    // Back to the node before the current one in the stack; nothing when there is none or the
    // index no longer knows it.
    QCoro::Task<> returnToParent();
    // The map alone; the bookmark, the nodes and the index stay.
    void backToMindmap();
    // Clamped into the current problem node's problems; the reveal restarts even for the same
    // index. Nothing on a node without problems.
    void setProblemIndex(int index);
    void revealNext();
    void revealPrevious();
    void setLandscape(bool value);
    void setBlackboardMode(BlackboardMode mode);

protected:
    // Starts the load without waiting for it and returns the initial state.
    PresentationState build(state::Ref &ref) override;

private:
    bool mounted() const;
    static QCoro::Task<> _loadInitialData(std::shared_ptr<Presentation> self);
    QCoro::Task<std::optional<QUuid>> _loadBookmark();
    void _saveBookmark(const QUuid &nodeId);
    QCoro::Task<NodePtr> _hydrateProblemNode(NodePtr node);
    FlowPtr _resolveFlowForNode(const protocol::ServerNode &node, int problemIndex) const;
    static NodeList _replaceNode(const NodeList &nodes, const NodePtr &node);
    IndexPtr _rebuildIndex(const NodeList &nodes, const QList<QUuid> &rootOrder) const;
    // Steps 2 to 6 of opening a node, on the state found once its contents are in.
    void applyOpened(const NodePtr &opened, const QList<QUuid> &nodeStack);

    std::int64_t familyKey_;
    std::int64_t _spectrumId = 0;
};

// One session per spectrum id, gone when no view watches it: a new visit starts afresh.
inline const auto presentationProvider = state::notifierFamily<std::int64_t, Presentation>(
    "presentationProvider",
    [](const std::int64_t &spectrumId) { return std::make_shared<Presentation>(spectrumId); },
    state::Lifetime::autoDispose);

}  // namespace presentation_state
