/*
 * Exercises the two places where unsaved node edits live: a transaction that gathers child links
 * and flow drafts, and a stack of editing sessions, each holding a pointer to a transaction. Small
 * builders make nodes, flows and sessions with just the fields the tests look at. The stack tests
 * run in a root state container: a call on the notifier changes the list, listeners receive the
 * new list, and derived providers answer which session is on top and which belongs to a node. The
 * fixture records the published lists, so many tests clear that record after their setup and then
 * look at what the next calls published.
 */
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/node_edit_transaction.h"
#include "services/node_editing/synced_ids.h"

#include <QCoreApplication>
#include <QString>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace node_editing;

namespace {

// The stack tests tell nodes apart by id, and none is set here, so a new ServerNode has to come
// with an id of its own.
ConstNodePtr makeNode(const QString &title) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = title;
    return node;
}

// A segment is added only for a non-empty step key. The key then serves as a mark by which a test
// can tell whose content a draft carries.
SolutionFlowPtr makeFlow(protocol::SolutionFlowScopeKind kind, const QString &ref,
                         const QString &stepKey = {}) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = kind;
    flow->scopeRefId = ref;
    if (!stepKey.isEmpty()) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->stepKey = stepKey;
        flow->segments.append(segment);
    }
    return flow;
}

// Each call makes a new transaction, so two sessions of one node share nothing but the node,
// unless a test assigns the same transaction to both. The callbacks capture the node pointer by
// value and so stay usable after the caller's variable is gone.
SessionPtr makeSession(const ConstNodePtr &node) {
    auto session = std::make_shared<NodeEditSessionContext>();
    session->transaction = std::make_shared<NodeEditTransaction>();
    session->node = node;
    session->currentNodeSnapshot = [node] { return node->copyWith({}); };
    session->currentTitleText = [node] { return node->title; };
    session->titleDeltaListenable = std::make_shared<TextListenable>(node->title);
    // A function that does nothing, rather than an empty one, so that it can be called.
    session->commitAdditionalDrafts = [] {};
    return session;
}

// Keeps order and repeats, so that a comparison also checks the place of each link.
QList<QUuid> childIds(const QList<ChildLinkInfo> &links) {
    QList<QUuid> ids;
    for (const auto &link : links)
        ids.append(link.child->id);
    return ids;
}

}  // namespace

// ---- The transaction ------------------------------------------------------------------------

TEST(NodeEditTransaction, LinksAreAppendedUncheckedAndGettersAreSnapshots) {
    NodeEditTransaction transaction;
    EXPECT_FALSE(transaction.hasOperations());
    const auto parent = makeNode(QStringLiteral("P"));
    const auto child = makeNode(QStringLiteral("C"));
    transaction.addChildLink(parent, child, 1);
    // Taken between the two adds, to show that the returned list is a copy and not a view of the
    // transaction.
    const auto before = transaction.childLinks();
    transaction.addChildLink(parent, child, 2);  // the same child twice is allowed

    EXPECT_EQ(before.size(), 1) << "a list taken earlier does not see the new link";
    ASSERT_EQ(transaction.childLinks().size(), 2);
    EXPECT_EQ(transaction.childLinks()[1].index, 2);
    EXPECT_TRUE(transaction.hasOperations());
    // The text names nodes by title, not by id.
    EXPECT_EQ(before[0].toString(), QStringLiteral("ChildLinkInfo(parent: P, child: C, index: 1)"));
}

TEST(NodeEditTransaction, RemoveChildLinkTakesOnlyTheFirstLinkOfThatChild) {
    NodeEditTransaction transaction;
    const auto parent = makeNode(QStringLiteral("P"));
    const auto a = makeNode(QStringLiteral("A"));
    const auto b = makeNode(QStringLiteral("B"));
    transaction.addChildLink(parent, a, 1);
    transaction.addChildLink(parent, b, 2);
    transaction.addChildLink(parent, a, 3);

    // The return value tells whether a link was found.
    EXPECT_FALSE(transaction.removeChildLink(QUuid::createUuid()));
    EXPECT_EQ(transaction.childLinks().size(), 3) << "an unknown id changes nothing";
    EXPECT_TRUE(transaction.removeChildLink(a->id));
    const auto links = transaction.childLinks();
    // From A 1, B 2, A 3 the first A goes, which leaves B 2, A 3. Nothing is renumbered, so index
    // 1 is now unused.
    EXPECT_EQ(childIds(links), (QList<QUuid>{b->id, a->id}));
    EXPECT_EQ(links[0].index, 2) << "the other links keep their index";
    EXPECT_EQ(links[1].index, 3);
}

TEST(NodeEditTransaction, UpdateChildKeepsParentIndexAndPlace) {
    NodeEditTransaction transaction;
    const auto parent = makeNode(QStringLiteral("P"));
    const auto a = makeNode(QStringLiteral("A"));
    const auto b = makeNode(QStringLiteral("B"));
    transaction.addChildLink(parent, a, 4);
    transaction.addChildLink(parent, b, 5);
    auto edited = a->copyWith({.title = QStringLiteral("A2")});

    transaction.updateChild(*a, edited);
    // A node that no link has as its child is ignored: it is neither added nor put in another's
    // place, so the count below stays at 2.
    transaction.updateChild(*makeNode(QStringLiteral("unknown")), makeNode(QStringLiteral("X")));

    const auto links = transaction.childLinks();
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].child->title, QStringLiteral("A2"));
    // Compared by pointer: the link still holds the same parent object.
    EXPECT_EQ(links[0].parent, parent);
    EXPECT_EQ(links[0].index, 4);
    EXPECT_EQ(links[1].child, b);
}

TEST(NodeEditTransaction, MergeAppendsLinksAndUpsertsDraftsOnlyWhenTheChildHasSome) {
    using DraftScope = protocol::SolutionFlowScopeKind;
    const auto parent = makeNode(QStringLiteral("P"));
    NodeEditTransaction own;
    own.addChildLink(parent, makeNode(QStringLiteral("L0")), 1);
    const auto ownDraft = makeFlow(DraftScope::problem, QStringLiteral("X"), QStringLiteral("own"));
    const auto otherDraft = makeFlow(DraftScope::section, QStringLiteral("S"));
    // Two scopes, so that the later merge can show one draft replaced and the other left alone.
    own.setSolutionFlowDrafts({ownDraft, otherDraft});

    NodeEditTransaction linksOnly;
    linksOnly.addChildLink(parent, makeNode(QStringLiteral("L1")), 2);
    linksOnly.addChildLink(parent, makeNode(QStringLiteral("L2")), 3);
    // The merged transaction has links but no drafts. Its links go behind the own ones in their
    // order, and the pointer check below shows that the draft was not even copied.
    own.mergeChildTransaction(linksOnly);
    QStringList titles;
    for (const auto &link : own.childLinks())
        titles.append(link.child->title);
    EXPECT_EQ(titles, (QStringList{"L0", "L1", "L2"}));
    ASSERT_EQ(own.solutionFlowDrafts().size(), 2);
    EXPECT_EQ(own.solutionFlowDrafts()[0], ownDraft) << "drafts untouched without child drafts";

    NodeEditTransaction withDraft;
    withDraft.setSolutionFlowDrafts(
        {makeFlow(DraftScope::problem, QStringLiteral("X"), QStringLiteral("child"))});
    // Problem X is in both transactions, so the drafts [X "own", S] and [X "child"] become [X
    // "child", S]: the content comes from the child, while the id and the position stay those of
    // the own draft.
    own.mergeChildTransaction(withDraft);
    const auto drafts = own.solutionFlowDrafts();
    ASSERT_EQ(drafts.size(), 2) << "one draft per scope";
    EXPECT_EQ(drafts[0]->id, ownDraft->id) << "the own draft's id and place";
    EXPECT_EQ(drafts[0]->segments[0]->stepKey, QStringLiteral("child")) << "the child's content";
    EXPECT_EQ(drafts[1]->scopeKind, DraftScope::section);
}

TEST(NodeEditTransaction, ClearCommittedOperationsKeepsParentAndInitialChildren) {
    auto parentTransaction = std::make_shared<NodeEditTransaction>();
    const auto initial = makeNode(QStringLiteral("I"));
    NodeEditTransaction transaction({initial}, parentTransaction);
    // A link and a draft are both put in, so that clearing has to empty both lists before
    // hasOperations() can turn false.
    transaction.addChildLink(makeNode(QStringLiteral("P")), makeNode(QStringLiteral("C")), 1);
    transaction.setSolutionFlowDrafts(
        {makeFlow(protocol::SolutionFlowScopeKind::section, QStringLiteral("S"))});

    transaction.clearCommittedOperations();

    EXPECT_FALSE(transaction.hasOperations());
    EXPECT_TRUE(transaction.childLinks().isEmpty());
    EXPECT_TRUE(transaction.solutionFlowDrafts().isEmpty());
    EXPECT_EQ(transaction.parentTransaction(), parentTransaction);
    EXPECT_EQ(transaction.initialChildren(), (QList<ConstNodePtr>{initial}));
}

// ---- The session stack ----------------------------------------------------------------------

class NodeEditSessionStackTest : public ::testing::Test {
protected:
    // The order of these members matters. The subscription is built last, from root, and destroyed
    // first, so its callback cannot run on a published list that is already gone.
    std::shared_ptr<state::Container> root = state::Container::root();
    std::vector<SessionList> published;
    // Besides recording, this listener keeps the auto-disposed stack provider alive between calls;
    // without one the stack could be dropped after a turn of the event loop.
    state::Subscription subscription = root->listen(
        nodeEditSessionStackProvider,
        [this](const SessionList *, const SessionList &next) { published.push_back(next); });
    NodeEditSessionStack &stack() { return root->notifier(nodeEditSessionStackProvider); }
};

TEST_F(NodeEditSessionStackTest, PushMovesANodesSessionToTheTopAndLookupsFindTheLast) {
    const auto a = makeNode(QStringLiteral("A"));
    const auto b = makeNode(QStringLiteral("B"));
    const auto firstA = makeSession(a);
    const auto sessionB = makeSession(b);
    const auto secondA = makeSession(a);
    // Listening before the first push makes both derived providers exist while the stack changes,
    // so the reads below show that they follow it.
    auto topSubscription = root->listen(nodeEditSessionProvider, [](auto, auto &) {});
    auto forASubscription = root->listen(sessionForNodeProvider(a->id), [](auto, auto &) {});

    stack().push(firstA);
    stack().push(sessionB);
    stack().push(secondA);

    // The third push takes out firstA, which has the same node, and puts secondA on top: the
    // result is [B, second A], not three sessions.
    EXPECT_EQ(root->read(nodeEditSessionStackProvider), (SessionList{sessionB, secondA}));
    EXPECT_EQ(root->read(nodeEditSessionProvider), secondA);
    EXPECT_EQ(root->read(sessionForNodeProvider(a->id)), secondA);
    EXPECT_EQ(root->read(sessionForNodeProvider(b->id)), sessionB);
    EXPECT_EQ(root->read(sessionForNodeProvider(QUuid::createUuid())), nullptr);
    EXPECT_EQ(sessionForNodeProvider(a->id).name(),
              "sessionForNodeProvider(" + a->id.toString(QUuid::WithoutBraces).toStdString() + ")");
    // One list for each push, even for the third, which both removes and adds.
    EXPECT_EQ(published.size(), 3u);
}

TEST_F(NodeEditSessionStackTest, PopByNodeIdPublishesEvenWhenNothingWasRemoved) {
    const auto a = makeNode(QStringLiteral("A"));
    const auto b = makeNode(QStringLiteral("B"));
    const auto sessionA = makeSession(a);
    const auto sessionB = makeSession(b);
    stack().push(sessionA);
    stack().push(sessionB);
    // Drops the lists of the two pushes, so that the count below belongs to the pop alone.
    published.clear();

    stack().popByNodeId(QUuid::createUuid());
    ASSERT_EQ(published.size(), 1u) << "an equal list is still published";
    EXPECT_EQ(published.back(), (SessionList{sessionA, sessionB}));

    stack().popByNodeId(a->id);
    EXPECT_EQ(published.back(), (SessionList{sessionB}));
    // Removing a session below the top leaves the top as it was.
    EXPECT_EQ(root->read(nodeEditSessionProvider), sessionB);
}

TEST_F(NodeEditSessionStackTest, RefreshTopReplacesTheLastSessionByAnEqualCopy) {
    stack().refreshTop();
    EXPECT_TRUE(published.empty()) << "nothing is published on an empty stack";

    const auto sessionA = makeSession(makeNode(QStringLiteral("A")));
    const auto sessionB = makeSession(makeNode(QStringLiteral("B")));
    stack().push(sessionA);
    stack().push(sessionB);
    published.clear();
    stack().refreshTop();

    ASSERT_EQ(published.size(), 1u);
    const auto &next = published.back();
    ASSERT_EQ(next.size(), 2);
    EXPECT_EQ(next[0], sessionA);
    // Sessions are compared by address here, so the copy makes the new list unequal to the last
    // one although its content is the same.
    EXPECT_NE(next[1], sessionB) << "a different object";
    // The copy shares the transaction, so links and drafts added through either session end up in
    // the same place.
    EXPECT_EQ(next[1]->transaction, sessionB->transaction);
    EXPECT_EQ(next[1]->node, sessionB->node);
    EXPECT_EQ(next[1]->titleDeltaListenable, sessionB->titleDeltaListenable);
    EXPECT_EQ(next[1]->currentNodeSnapshot()->title, QStringLiteral("B"));
    EXPECT_EQ(next[1]->currentTitleText(), QStringLiteral("B"));
}

TEST_F(NodeEditSessionStackTest, ReinstateGoesUnderTheOthersOnlyWhileItsNodeHasNoSession) {
    const auto a = makeNode(QStringLiteral("A"));
    const auto b = makeNode(QStringLiteral("B"));
    const auto keptA = makeSession(a);
    const auto otherA = makeSession(a);
    const auto sessionB = makeSession(b);
    stack().push(keptA);
    stack().push(sessionB);
    // This push drives keptA off the stack, as both belong to node A, and leaves [B, other A].
    stack().push(otherA);
    published.clear();

    stack().reinstate(keptA);
    EXPECT_TRUE(published.empty()) << "the node still has an editor on the stack";

    // Now A has no session and the stack is [B], which is the condition for reinstate() to act. It
    // inserts at the bottom, so the editor on top does not change.
    stack().popByNodeId(a->id);
    stack().reinstate(keptA);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back(), (SessionList{keptA, sessionB})) << "under the others";
    EXPECT_EQ(root->read(nodeEditSessionProvider), sessionB) << "the top stays";
    EXPECT_EQ(root->read(sessionForNodeProvider(a->id)), keptA);
}

// A sync's ids reach every session: its opened node and the nodes its transaction links take
// them, its flow drafts move to the renamed scopes (once for a transaction two sessions share),
// and each editor follows before the stack is published again, though another fails to.
TEST_F(NodeEditSessionStackTest, FollowSyncReachesEverySessionAndEachEditorOnce) {
    const QString temporary = QStringLiteral("temp-1");
    const QUuid given = QUuid::createUuid();
    // Builds a node whose one problem is known only by its temporary id. The content id is left
    // unset for the sync to fill in.
    const auto withNewProblem = [&](const QString &title) {
        auto node = std::make_shared<protocol::ServerNode>(*makeNode(title));
        node->id = QUuid::createUuid();
        node->kind = protocol::ServerNodeKind::problem;
        auto problem = std::make_shared<protocol::Problem>();
        problem->content = std::make_shared<protocol::ProblemContent>();
        problem->content->tempId = temporary;
        node->problems = {problem};
        return node;
    };
    const auto a = withNewProblem(QStringLiteral("A"));
    // The session is copied into an object that the test can still change, since followSync is set
    // further down.
    auto sessionA = std::make_shared<NodeEditSessionContext>(*makeSession(a));
    sessionA->transaction->addChildLink(a, withNewProblem(QStringLiteral("child")), 1);
    // The session's node, the linked child and this draft's scope all refer to the same temporary
    // id, so a single entry in the sync has to reach all three.
    sessionA->transaction->setSolutionFlowDrafts(
        {makeFlow(protocol::SolutionFlowScopeKind::problem, temporary, QStringLiteral("step"))});
    auto sharing = std::make_shared<NodeEditSessionContext>(*makeSession(makeNode("B")));
    // With the transaction shared, following the sync for both sessions must not move the draft
    // twice or leave two of them.
    sharing->transaction = sessionA->transaction;
    QStringList followed;
    // Notes whether the new id has arrived and how many lists are out by then. "A 1 published 0"
    // means that the id was there and the stack not yet published.
    sessionA->followSync = [&](const SyncedIds &ids) {
        followed.append(QStringLiteral("A %1 published %2")
                            .arg(ids.problemIds.value(temporary) == given)
                            .arg(published.size()));
    };
    // A failing editor must not keep the other from being told, nor stop the stack from being
    // published.
    sharing->followSync = [](const SyncedIds &) { throw std::runtime_error("gone"); };
    stack().push(sessionA);
    stack().push(sharing);
    published.clear();

    stack().followSync({.problemIds = {{temporary, given}}});
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(followed, QStringList{QStringLiteral("A 1 published 0")});
    const SessionList &next = published.back();
    ASSERT_EQ(next.size(), 2);
    EXPECT_EQ(next[0]->node->problems[0]->contentId, given);
    // The node with the new id sits in a new session object, so whoever still holds the old
    // session sees no change.
    EXPECT_EQ(sessionA->node, a) << "the session published before is left as it was";
    // The transaction, unlike the session, is changed in place: the old session's pointer already
    // shows the new ids, for the parent of the link as well as for the child.
    const auto links = sessionA->transaction->childLinks();
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].parent->problems[0]->contentId, given);
    EXPECT_EQ(links[0].child->problems[0]->contentId, given);
    const auto drafts = sessionA->transaction->solutionFlowDrafts();
    ASSERT_EQ(drafts.size(), 1);
    // A draft refers to its scope by text, and the new id is written there without braces.
    EXPECT_EQ(drafts[0]->scopeRefId, given.toString(QUuid::WithoutBraces));
    EXPECT_EQ(drafts[0]->segments.size(), 1);

    published.clear();
    stack().followSync({});
    EXPECT_TRUE(published.empty()) << "a sync that assigned nothing changes nothing";
}

TEST_F(NodeEditSessionStackTest, TheStackIsEmptyAgainAfterItWasReleased) {
    stack().push(makeSession(makeNode(QStringLiteral("A"))));
    // Closes the fixture's listener, the last one on the stack provider.
    subscription.close();
    // Auto-disposed providers go one event-loop turn after their last listener.
    QCoreApplication::processEvents();
    // A second turn lets work that was queued during the first one run too.
    QCoreApplication::processEvents();
    // This check has to come before the read, because reading creates the provider again, with an
    // empty stack.
    EXPECT_FALSE(root->holds(nodeEditSessionStackProvider));
    EXPECT_TRUE(root->read(nodeEditSessionStackProvider).isEmpty());
}

TEST(TextListenable, TellsListenersOfChangedValuesOnly) {
    TextListenable title(QStringLiteral("a"));
    int calls = 0;
    // The returned id is what removeListener() needs later.
    const int id = title.addListener([&] { ++calls; });
    // Setting the value it already has makes no call. The change to "b" makes the one call
    // counted, and "c" is stored after the listener has gone.
    title.setValue(QStringLiteral("a"));
    title.setValue(QStringLiteral("b"));
    title.removeListener(id);
    title.setValue(QStringLiteral("c"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(title.value(), QStringLiteral("c"));
}
