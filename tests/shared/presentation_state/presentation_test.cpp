// The presentation session against the fake server: the requests byte for byte, loading with
// its bookmark, opening nodes (contents fetched once, the flow of the node or of its selected
// problem, the reveal), the drill-down stack, the bookmark moved on every node taught, and what
// failures and late replies do.

#include "presentation_fixture.h"
#include "services/core/errors/error_handler.h"
#include "shared/mindmap/model/mindmap_index.h"

namespace {

using namespace presentation_test;
using presentation_state::BlackboardMode;
using test_support::awaitTask;
using test_support::waitUntil;

class PresentationTest : public PresentationFixture {};

TEST_F(PresentationTest, LoadsOnceWithTheBookmarkAndSelectsNothing) {
    // This read already creates the session. load() then joins it instead of starting another,
    // which is why two requests are expected below and not four.
    EXPECT_TRUE(current().isLoading()) << "the initial state, before any reply";
    EXPECT_EQ(current().blackboardMode(), BlackboardMode::preserveScroll);
    load();

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(
        server.requests()[0].body,
        QByteArray(R"({"spectrumId":5,"editorSessionId":null,"method":"findEditSpectrumNodes"})"));
    // The bookmark is asked for second, after the request for the spectrum.
    EXPECT_EQ(server.requests()[1].body, QByteArray(R"({"spectrumId":5,"method":"getBookmark"})"));

    const PresentationState &state = current();
    EXPECT_EQ(state.spectrumName(), QStringLiteral("函数与导数"));
    // The bookmark is only remembered: its node is not opened and the stack stays empty.
    EXPECT_EQ(state.lastLectureNodeId(), filledId);
    EXPECT_EQ(state.currentNode(), nullptr);
    EXPECT_TRUE(state.nodeStack().isEmpty());
    EXPECT_EQ(state.nodes().size(), 4);
    EXPECT_EQ(state.rootOrder(), QList<QUuid>{sectionId});
    EXPECT_EQ(state.solutionFlows().size(), 4);
    ASSERT_NE(state.index(), nullptr);
    EXPECT_EQ(state.index()->getChildren(*nodeOf(sectionId)).size(), 3);
    EXPECT_FALSE(state.errorMessage().has_value());
    // With no node open there is no flow, so the total is 0 and the reveal can move neither way.
    EXPECT_EQ(state.totalRenderableSegments(), 0);
    EXPECT_FALSE(state.canRevealNext());
    EXPECT_FALSE(state.canRevealPrevious());
}

TEST_F(PresentationTest, OpeningANodeFetchesItsContentsOnceAndFindsTheFlowOfEachProblem) {
    load();
    select(freshId);

    // Collects the body of each request so far, so the check below does not depend on where the
    // fetch stands among them.
    const QList<QByteArray> bodies = [&] {
        QList<QByteArray> all;
        for (const auto &request : server.requests())
            all << request.body;
        return all;
    }();
    // The expected body is built from a second copy of the listed node, through the same
    // serialisation, and is then compared as exact bytes.
    protocol::Json sent = protocol::Json::array();
    const NodePtr listed = freshNode();
    for (const ProblemPtr &each : listed->problems)
        sent.push_back(each->toJson());
    // The node's problems go as records, each id as the spectrum gave it.
    EXPECT_TRUE(bodies.contains("{\"problems\":" + app_test::jsonText(sent) +
                                ",\"spectrumId\":5,\"method\":\"getOwnedProblemContents\"}"))
        << methods().join(',').toStdString();

    const PresentationState &state = current();
    ASSERT_NE(state.currentNode(), nullptr);
    EXPECT_EQ(state.currentNode()->problems.size(), 2);
    EXPECT_TRUE(state.currentNode()->problems[1]->content) << "the reply is the whole list";
    // Compares pointers: the index, the node list and the current node must all share the one
    // fetched object, or the map would go on showing problems without content.
    EXPECT_EQ(nodeOf(freshId), state.currentNode()) << "the index holds the fetched node";
    EXPECT_EQ(state.nodes()[1], state.currentNode()) << "in the place of the old one";
    EXPECT_EQ(state.nodeStack(), QList<QUuid>{freshId});
    EXPECT_EQ(state.lastLectureNodeId(), freshId);
    ASSERT_NE(state.currentFlow(), nullptr);
    // The first problem is selected on opening, so the flow is the one that refers to its content
    // id.
    EXPECT_EQ(state.currentFlow()->scopeRefId, idText(contentA));
    EXPECT_EQ(state.currentFlow()->segments.size(), 3);
    EXPECT_EQ(state.totalRenderableSegments(), 2) << "the content-free merge is not a step";
    EXPECT_EQ(state.currentProblem(), state.currentNode()->problems[0]);

    // The save is not part of the awaited selection, so it has to reach the server before its
    // request can be looked up.
    waitForSaves(1);
    const auto save = std::find_if(server.requests().cbegin(), server.requests().cend(),
                                   [](const auto &r) { return r.method == "setBookmark"; });
    EXPECT_EQ(save->body, QByteArray(R"({"spectrumId":5,"nodeId":")") + idText(freshId).toUtf8() +
                              R"(","method":"setBookmark"})");

    // The second problem's flow is found by its trimmed temporary id.
    session().revealNext();
    // The index is held to the problems there are: with two of them 5 becomes 1, and -3 below
    // becomes 0.
    session().setProblemIndex(5);
    EXPECT_EQ(current().currentProblemIndex(), 1);
    ASSERT_NE(current().currentFlow(), nullptr);
    EXPECT_EQ(current().currentFlow()->scopeRefId, QStringLiteral("t-2"));
    // One step was revealed just before, so this 0 shows that changing the problem starts the
    // reveal again.
    EXPECT_EQ(current().revealedSegmentCount(), 0);
    session().setProblemIndex(-3);
    EXPECT_EQ(current().currentProblemIndex(), 0);

    // Open again: its problems carry content now, so nothing is fetched.
    session().backToMindmap();
    // The node comes from the index, which holds the fetched version by now. A stale pointer to
    // the listed node would still lack its contents.
    select(freshId);
    EXPECT_EQ(calls("getOwnedProblemContents"), 1);
    waitForSaves(2);
}

TEST_F(PresentationTest, FlowsAndTheRevealOfEachKindOfNode) {
    load();
    struct Row {
        const char *name;
        QUuid node;
        std::optional<QString> scopeRef;
        int total;
    };
    const Row rows[] = {
        {"a section by its own id", sectionId, idText(sectionId), 3},
        {"a problem by its content id", filledId, idText(contentB), 1},
        {"a problem with neither id has none", bareId, std::nullopt, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        select(row.node);
        const PresentationState &state = current();
        // A missing flow is turned into an empty optional, so rows with and without a flow go
        // through the same comparison.
        EXPECT_EQ(state.currentFlow() ? std::optional(state.currentFlow()->scopeRefId)
                                      : std::nullopt,
                  row.scopeRef);
        EXPECT_EQ(state.totalRenderableSegments(), row.total);
        EXPECT_EQ(state.currentProblemIndex(), 0);

        // Back at 0 nothing goes back; forward stops at the total.
        const PresentationState before = current();
        session().revealPrevious();
        EXPECT_TRUE(current() == before);
        // Two calls more than there are steps, so the count has to stop at the total by itself,
        // and for the node without a flow it stays at 0.
        for (int i = 0; i < row.total + 2; ++i)
            session().revealNext();
        EXPECT_EQ(current().revealedSegmentCount(), row.total);
        EXPECT_FALSE(current().canRevealNext());
        EXPECT_EQ(current().canRevealPrevious(), row.total > 0);
        session().revealPrevious();
        // Goes from 3 to 2 for the section and from 1 to 0 for the single step. The max covers a
        // total of 0, where there is nothing to take back.
        EXPECT_EQ(current().revealedSegmentCount(), std::max(0, row.total - 1));
    }

    // A section has no problems to choose from.
    select(sectionId);
    // Reveals one step first, so a problem index wrongly applied to the section would show as a
    // reset count.
    session().revealNext();
    const PresentationState before = current();
    session().setProblemIndex(5);
    EXPECT_TRUE(current() == before);

    // Neither landscape nor the mode touches the reveal.
    session().setLandscape(true);
    session().setBlackboardMode(BlackboardMode::drawing);
    // Still the one step revealed above, after both the orientation and the mode have changed.
    EXPECT_EQ(current().revealedSegmentCount(), 1);
    EXPECT_TRUE(current().isLandscape());
    EXPECT_EQ(current().blackboardMode(), BlackboardMode::drawing);
    EXPECT_EQ(current().currentNode(), before.currentNode());
}

TEST_F(PresentationTest, DrillDownsStackUpAndReturnToTheirParents) {
    load();
    select(sectionId);
    // The same node is drilled into twice on purpose: the stack records the path and does not
    // merge repeated ids.
    awaitTask(session().drillDown(nodeOf(filledId)));
    awaitTask(session().drillDown(nodeOf(filledId)));
    EXPECT_EQ(current().nodeStack(), (QList<QUuid>{sectionId, filledId, filledId}));
    EXPECT_TRUE(current().canReturnToParent());

    // Its flow has a single step, which is now shown. Returning leads to the same node, and the
    // reveal must start again at 0 even so.
    session().revealNext();
    awaitTask(session().returnToParent());
    EXPECT_EQ(current().nodeStack(), (QList<QUuid>{sectionId, filledId}));
    EXPECT_EQ(current().currentNode()->id, filledId) << "the same node drilled twice";
    EXPECT_EQ(current().revealedSegmentCount(), 0);

    awaitTask(session().returnToParent());
    // The second return goes from the remaining copy of the problem node to the section, which
    // takes over as current node and as bookmark.
    EXPECT_EQ(current().nodeStack(), QList<QUuid>{sectionId});
    EXPECT_EQ(current().currentNode()->id, sectionId);
    EXPECT_EQ(current().lastLectureNodeId(), sectionId);
    // Select, two drill-downs, two returns: each moved the bookmark.
    waitForSaves(5);

    // With one id there is no parent.
    const PresentationState single = current();
    // The stack holds only the section here, so the call must leave the whole state equal to the
    // copy.
    awaitTask(session().returnToParent());
    EXPECT_TRUE(current() == single);

    // Reselecting the node shown: nothing fetched, a stack of that node alone.
    awaitTask(session().drillDown(nodeOf(filledId)));
    session().revealNext();
    // Selecting, unlike drilling down, replaces the stack: section and problem node become the
    // problem node alone.
    select(filledId);
    EXPECT_EQ(current().nodeStack(), QList<QUuid>{filledId});
    EXPECT_EQ(current().revealedSegmentCount(), 0);
    // The section has no problems and the other node came with its content, so none of these moves
    // had anything to fetch.
    EXPECT_EQ(calls("getOwnedProblemContents"), 0);

    // The map keeps the bookmark, the nodes and the index.
    const PresentationState shown = current();
    // Only what belongs to the open node is dropped. The index is compared by pointer, so it must
    // not be rebuilt either.
    session().backToMindmap();
    EXPECT_EQ(current().currentNode(), nullptr);
    EXPECT_EQ(current().currentFlow(), nullptr);
    EXPECT_TRUE(current().nodeStack().isEmpty());
    EXPECT_EQ(current().lastLectureNodeId(), filledId);
    EXPECT_EQ(current().index(), shown.index());
    EXPECT_EQ(current().nodes(), shown.nodes());
}

TEST_F(PresentationTest, AParentTheIndexNoLongerKnowsIsNoReturn) {
    load();
    // A node outside the spectrum is opened with the stack as it is.
    const NodePtr stranger = node(QUuid::createUuid(), protocol::ServerNodeKind::section, {});
    // The stack takes the id without asking whether the index has it. The next drill-down puts the
    // known node on top, leaving the stranger as its parent.
    awaitTask(session().selectNode(stranger));
    awaitTask(session().drillDown(nodeOf(filledId)));
    ASSERT_EQ(current().nodeStack().size(), 2);
    const PresentationState before = current();
    // The parent has to be found in the index by its id. As it is not there, the state stays
    // whole, with both ids still on the stack.
    awaitTask(session().returnToParent());
    EXPECT_TRUE(current() == before);
    EXPECT_EQ(current().nodeStack().size(), 2);
}

TEST_F(PresentationTest, StatesCompareTheirObjectsByIdentityAndTheirListsElementByElement) {
    load();
    const PresentationState base = current();
    // Same contents at another address. States are meant to differ here, because the index is
    // compared as an object and not by what it holds.
    const auto sameIndexCopy = std::make_shared<const mindmap::MindmapIndex>(*base.index());
    struct Row {
        const char *name;
        PresentationState::Changes changes;
        bool equal;
    };
    // Each row changes at most one field of the same base. A new list holding the same node
    // pointers is equal, while the same pointers in reverse order are not. Clearing the bookmark
    // needs an explicit absent value, since a field left out of the changes keeps what it had.
    const Row rows[] = {
        {"nothing changed", {}, true},
        {"the same list in a new container", {.nodes = QList(base.nodes())}, true},
        {"an equal index that is another object",
         {.index = presentation_state::IndexPtr(sameIndexCopy)},
         false},
        {"another node list order",
         {.nodes = QList<NodePtr>(base.nodes().crbegin(), base.nodes().crend())},
         false},
        {"a copied node", {.nodes = QList<NodePtr>{base.nodes()[0]->copyWith({})}}, false},
        {"the landscape flag", {.isLandscape = true}, false},
        {"the mode", {.blackboardMode = BlackboardMode::hidden}, false},
        {"the bookmark cleared", {.lastLectureNodeId = protocol::absent}, false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(base.copyWith(row.changes) == base, row.equal) << row.name;
}

// ---- Failures ------------------------------------------------------------------------------

TEST_F(PresentationTest, AFailedLoadEndsLoadingWithItsReasonAndLogsIt) {
    // A random id among the section's children has no node in the list. The reply itself is
    // readable, and the load fails over the missing child.
    auto dangling = editSpectrum();
    dangling->spectrum->nodes[0]->childrenIds.append(QUuid::createUuid());
    auto bare = editSpectrum();
    bare->spectrum = nullptr;
    struct Row {
        const char *name;
        test_support::FakeServer::Reply reply;
        QString message;
    };
    // An empty message in a row means that the wording is not fixed; the state must still carry
    // some text as its reason.
    const Row rows[] = {
        {"a null reply", {.body = "null"}, QStringLiteral("题谱不存在或暂无访问权限")},
        {"a reply without spectrum",
         {.body = app_test::jsonText(bare->toJson())},
         QStringLiteral("题谱不存在或暂无访问权限")},
        {"a server error", {.status = 500, .body = "{}"}, {}},
        {"a child that is not in the list", {.body = app_test::jsonText(dangling->toJson())}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Replaces the reply of the row before; the session started by the next load() gets this
        // one.
        server.replyAlways("spectrum", "findEditSpectrumNodes", row.reply);
        // Created inside the loop, so the single log line expected below is the one of this row.
        app_test::LogCapture log;
        load();
        const PresentationState &state = current();
        ASSERT_TRUE(state.errorMessage().has_value());
        if (!row.message.isEmpty()) {
            EXPECT_EQ(*state.errorMessage(), row.message);
        }
        EXPECT_FALSE(state.errorMessage()->isEmpty());
        // A failed load leaves no partial data behind: neither nodes nor an index, even when the
        // spectrum itself arrived.
        EXPECT_TRUE(state.nodes().isEmpty());
        EXPECT_EQ(state.index(), nullptr);
        ASSERT_EQ(log.lines().filter(QStringLiteral("[Presentation._loadInitialData]")).size(), 1)
            << log.lines().join('\n').toStdString();
        // Dropping the subscription and draining lets the container discard the failed session.
        // Otherwise the next row would join it and see the old error instead of loading again.
        watch = {};
        test_support::drainEvents();
        ASSERT_FALSE(root->holds(provider()));
    }
}

TEST_F(PresentationTest, AFailedBookmarkReadIsNoBookmarkAndLoadingGoesOn) {
    server.replyAlways("lectureBookmark", "getBookmark", {.status = 500, .body = "{}"});
    load();
    // The error stays out of the state: the bookmark is simply absent, there is no message and all
    // four nodes are present.
    EXPECT_FALSE(current().lastLectureNodeId().has_value());
    EXPECT_FALSE(current().errorMessage().has_value());
    EXPECT_EQ(current().nodes().size(), 4);
}

TEST_F(PresentationTest, AFailedBookmarkSaveIsIgnoredWithOneLogLine) {
    server.replyAlways("lectureBookmark", "setBookmark", {.status = 500, .body = "{}"});
    load();
    // Starts after loading, so only what the selection and its save write is captured.
    app_test::LogCapture log;
    select(filledId);
    waitForSaves(1);
    // The server having the request is not enough, as the failure still has to travel back and be
    // logged.
    ASSERT_TRUE(waitUntil([&] {
        return !log.lines().filter(QStringLiteral("Presentation._saveBookmark failed")).isEmpty();
    }));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Presentation._saveBookmark failed")).size(), 1);
    EXPECT_EQ(current().currentNode()->id, filledId);
    // The bookmark in the state moved when the node was opened and is not taken back when the save
    // fails.
    EXPECT_EQ(current().lastLectureNodeId(), filledId);
}

TEST_F(PresentationTest, AFailedContentFetchChangesNothingAndReachesTheCaller) {
    load();
    // Opening the section first gives the state a node, a stack and one save, so that an unwanted
    // change by the failed drill-down would be visible.
    select(sectionId);
    server.replyAlways("problem", "getOwnedProblemContents", {.status = 500, .body = "{}"});
    const PresentationState before = current();
    // Counted as well as compared, since a change that was made and then undone would leave an
    // equal state but extra notifications.
    const int notified = notifications;
    // The failure comes out of the awaited task, so whoever drills down has to handle it.
    EXPECT_ANY_THROW(awaitTask(session().drillDown(nodeOf(freshId))));
    test_support::drainEvents();
    EXPECT_TRUE(current() == before);
    EXPECT_EQ(notifications, notified);
    // The node that failed to open must not become the bookmark on the server.
    EXPECT_EQ(calls("setBookmark"), 1) << "only the section's";
}

TEST_F(PresentationTest, OfTwoOverlappingSelectionsTheLaterFinisherWins) {
    load();
    // A held reply is kept back by the server until released, which fixes the order in which the
    // two selections finish.
    server.replyAlways("problem", "getOwnedProblemContents",
                       {.body = filledContentsJson(), .held = true});
    // The fetch of the first is held; the second needs none and finishes first.
    auto first = session().selectNode(nodeOf(freshId));
    // Makes sure that the first selection is really waiting for its contents before the second one
    // starts.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    select(filledId);
    EXPECT_EQ(current().currentNode()->id, filledId);
    // Lets the first selection finish after the second, though it was started before it.
    server.releaseHeld();
    awaitTask(std::move(first));
    EXPECT_EQ(current().currentNode()->id, freshId);
    // The later finisher replaces the whole stack, so nothing of the node opened in between
    // remains.
    EXPECT_EQ(current().nodeStack(), QList<QUuid>{freshId});
    EXPECT_EQ(current().lastLectureNodeId(), freshId);
}

TEST_F(PresentationTest, AStateDiscardedMidwayIsNotTouchedByLateReplies) {
    // Discarded while the spectrum is on its way.
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = app_test::jsonText(editSpectrum()->toJson()), .held = true});
    // Subscribes directly, because load() waits for loading to end, and that cannot happen while
    // the reply is held.
    watch = root->listen(provider(), [](auto *, auto &) {});
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // With its only subscription gone, the session is discarded once the queued events have run,
    // while its request is still open.
    watch = {};
    test_support::drainEvents();
    ASSERT_FALSE(root->holds(provider()));
    server.releaseHeld();
    test_support::drainEvents();
    // A load that went on after being discarded would have asked for the bookmark next, so the
    // absence of that request shows where it stopped.
    EXPECT_EQ(calls("getBookmark"), 0) << "the load stopped at its first reply";

    // Discarded while a node's contents are on their way.
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = app_test::jsonText(editSpectrum()->toJson())});
    // This time only the contents are held; the spectrum answers at once again, so load() can
    // finish.
    server.replyAlways("problem", "getOwnedProblemContents",
                       {.body = filledContentsJson(), .held = true});
    load();
    auto selection = session().selectNode(nodeOf(freshId));
    // Discarding the session earlier than this would not test a reply that arrives late.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    watch = {};
    test_support::drainEvents();
    ASSERT_FALSE(root->holds(provider()));
    server.releaseHeld();
    // The task outlives the session it was started on. It must still come to an end, and without
    // an error.
    awaitTask(std::move(selection));
    test_support::drainEvents();
    // Opening a node would have saved a bookmark, so none here means the selection stopped after
    // its late reply.
    EXPECT_EQ(calls("setBookmark"), 0);

    // A new visit starts afresh.
    load();
    // The selection belonged to the discarded session, so the new one has no node open and is back
    // at the initial mode.
    EXPECT_EQ(current().currentNode(), nullptr);
    EXPECT_EQ(current().blackboardMode(), BlackboardMode::preserveScroll);
}

}  // namespace
