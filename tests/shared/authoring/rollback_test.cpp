/*
 * Exercises the rollback state derived from an edit session: two layers of node differences and
 * the map merged from them. Layer 1 comes from the server's sync summary, layer 2 from comparing
 * the edit history with the loaded spectrum, and layer 2 wins where both name a node. The fixture
 * starts a session, watches the provider, changes the history or reloads the session, and reads
 * the state back with ids turned into names. Counts of layer computations tell a plain merge from
 * a recomputation.
 */
#include "edit_mindmap_session.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "shared/authoring/versions/rollback_notifier.h"
#include "support/await_task.h"

using namespace edit_mindmap_test;
using mindmap::NodeDiffStatus;

namespace {

using Statuses = std::map<QString, NodeDiffStatus>;

// A with a stored problem and child B; S a section root; C a root with a stored problem.
EditSpectrumPtr rollbackSpectrum(std::shared_ptr<protocol::SyncDiffSummary> syncDiff = {}) {
    auto section = makeNode("S");
    // S has no problems, so a dirty S can show that having no stored content does not by itself
    // make a node count as added.
    section->kind = protocol::ServerNodeKind::section;
    auto editSpectrum =
        makeEditSpectrum({makeNode("A", {"B"}, {problemWith(idOf("a-content"))}),
                          makeNode("B", {}, {problemWith(idOf("b-content"))}), section,
                          makeNode("C", {}, {problemWith(idOf("c-content"))})},
                         idsOf({"A", "S", "C"}));
    // Null by default, which leaves layer 1 empty, so tests of layer 2 see no entries from the
    // server.
    editSpectrum->syncDiff = std::move(syncDiff);
    // "Old" is not among the current nodes, so a summary can list as removed a node that the
    // spectrum no longer holds.
    editSpectrum->previousNodes = QList<std::shared_ptr<ServerNode>>{makeNode("Old")};
    editSpectrum->previousRootOrder = idsOf({"Old"});
    return editSpectrum;
}

std::shared_ptr<protocol::SyncDiffSummary>
summary(const QStringList &added, const QStringList &removed = {}, const QStringList &edited = {}) {
    auto diff = std::make_shared<protocol::SyncDiffSummary>();
    diff->addedNodeIds = idsOf(added);
    diff->removedNodeIds = idsOf(removed);
    diff->editedNodeIds = idsOf(edited);
    return diff;
}

// Ids are matched by running each candidate name through idOf. An id outside the list keeps its
// own text as the key, so an unexpected node still makes the comparison fail instead of vanishing.
Statuses named(const NodeDiffMap &map) {
    const QStringList names = {"A", "B", "C", "S", "N", "Z", "Old"};
    Statuses statuses;
    for (auto it = map.begin(); it != map.end(); ++it) {
        QString name = it.key().toString();
        for (const auto &candidate : names)
            if (idOf(candidate) == it.key())
                name = candidate;
        statuses[name] = it.value();
    }
    return statuses;
}

class RollbackTest : public ::testing::Test {
protected:
    void start(EditSpectrumPtr editSpectrum) {
        // Drops the old subscription before the session whose container issued it is replaced.
        subscription = {};
        session = std::make_unique<Session>(std::move(editSpectrum));
        watch();
    }
    void watch() {
        // The listener does nothing; the subscription is there to keep the provider alive between
        // reads. Once it is dropped the container lets the provider go, and the switches go with
        // it.
        subscription = session->container()->listen(authoring::rollbackProvider,
                                                    [](const auto *, const auto &) {});
    }
    RollbackNotifier &rollback() {
        return session->container()->notifier(authoring::rollbackProvider);
    }
    const RollbackState &state() { return session->container()->read(authoring::rollbackProvider); }
    // The loaded spectrum's base changed as the case says, handed in as the history's only
    // entry, the loaded spectrum standing as given.
    void resetWith(const std::function<void(History &)> &change, SpectrumPtr spectrum = nullptr) {
        // Works on a copy, so the change is made to a separate History that becomes the new base
        // through resetHistory.
        auto history = std::make_shared<History>(session->history());
        change(*history);
        session->notifier().resetHistory(
            {history}, spectrum ? spectrum : session->state().spectrumSource(), true, {});
    }

    // Declared before the subscription, so at teardown the subscription is destroyed first and the
    // session after it.
    std::unique_ptr<Session> session;
    state::Subscription subscription;
};

TEST_F(RollbackTest, FreshSessionShowsTheServersSummary) {
    start(rollbackSpectrum(summary({"A"})));
    // The mode starts off while both layers start on, and the merged map is filled even though the
    // mode is inactive.
    EXPECT_FALSE(state().isActive);
    EXPECT_TRUE(state().showLayer1);
    EXPECT_TRUE(state().showLayer2);
    EXPECT_EQ(named(state().nodeDiffMap), (Statuses{{"A", NodeDiffStatus::addedBright}}));
    // The history still matches the loaded spectrum, so there is no local difference to show.
    EXPECT_TRUE(state().layer2Diff.isEmpty());
    ASSERT_TRUE(state().syncDiff);
    ASSERT_TRUE(state().previousNodes);
    ASSERT_EQ(state().previousNodes->size(), 1);
    EXPECT_EQ(state().previousNodes->first()->title, "Old");
    EXPECT_EQ(state().previousRootOrder, idsOf({"Old"}));
    EXPECT_EQ(state().statusOf(idOf("A")), NodeDiffStatus::addedBright);
    // C is in neither layer; a node without an entry reads as unchanged.
    EXPECT_EQ(state().statusOf(idOf("C")), NodeDiffStatus::unchanged);
}

TEST_F(RollbackTest, LayerOneLaterListsWin) {
    // The lists act as if applied in the order added, removed, edited, each overwriting the one
    // before. A in both added and removed ends as removedBright; A in all three ends as
    // editedBright.
    const struct {
        const char *name;
        std::shared_ptr<protocol::SyncDiffSummary> diff;
        Statuses expected;
    } rows[] = {
        {"no summary", nullptr, {}},
        {"one of each",
         summary({"A"}, {"Old"}, {"C"}),
         {{"A", NodeDiffStatus::addedBright},
          {"Old", NodeDiffStatus::removedBright},
          {"C", NodeDiffStatus::editedBright}}},
        {"removed over added", summary({"A"}, {"A"}), {{"A", NodeDiffStatus::removedBright}}},
        {"edited over added and removed",
         summary({"A", "B"}, {"A"}, {"A", "B"}),
         {{"A", NodeDiffStatus::editedBright}, {"B", NodeDiffStatus::editedBright}}},
    };
    for (const auto &row : rows) {
        start(rollbackSpectrum(row.diff));
        EXPECT_EQ(named(state().layer1Diff), row.expected) << row.name;
        // Without local changes the merged map is simply layer 1.
        EXPECT_EQ(named(state().nodeDiffMap), row.expected) << row.name;
    }
}

TEST_F(RollbackTest, LayerTwoFromTheHistory) {
    // A separate copy of the spectrum gains Z. The history never gets it, so Z exists on the
    // session's side alone and reads as removed.
    auto withExtra = std::make_shared<protocol::Spectrum>(*rollbackSpectrum()->spectrum);
    withExtra->nodes.push_back(makeNode("Z"));
    const struct {
        const char *name;
        std::function<void(History &)> change;
        SpectrumPtr spectrum;
        Statuses expected;
    } rows[] = {
        {"nothing changed", [](History &) {}, nullptr, {}},
        {"a node in the recycle bin",
         [](History &h) {
             // C stays in the node sequence; the bin list and the root order are what say it is
             // gone.
             h.removedNodeIds = IdList::fromRange(idsOf({"C"}));
             h.rootOrder = idsOf({"A", "S"});
         },
         nullptr,
         {{"C", NodeDiffStatus::removedDark}}},
        {"a node detached from its parent and out of the root order",
         [](History &h) {
             // A changed copy replaces A in the sequence. B is still in the sequence, but no child
             // list or root order leads to it any more. A is not reported, although its child list
             // changed: its id is not in dirtyNodeIds.
             auto a = std::make_shared<ServerNode>(*h.nodes.find(idOf("A")));
             a->childrenIds.clear();
             h.nodes = h.nodes.replace(a);
         },
         nullptr,
         {{"B", NodeDiffStatus::removedDark}}},
        {"a node the session's spectrum has and the history lacks",
         [](History &) {},
         withExtra,
         {{"Z", NodeDiffStatus::removedDark}}},
        {"a new node",
         [](History &h) {
             // N is neither marked dirty nor given a problem; being absent from the loaded
             // spectrum is enough to count as added.
             h.nodes = h.nodes.append(makeNode("N"));
             h.rootOrder.push_back(idOf("N"));
         },
         nullptr,
         {{"N", NodeDiffStatus::addedDark}}},
        {"a dirty node with a problem never stored",
         [](History &h) {
             // C keeps its stored problem. One further problem without a content id is enough to
             // turn a dirty node from edited into added.
             auto c = std::make_shared<ServerNode>(*h.nodes.find(idOf("C")));
             c->problems.push_back(problemWith(std::nullopt, QStringLiteral("新题")));
             h.nodes = h.nodes.replace(c);
             h.dirtyNodeIds = h.dirtyNodeIds.insert(idOf("C"));
         },
         nullptr,
         {{"C", NodeDiffStatus::addedDark}}},
        {"a dirty section and a dirty stored node",
         [](History &h) { h.dirtyNodeIds = h.dirtyNodeIds.insert(idOf("S")).insert(idOf("A")); },
         nullptr,
         {{"S", NodeDiffStatus::editedDark}, {"A", NodeDiffStatus::editedDark}}},
    };
    for (const auto &row : rows) {
        // A new session for each row, so that changes from one row do not pile up in the next.
        start(rollbackSpectrum());
        resetWith(row.change, row.spectrum);
        EXPECT_EQ(named(state().layer2Diff), row.expected) << row.name;
        // There is no server summary here, so the merged map must equal layer 2.
        EXPECT_EQ(named(state().nodeDiffMap), row.expected) << row.name;
    }
}

TEST_F(RollbackTest, LayerTwoWinsAndTogglesMergeWithoutRecomputing) {
    // A gets a new problem locally; the server's summary lists it as edited.
    start(rollbackSpectrum(summary({}, {}, {"A", "C"})));
    // A is not marked dirty; the problem without stored content is enough for addedDark.
    resetWith([](History &h) {
        auto a = std::make_shared<ServerNode>(*h.nodes.find(idOf("A")));
        a->problems.push_back(problemWith(std::nullopt, QStringLiteral("新题")));
        h.nodes = h.nodes.replace(a);
    });
    // Baseline taken after the reset. The toggles below must leave this number as it is.
    const int computed = rollback().layerComputations();
    // A is in both layers, and its addedDark from layer 2 hides the editedBright of layer 1. C is
    // in layer 1 alone and keeps that status.
    const Statuses both{{"A", NodeDiffStatus::addedDark}, {"C", NodeDiffStatus::editedBright}};
    EXPECT_EQ(named(state().nodeDiffMap), both);

    // The rows build on one another: each toggle starts from the switches the previous row left,
    // so their order is part of the test. After the fourth both layers are on again and the map is
    // back to its first value.
    const struct {
        const char *name;
        std::function<void()> toggle;
        bool showLayer1;
        bool showLayer2;
        Statuses expected;
    } rows[] = {
        {"layer 2 off",
         [&] { rollback().toggleLayer2(); },
         true,
         false,
         {{"A", NodeDiffStatus::editedBright}, {"C", NodeDiffStatus::editedBright}}},
        {"layer 1 off too", [&] { rollback().toggleLayer1(); }, false, false, {}},
        {"layer 2 on alone",
         [&] { rollback().toggleLayer2(); },
         false,
         true,
         {{"A", NodeDiffStatus::addedDark}}},
        {"both on again", [&] { rollback().toggleLayer1(); }, true, true, both},
    };
    for (const auto &row : rows) {
        row.toggle();
        EXPECT_EQ(state().showLayer1, row.showLayer1) << row.name;
        EXPECT_EQ(state().showLayer2, row.showLayer2) << row.name;
        EXPECT_EQ(named(state().nodeDiffMap), row.expected) << row.name;
        // A hidden layer keeps its own full map; switching it off takes it out of the merge and
        // nothing else.
        EXPECT_EQ(named(state().layer1Diff), (Statuses{{"A", NodeDiffStatus::editedBright},
                                                       {"C", NodeDiffStatus::editedBright}}))
            << row.name;
        EXPECT_EQ(named(state().layer2Diff), (Statuses{{"A", NodeDiffStatus::addedDark}}))
            << row.name;
    }
    EXPECT_EQ(rollback().layerComputations(), computed);

    // The mode switch keeps the map; the page simply stops using it.
    rollback().toggleRollbackMode();
    EXPECT_TRUE(state().isActive);
    rollback().toggleRollbackMode();
    EXPECT_FALSE(state().isActive);
    EXPECT_EQ(named(state().nodeDiffMap), both);
    EXPECT_EQ(rollback().layerComputations(), computed);
}

TEST_F(RollbackTest, SwitchesSurviveRebuildsAndResetWithTheProvider) {
    start(rollbackSpectrum(summary({"C"})));
    // Both switches are moved off their defaults, so that surviving a rebuild can be told from
    // being reset.
    rollback().toggleRollbackMode();
    rollback().toggleLayer1();
    const int computed = rollback().layerComputations();

    // A new node whose problem was never stored; after a commit the spectrum follows the
    // history, so only the missing content tells it is new.
    session->notifier().addNode(
        makeNode("N", {}, {problemWith(std::nullopt, QStringLiteral("新题"))}), 1);
    // Runs whatever the commit left queued before the count and the state are read.
    QCoreApplication::processEvents();
    EXPECT_GT(rollback().layerComputations(), computed);
    EXPECT_TRUE(state().isActive);
    EXPECT_FALSE(state().showLayer1);
    EXPECT_TRUE(state().showLayer2);
    // C is missing from the merged map because layer 1 is off, yet the next check shows that layer
    // 1 was still computed.
    EXPECT_EQ(named(state().nodeDiffMap), (Statuses{{"N", NodeDiffStatus::addedDark}}));
    EXPECT_EQ(named(state().layer1Diff), (Statuses{{"C", NodeDiffStatus::addedBright}}));

    // A reload of the session keeps them too.
    session->reload(rollbackSpectrum(summary({"A"})));
    QCoreApplication::processEvents();
    EXPECT_TRUE(state().isActive);
    EXPECT_FALSE(state().showLayer1);
    // The reloaded summary replaces the former one, so C is gone and A takes its place, while the
    // switches stay as set.
    EXPECT_EQ(named(state().layer1Diff), (Statuses{{"A", NodeDiffStatus::addedBright}}));

    // The provider is not released at once after its last listener leaves. Watching again before
    // the container has let it go could find the old notifier with its switches still set.
    subscription = {};
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return !session->container()->holds(authoring::rollbackProvider); }));
    watch();
    // A new notifier starts from the defaults, so the switches live no longer than the provider.
    EXPECT_FALSE(state().isActive);
    EXPECT_TRUE(state().showLayer1);
    EXPECT_TRUE(state().showLayer2);
}

TEST_F(RollbackTest, AfterACommitOnlyMissingContentTellsANodeIsNew) {
    start(rollbackSpectrum());
    // Both nodes are dirty; after the commit the spectrum holds them, so the section-like node
    // with nothing to store reads as edited and the one with an unstored problem as added.
    session->notifier().addNode(makeNode("Z"), 1);
    session->notifier().addNode(
        makeNode("N", {}, {problemWith(std::nullopt, QStringLiteral("新题"))}), 1);
    // Read straight after the two commits with no event processing between, so the state must
    // already reflect both.
    EXPECT_EQ(named(state().layer2Diff),
              (Statuses{{"Z", NodeDiffStatus::editedDark}, {"N", NodeDiffStatus::addedDark}}));
}

TEST_F(RollbackTest, AFailedSessionCountsAsAbsent) {
    start(rollbackSpectrum(summary({"A"})));
    rollback().toggleRollbackMode();
    // Reloading with no spectrum puts the session in its failed state.
    session->reload(nullptr);
    QCoreApplication::processEvents();
    // The mode is a switch and outlives the failure, while everything taken from the spectrum is
    // emptied rather than kept from the last good load.
    EXPECT_TRUE(state().isActive);
    EXPECT_FALSE(state().syncDiff);
    EXPECT_FALSE(state().previousNodes);
    EXPECT_FALSE(state().previousRootOrder);
    EXPECT_TRUE(state().layer1Diff.isEmpty());
    EXPECT_TRUE(state().layer2Diff.isEmpty());
    EXPECT_TRUE(state().nodeDiffMap.isEmpty());
}

}  // namespace
