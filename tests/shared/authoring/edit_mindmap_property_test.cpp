// Seeded random editing sessions: the tree stays a tree, and no later step changes an earlier
// snapshot through the parts they share.

#include "edit_mindmap_session.h"
#include "support/property_scale.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <random>

namespace edit_mindmap_test {
namespace {

// A problem node whose stem points at another node, so that references move too.
std::shared_ptr<ServerNode> randomNode(std::mt19937 &random, int serial) {
    // The serial makes the name, and idOf derives the id from the name, so two calls with
    // different serials give nodes with different ids.
    const QString name = QStringLiteral("n%1").arg(serial);
    QList<std::shared_ptr<protocol::Problem>> problems;
    // About half of the new nodes carry a problem. Its stem refers to n0, one of the three nodes
    // the session starts with, so the reference has a target that no random step had to create
    // first.
    if (random() % 2)
        problems.push_back(problemWith(idOf(name + "-content"), stemReferring({"n0"})));
    return makeNode(name, {}, problems);
}

// Checks one snapshot. Repeated ids and repeated children are EXPECTs, so one run reports them
// together; a cycle is an ASSERT, which leaves this function at once and is noticed by the test
// through HasFatalFailure.
void checkInvariants(const History &history, const std::string &where) {
    QSet<QUuid> ids;
    for (const auto &node : history.nodes) {
        EXPECT_FALSE(ids.contains(node->id)) << where << ": an id twice in the node list";
        ids.insert(node->id);
        QSet<QUuid> children;
        for (const QUuid &child : node->childrenIds) {
            EXPECT_FALSE(children.contains(child)) << where << ": a child twice under a parent";
            children.insert(child);
        }
    }
    // No cycle: a depth-first walk never meets a node on its own path.
    enum class Mark { open, done };
    QHash<QUuid, Mark> marks;
    // The lambda calls itself by name, which needs a std::function captured by reference. It
    // returns true as soon as a child is found that is still open, and the callers above it pass
    // that result up.
    std::function<bool(const QUuid &)> cycleFrom = [&](const QUuid &id) {
        marks.insert(id, Mark::open);
        for (const QUuid &child : history.nodes.find(id)->childrenIds) {
            // A child id without a node in the list is passed over, because the recursion
            // dereferences what find gives for the id.
            if (!ids.contains(child))
                continue;
            // Open means the child is on the path being walked, so the edge closes a cycle. Done
            // means it was walked to its end through another parent: with a over b and c, and both
            // over d, c meets d as done and that is no cycle.
            const auto mark = marks.constFind(child);
            if (mark != marks.cend() && *mark == Mark::open)
                return true;
            if (mark == marks.cend() && cycleFrom(child))
                return true;
        }
        marks.insert(id, Mark::done);
        return false;
    };
    // The walk starts from every node not yet marked, not from the roots alone, since the nodes of
    // a closed ring may be reachable from no root.
    for (const auto &node : history.nodes) {
        if (!marks.contains(node->id)) {
            ASSERT_FALSE(cycleFrom(node->id)) << where << ": a cycle";
        }
    }
    // Sanitising must change nothing in an order already stored. The first call follows the
    // snapshot's own authoritative flag, the second passes false whatever the flag says; for an
    // authoritative order the two calls are the same.
    const MindmapTreeService service;
    EXPECT_EQ(service.sanitizeRootOrder(history.nodes, history.rootOrder,
                                        !history.rootOrderAuthoritative),
              history.rootOrder)
        << where << ": the root order is not sanitised";
    EXPECT_EQ(service.sanitizeRootOrder(history.nodes, history.rootOrder, false), history.rootOrder)
        << where;
}

// Drives a Session with random operations and keeps two lists beside the history manager's own:
// the JSON of each entry as it was when made, and the entries last seen. The first proves that old
// snapshots stay unchanged, the second tells a redo from a new entry.
class RandomSession {
public:
    explicit RandomSession(unsigned seed)
        : random_(seed)
        , session_(makeEditSpectrum({makeNode("n0", {"n1"}), makeNode("n1"), makeNode("n2")},
                                    idsOf({"n0", "n2"}))) {
        // Position 0 is the loaded map, recorded before any step, so recorded_ and the manager's
        // list start with one entry each.
        recorded_.push_back(snapshotJson(session_.history()));
    }

    void step(int number) {
        auto &notifier = session_.notifier();
        auto &manager = notifier.historyManager();
        const int before = manager.historyIndex();
        // Two draws may give the same node, or a node and its own descendant, so the notifier is
        // also asked for links that would close a cycle.
        const auto any = [&] {
            const auto &nodes = session_.history().nodes;
            return nodes[static_cast<int>(random_() % nodes.size())];
        };
        // A position from 1 to 5, often past the last sibling. The calls that count from 0 are
        // given place - 1.
        const int place = static_cast<int>(random_() % 5) + 1;
        // Eleven equal chances: 0 to 7 are one edit each, 8 and 9 both undo, and 10 falls to the
        // default and redoes.
        switch (random_() % 11) {
        case 0:
            notifier.addNode(randomNode(random_, serial_++), place);
            break;
        case 1:
            notifier.addChildContent(place, random_() % 3 ? any() : randomNode(random_, serial_++),
                                     any());
            break;
        case 2:
            // One time in four the parent is null instead of a node.
            notifier.linkNode(random_() % 4 ? any() : nullptr, any(), {}, place);
            break;
        case 3: {
            const auto parent = any();
            // A parent with children has one of them moved; otherwise the first root is moved,
            // with a null parent.
            if (!parent->childrenIds.isEmpty())
                notifier.changeRelationIndex(
                    place - 1, parent->childrenIds[random_() % parent->childrenIds.size()], parent);
            else if (!session_.history().rootOrder.isEmpty())
                notifier.changeRelationIndex(place - 1, session_.history().rootOrder.front(),
                                             nullptr);
            break;
        }
        case 4: {
            // The edit is made on a copy. Snapshots share their nodes, so writing to the node
            // itself would change earlier snapshots from the test's side.
            auto edited = std::make_shared<ServerNode>(*any());
            edited->title += QStringLiteral("'");
            edited->childrenIds.clear();  // an editor's stale copy
            notifier.editContent(edited);
            break;
        }
        case 5: {
            const auto node = any();
            // Both links go into one transaction: an existing node, possibly the parent itself,
            // and a new one at the first place.
            const QList<ChildLinkInfo> links{{node, any(), place},
                                             {node, randomNode(random_, serial_++), 1}};
            notifier.applyTransaction(node, links, {});
            break;
        }
        case 6:
            if (!session_.history().rootOrder.isEmpty()) {
                const auto child = session_.state().nodeById(session_.history().rootOrder.back());
                notifier.addParentContent(randomNode(random_, serial_++), child,
                                          {child->id, std::nullopt, place});
            }
            break;
        case 7: {
            // Cut a node from its first parent and put it in the bin.
            const auto parent = any();
            if (parent->childrenIds.isEmpty())
                break;
            const QUuid child = parent->childrenIds.front();
            notifier.applyHistoryPatch([&](const EditMindmapState &state) {
                const History &history = state.history();
                BranchRemovalPlan plan;
                plan.nodes = notifier.treeService().detachChild(history.nodes, parent->id, child);
                plan.rootOrder = history.rootOrder;
                IdList bin = history.removedNodeIds;
                // The same child may be cut again after it was linked elsewhere, so its id enters
                // the bin only if it is not there yet.
                if (!QList<QUuid>(bin.to<QList<QUuid>>()).contains(child))
                    bin = bin.pushBack(child);
                return std::optional<HistoryPatch>(notifier.buildRemovalPatch(
                    ParentOverrides{}.insert(child, parent->id), plan, bin));
            });
            break;
        }
        case 8:
        case 9:
            notifier.undo();
            break;
        default:
            notifier.redo();
            break;
        }
        const int after = manager.historyIndex();
        const std::string where = "step " + std::to_string(number);
        // A new entry was made when the list changed or a step replaced the redo tail.
        if (after == before + 1 && manager.histories()[after] != lastSeen(after)) {
            // Cuts off the texts of the replaced redo tail. With five entries and the index at 2,
            // a new edit gives after = 3: recorded_ shrinks to three texts and the new one becomes
            // the fourth. A redo also raises the index by one, but finds the entry it saw before
            // and records nothing.
            recorded_.resize(after);
            recorded_.push_back(snapshotJson(*manager.histories()[after]));
        }
        // Refreshed only after the comparison above, which needs the entries as the previous step
        // left them.
        seen_.resize(manager.histories().size());
        for (int index = 0; index < manager.histories().size(); ++index)
            seen_[index] = manager.histories()[index];
        // Catches a step that added or dropped entries without moving the index up by one, after
        // which positions and texts would no longer pair up.
        ASSERT_EQ(recorded_.size(), static_cast<size_t>(manager.histories().size())) << where;
        checkInvariants(session_.history(), where);
    }

    void checkEveryPosition() {
        const auto &histories = session_.notifier().historyManager().histories();
        for (int index = 0; index < histories.size(); ++index)
            EXPECT_EQ(snapshotJson(*histories[index]), recorded_[index])
                << "position " << index << " changed after it was made";
    }

private:
    // Null for a position not seen before, so an entry at the end of a grown list counts as new.
    HistoryPtr lastSeen(int index) const {
        return index < static_cast<int>(seen_.size()) ? seen_[index] : nullptr;
    }

    std::mt19937 random_;
    Session session_;
    std::vector<std::string> recorded_;
    std::vector<HistoryPtr> seen_;
    // n0, n1 and n2 are taken by the starting map.
    int serial_ = 3;
};

// The seeds run from 1 upwards and are named in the trace, so a failing session can be told by its
// seed and step.
TEST(EditMindmapProperty, RandomStepsUndosAndRedosKeepATreeAndEverySnapshot) {
    const unsigned seeds = unsigned(test_support::propertyRounds(3));
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomSession session(seed);
        for (int number = 0; number < 200; ++number) {
            session.step(number);
            // An ASSERT inside step only leaves step; without this check the session would go on
            // from a state already found broken.
            if (::testing::Test::HasFatalFailure())
                return;
            // A look halfway, because an edit made after an undo drops the entries behind it, and
            // the last check can no longer see those.
            if (number == 99)
                session.checkEveryPosition();
        }
        session.checkEveryPosition();
    }
}

}  // namespace
}  // namespace edit_mindmap_test
