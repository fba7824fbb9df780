// The learning page's modes against the fake server, requests byte for byte: learning node by
// node with drill-downs and the return to their source, review with its granted answer flows,
// challenge with its reset; the dialogs and toasts a recording view context was asked to show.

#include "learning_page_fixture.h"

namespace {

using namespace learning_page_test;
using namespace std::chrono_literals;
using protocol::NodeAdvanceJumpType;
using protocol::ReviewJumpType;
using protocol::UnderstandJumpType;

// Tokens are read as Latin-1, which is enough for the ASCII names used here, and an empty list
// gives an empty result.
QList<QString> tokenList(std::initializer_list<const char *> list) {
    QList<QString> result;
    for (const char *token : list)
        result << QString::fromLatin1(token);
    return result;
}

// Adds short forms for the three things the tests repeat: scripting the next node, sending an
// evaluation and reading the test clock. A scripted reply keeps answering its method until another
// one replaces it, so several tests call a method twice after scripting it once.
class LearningModesTest : public LearningPageFixture {
protected:
    // The balance of 12 is fixed, so a state that shows 12 credits took them from a node reply and
    // not from the evaluation or advance reply before it.
    void nodeReply(std::shared_ptr<protocol::ViewerNodeView> node,
                   DegradeLevel level = DegradeLevel::normal) {
        script("viewerLearning", "getNodeByToken", learningReply(std::move(node), 12, level));
    }
    // One entry point, but the request depends on where the page stands: a section sends
    // markSectionRead, a node's last problem sends recordUnderstand when learning and
    // completeReview in review, and an earlier problem records nothing and moves to the next one.
    void understand(UnderstandType type) { awaitTask(page().recordUnderstand(context, type)); }
    // The clock moves only where a test advances it, so enter times compare exactly and dwell
    // times come out as round numbers.
    learner::Instant now() const { return clock.now(); }
};

// ---- Learning ---------------------------------------------------------------------------------

TEST_F(LearningModesTest, LearningWalksFromASectionToAPeerAndRecordsTheLastProblemWithItsDwell) {
    learnFrom(sectionNode(QStringLiteral("s1")));
    EXPECT_EQ(calls("getProblemByToken"), 0) << "a section has no problem to fetch";
    EXPECT_EQ(current().learningStack(), tokenList({"s1"}));
    EXPECT_EQ(current().nodeEnterTime(), now());

    // The advance reply carries the next node itself, so n2 needs no scripted getNodeByToken
    // reply. Its problems still have to be fetched.
    script("viewerLearning", "markSectionRead",
           advanceReply(NodeAdvanceJumpType::peer,
                        problemNode(QStringLiteral("n2"), tokenList({"p1", "p2"}))));
    // A section has no answer to judge: the value passed here does not reach the request, whose
    // body has no understandType.
    understand(UnderstandType::wrong);
    EXPECT_EQ(
        lastBody("markSectionRead"),
        R"({"nodeToken":"s1","learningSpectrumId":7,"mode":"learn","traversalMode":"dfs","method":"markSectionRead"})");
    EXPECT_EQ(current().currentNode()->nodeToken, QStringLiteral("n2"));
    // A peer takes the place of the node at the top of the stack, so s1 gives way to n2 and the
    // depth stays at one.
    EXPECT_EQ(current().learningStack(), tokenList({"n2"}));
    EXPECT_EQ(current().credits(), 15);
    EXPECT_TRUE(current().currentProblemContent());

    // n2 has two problems and the page stands at index 0, so this evaluation is not the node's
    // last. The count taken here shows that it costs a single request.
    const int before = pageRequests();
    understand(UnderstandType::easy);
    EXPECT_EQ(pageRequests(), before + 1) << "only the next problem's content";
    // Both recording methods are counted over the whole test so far, so the evaluation of p1 has
    // reached neither of them.
    EXPECT_EQ(calls("recordUnderstand") + calls("saveNodeEvaluationDraft"), 0);

    // The clock has not moved since n2 was entered, so these 65 seconds are the whole dwell and
    // must arrive as 65000 ms.
    clock.advance(65s);
    // This reply names its target by token alone, unlike a section advance, so a node request has
    // to follow. Its balance of 21 is there to be overwritten by the 12 of that node reply.
    script("viewerLearning", "recordUnderstand",
           understandReply(UnderstandJumpType::peer, QStringLiteral("n3"), 21));
    nodeReply(problemNode(QStringLiteral("n3"), tokenList({"p9"})));
    understand(UnderstandType::good);
    EXPECT_EQ(
        lastBody("recordUnderstand"),
        R"({"nodeToken":"n2","learningSpectrumId":7,"mode":"learn","traversalMode":"dfs","dwellTimeMs":65000,"understandType":"good","problemIndex":1,"isLastProblem":true,"method":"recordUnderstand"})");
    EXPECT_EQ(
        lastBody("getNodeByToken"),
        R"({"nodeToken":"n3","learningSpectrumId":7,"traversalMode":"dfs","mode":"learn","method":"getNodeByToken"})");
    // The position belongs to the node: entering n3 sets the index from 1 back to 0, empties the
    // completed problems and starts a new enter time.
    const LearningPageState on3 = current();
    EXPECT_EQ(on3.currentNode()->nodeToken, QStringLiteral("n3"));
    EXPECT_EQ(on3.learningStack(), tokenList({"n3"}));
    EXPECT_EQ(on3.currentProblemIndex(), 0);
    EXPECT_TRUE(on3.completedProblemTokens().isEmpty());
    EXPECT_EQ(on3.credits(), 12) << "the node reply's balance comes last";
    EXPECT_EQ(on3.nodeEnterTime(), now());
    EXPECT_FALSE(on3.isLoading());
    EXPECT_TRUE(context->events.isEmpty());
}

TEST_F(LearningModesTest, ADrillDownAndTheReturnToItsSourceRestoreThePositionAnswerAndTiming) {
    learnFrom(problemNode(QStringLiteral("n1"), tokenList({"p1", "p2"})));
    // Kept for two later checks: the snapshot must hold this time, and the return must restore it
    // instead of starting a new one.
    const learner::Instant enteredN1 = now();
    // Moves to p2, so that the position to be restored differs from a fresh one: index 1 with p1
    // completed.
    awaitTask(page().nextProblem());
    script("viewerProblem", "showAnswer", answerReply(1, 9));
    awaitTask(page().showAnswer(context));
    ASSERT_TRUE(current().isShowAnswer());
    // Emptied so that the check for no events at the return covers only what happens from here on.
    context->events.clear();

    // Time spent on n1 before the drill-down. Together with the 5 seconds after the return it
    // makes up the dwell checked at the end.
    clock.advance(10s);
    nodeReply(sectionNode(QStringLiteral("c1")));
    awaitTask(page().drillDown(QStringLiteral("c1"), context));
    EXPECT_EQ(
        lastBody("getNodeByToken"),
        R"({"nodeToken":"c1","learningSpectrumId":7,"traversalMode":"dfs","mode":"learn","method":"getNodeByToken"})");
    const LearningPageState drilled = current();
    // A drill-down pushes: n1 stays below c1, and one snapshot is saved for the one level left
    // behind.
    ASSERT_EQ(drilled.learningStack(), tokenList({"n1", "c1"}));
    EXPECT_EQ(drilled.learningStack(), tokenList({"n1", "c1"}));
    ASSERT_EQ(drilled.snapshotStack().size(), 1);
    // The snapshot holds p1 as completed and the time n1 was first entered, not the time of the
    // drill-down ten seconds later. The answer itself is not in it, which is why the return has to
    // fetch it again.
    EXPECT_EQ(drilled.snapshotStack().first(),
              learner::LearningNodeSessionSnapshot(1, 1, {QStringLiteral("p1")}, true, false, false,
                                                   enteredN1));
    // The child starts clean: neither the shown answer nor index 1 of the source carries over to
    // it.
    EXPECT_FALSE(drilled.isShowAnswer());
    EXPECT_EQ(drilled.currentProblemIndex(), 0);

    // The server names the source under a token of its own; the page keeps the one it had.
    const int answersBefore = calls("showAnswer");
    // The balance of 8 differs from the 9 of the answer reply, so the credits at the end tell
    // which of the two came last.
    script("viewerLearning", "markSectionRead",
           advanceReply(NodeAdvanceJumpType::backToSource,
                        problemNode(QStringLiteral("n1-again"), tokenList({"p1", "p2"})), 8));
    understand(UnderstandType::good);
    const LearningPageState back = current();
    EXPECT_EQ(back.currentNode()->nodeToken, QStringLiteral("n1"));
    EXPECT_EQ(back.learningStack(), tokenList({"n1"}));
    EXPECT_TRUE(back.snapshotStack().isEmpty());
    EXPECT_EQ(back.currentProblemIndex(), 1);
    EXPECT_EQ(back.completedProblemTokens(), QSet<QString>{QStringLiteral("p1")});
    EXPECT_EQ(back.nodeEnterTime(), enteredN1);
    EXPECT_TRUE(back.isShowAnswer()) << "fetched again";
    EXPECT_EQ(calls("showAnswer"), answersBefore + 1);
    // The advance reply brought 8, then the answer fetched again for the restored position brought
    // 9.
    EXPECT_EQ(back.credits(), 9);
    EXPECT_TRUE(context->events.isEmpty()) << "again without a toast or a dialog";

    clock.advance(5s);
    // Without a target token there is no node to fetch, so no node reply is scripted. The body of
    // the request is what counts here.
    script("viewerLearning", "recordUnderstand",
           understandReply(UnderstandJumpType::peer, std::nullopt));
    understand(UnderstandType::good);
    // Ten seconds before the drill-down and five after the return give 15000 ms, measured from the
    // restored enter time. A new enter time at the return would give 5000.
    EXPECT_TRUE(lastBody("recordUnderstand").contains(R"("dwellTimeMs":15000)"))
        << "the time in the drill-down counts for the source";
}

// Follows one drill-down through three outcomes: a peer swaps the top of the stack, a parent drops
// the level together with its snapshot, and a parent without a target leaves the node where it is.
TEST_F(LearningModesTest, JumpsFromADrillDownPopOrKeepTheSnapshots) {
    learnFrom(problemNode(QStringLiteral("n1"), tokenList({"p1"})));
    nodeReply(problemNode(QStringLiteral("c1"), tokenList({"q1"})));
    awaitTask(page().drillDown(QStringLiteral("c1"), context));
    ASSERT_EQ(current().snapshotStack().size(), 1);

    // The peer replaces c1 with c2 and leaves n1 below it, so n1's snapshot must stay for a later
    // return.
    script("viewerLearning", "recordUnderstand",
           understandReply(UnderstandJumpType::peer, QStringLiteral("c2")));
    nodeReply(problemNode(QStringLiteral("c2"), tokenList({"q2"})));
    understand(UnderstandType::easy);
    EXPECT_EQ(current().learningStack(), tokenList({"n1", "c2"}));
    EXPECT_EQ(current().snapshotStack().size(), 1) << "a peer keeps the level";

    script("viewerLearning", "recordUnderstand",
           understandReply(UnderstandJumpType::parent, QStringLiteral("n5")));
    nodeReply(problemNode(QStringLiteral("n5"), tokenList({"p5"})));
    understand(UnderstandType::easy);
    // The parent named by the server replaces n1 as well as c2. The snapshot is thrown away and
    // not restored, because n5 is a new position and not the source that was saved.
    EXPECT_EQ(current().learningStack(), tokenList({"n5"}));
    EXPECT_TRUE(current().snapshotStack().isEmpty()) << "a parent leaves the level";

    // Shows an answer first, so that the next step has something to hide.
    script("viewerProblem", "showAnswer", answerReply(0, 10));
    awaitTask(page().showAnswer(context));
    const LearningPageState shown = current();
    // A parent jump with no token has nowhere to go. The page takes the balance of 44, hides the
    // answer and sends no node request.
    script("viewerLearning", "recordUnderstand",
           understandReply(UnderstandJumpType::parent, std::nullopt, 44));
    const int nodes = calls("getNodeByToken");
    understand(UnderstandType::good);
    EXPECT_EQ(calls("getNodeByToken"), nodes);
    // Compares the whole state: fields not named in copyWith keep their value, while
    // protocol::absent empties the answer flow. Any other change, such as a new enter time or a
    // touched stack, would fail here.
    EXPECT_EQ(current(),
              shown.copyWith(
                  {.credits = 44, .isShowAnswer = false, .currentAnswerFlow = protocol::absent}));
}

TEST_F(LearningModesTest, TheEndOfLearningShowsTheProofToastThenTheDialogThenTheModeSelection) {
    learnFrom(problemNode(QStringLiteral("n1"), tokenList({"p1"})));
    // The last two arguments are the reward and the name that the toast shows, as in "闭环完成：P1"
    // with "获得 0 信用". A reward of 0 still brings the toast.
    script("viewerLearning", "recordUnderstand",
           understandReply(UnderstandJumpType::none, std::nullopt, 30, 0, QStringLiteral("P1")));
    std::optional<LearningPageState> atDialog;
    // The page resets itself once the dialog is done, so the state behind the dialog can only be
    // caught from inside the callback.
    context->onDialog = [&](const learner::LearningDialog &) { atDialog = current(); };
    understand(UnderstandType::good);
    // Events are kept in the order they were asked for, a toast as title|message and a dialog by
    // its title, so this also checks that the toast comes before the dialog.
    EXPECT_EQ(context->events, (QStringList{QStringLiteral("toast 闭环完成：P1|获得 0 信用"),
                                            QStringLiteral("dialog 学习完成")}));
    ASSERT_EQ(context->dialogs.size(), 1);
    EXPECT_EQ(
        context->dialogs.first(),
        (learner::LearningDialog{QStringLiteral("学习完成"),
                                 QStringLiteral("恭喜！您已学习完所有内容。"),
                                 {{QStringLiteral("确定"), learner::LearningButtonStyle::primary}},
                                 false}));
    ASSERT_TRUE(atDialog);
    EXPECT_EQ(atDialog->credits(), 30);
    EXPECT_TRUE(atDialog->currentNode()) << "the node stays behind the dialog";
    // A fresh state for spectrum 7, the id seen in the requests, is the mode selection. Comparing
    // all of it shows that node, stacks and credits are gone.
    EXPECT_EQ(current(), LearningPageState(7));

    // With the view gone: nothing shown, still back to the mode selection.
    learnFrom(problemNode(QStringLiteral("n1"), tokenList({"p1"})));
    context->events.clear();
    // The recordUnderstand reply scripted above still stands, so the same end of learning is
    // reached, this time without a view.
    context->isMounted = false;
    understand(UnderstandType::good);
    EXPECT_TRUE(context->events.isEmpty());
    EXPECT_EQ(current(), LearningPageState(7));

    // A section advance with nothing after it ends the same way.
    context->isMounted = true;
    // The events were empty after the run without a view, and this advance reply names no proof,
    // so the dialog stands alone.
    learnFrom(sectionNode(QStringLiteral("s1")));
    script("viewerLearning", "markSectionRead", advanceReply(NodeAdvanceJumpType::none, nullptr));
    understand(UnderstandType::easy);
    EXPECT_EQ(context->events, QStringList{QStringLiteral("dialog 学习完成")});
    EXPECT_EQ(current(), LearningPageState(7));
}

TEST_F(LearningModesTest, NothingLeftToLearnOffersTheChallenge) {
    // A null body is how the server says that no node is left to learn. It stays in place for both
    // starts below.
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized", {.body = "null"});
    // Answers are button positions in the order of the dialog's list: 0 is "返回" and 1 is "开始挑战".
    context->answers = {0};
    awaitTask(page().startLearning(context));
    ASSERT_EQ(context->dialogs.size(), 1);
    EXPECT_EQ(context->dialogs.first(),
              (learner::LearningDialog{
                  QStringLiteral("学习完成"),
                  QStringLiteral("恭喜！您已学习完所有内容。\n\n"
                                 "建议使用挑战模式进行巩固练习，快速发现知识盲区。"),
                  {{QStringLiteral("返回"), learner::LearningButtonStyle::outline},
                   {QStringLiteral("开始挑战"), learner::LearningButtonStyle::primary}},
                  true}));
    EXPECT_EQ(current(), LearningPageState(7)) << "\"返回\": the mode selection, not loading";
    EXPECT_EQ(calls("getChallengeModeBFS"), 0);

    // The second start gets the same null reply and the same dialog, but button 1 leads on to the
    // challenge request without a further call from the test.
    context->answers = {1};
    script("viewerLearning", "getChallengeModeBFS",
           learningReply(problemNode(QStringLiteral("b1"), tokenList({"p1"}))));
    awaitTask(page().startLearning(context));
    EXPECT_EQ(lastBody("getChallengeModeBFS"),
              R"({"learningSpectrumId":7,"method":"getChallengeModeBFS"})");
    EXPECT_EQ(current().traversalMode(), TraversalMode::bfs);
    EXPECT_EQ(current().currentNode()->nodeToken, QStringLiteral("b1"));
}

// Each part takes the full state before a step, lets the step fail and expects that state back
// with at most an error message added.
TEST_F(LearningModesTest, FailedStepsLeaveTheLearnerWhereTheyWere) {
    learnFrom(problemNode(QStringLiteral("n1"), tokenList({"p1"})));
    script("viewerProblem", "showAnswer", answerReply(0, 10));
    awaitTask(page().showAnswer(context));
    const LearningPageState shown = current();

    // A recorded evaluation whose next node fails: back to before it.
    script("viewerLearning", "recordUnderstand",
           understandReply(UnderstandJumpType::peer, QStringLiteral("n2"), 99));
    fail("viewerLearning", "getNodeByToken");
    understand(UnderstandType::wrong);
    EXPECT_EQ(current(), shown.copyWith({.errorMessage = failedMessage}));
    EXPECT_TRUE(current().isShowAnswer());
    // Both scripted replies still stand, so the repeat runs into the same failure. The clock has
    // not moved, so even the dwell must match.
    understand(UnderstandType::wrong);
    const QList<QByteArray> sent = bodies("recordUnderstand");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0], sent[1]) << "the repeat sends the same evaluation";

    // A refused drill-down at the depth limit: its dialog, no error message.
    learnFrom(problemNode(QStringLiteral("n1"), tokenList({"p1"})), DegradeLevel::depthLimit);
    const LearningPageState s0 = current();
    // This error by name, met at the depth limit, turns into a dialog. The plain failure scripted
    // further down, at the same level, ends as an error message instead.
    refuse("viewerLearning", "getNodeByToken", "RiskControlBlockedError");
    awaitTask(page().drillDown(QStringLiteral("c1"), context));
    EXPECT_EQ(context->events, QStringList{QStringLiteral("dialog 探索受限")});
    EXPECT_EQ(current(), s0);
    fail("viewerLearning", "getNodeByToken");
    awaitTask(page().drillDown(QStringLiteral("c1"), context));
    EXPECT_EQ(current(), s0.copyWith({.errorMessage = failedMessage}));

    // A failed section advance stays on the section.
    learnFrom(sectionNode(QStringLiteral("s1")));
    const LearningPageState onSection = current();
    // A dropped connection gives the network message, while a failure answered by the server gives
    // failedMessage.
    server.replyAlways("viewerLearning", "markSectionRead", {.drop = true});
    awaitTask(page().markSectionReadAndAdvance(context));
    EXPECT_EQ(current(), onSection.copyWith({.errorMessage = networkMessage}));
}

// Runs each jump with and without a target, from a drill-down or from the top level, always in
// review so that the mark for nodes learned before can be followed.
TEST_F(LearningModesTest, SectionAdvancesMoveReturnOrTakeOnlyTheStatus) {
    struct Row {
        const char *name;
        bool drilled;
        NodeAdvanceJumpType jump;
        bool withTarget;
        QList<QString> stack;
        int snapshots;
        QString node;
        bool previouslyLearned;
    };
    // The reply's target is always t. On a return to the source the stack goes from s0, s1 to s0:
    // the page stays under its own token and keeps the learned mark. With no snapshot to return
    // to, the same jump opens t as a new node, without the mark.
    const Row rows[] = {
        {"peer", true, NodeAdvanceJumpType::peer, true, tokenList({"s0", "t"}), 1, "t", false},
        {"parent", true, NodeAdvanceJumpType::parent, true, tokenList({"t"}), 0, "t", false},
        {"back to the source", true, NodeAdvanceJumpType::backToSource, true, tokenList({"s0"}), 0,
         "s0", true},
        {"back with nothing saved", false, NodeAdvanceJumpType::backToSource, true,
         tokenList({"t"}), 0, "t", false},
        {"peer without a target", true, NodeAdvanceJumpType::peer, false, tokenList({"s0", "s1"}),
         1, "s1", true},
        {"back without a target", true, NodeAdvanceJumpType::backToSource, false,
         tokenList({"s0", "s1"}), 1, "s1", true},
    };
    for (const Row &row : rows) {
        // Names the row in a failure message, since the checks are shared by all of them.
        SCOPED_TRACE(row.name);
        // Review marks its nodes as learned before; a drill-down keeps the mark.
        script("viewerReview", "getReviewStack", reviewStack(tokenList({"s0"})));
        nodeReply(sectionNode(QStringLiteral("s0")));
        // Starting the review replaces the whole position, so no row depends on what the one
        // before it left behind.
        awaitTask(page().startReview(context));
        if (row.drilled) {
            nodeReply(sectionNode(QStringLiteral("s1")));
            awaitTask(page().drillDown(QStringLiteral("s1"), context));
            ASSERT_TRUE(current().isNodePreviouslyLearned());
        }
        // Counted after the setup, so that the check below sees the advance alone: one problem
        // fetched when a target came with the reply, none otherwise.
        const int contents = calls("getProblemByToken");
        script("viewerLearning", "markSectionRead",
               advanceReply(row.jump,
                            row.withTarget ? problemNode(QStringLiteral("t"), tokenList({"p1"}))
                                           : nullptr,
                            77, DegradeLevel::limited));
        awaitTask(page().markSectionReadAndAdvance(context));
        EXPECT_TRUE(
            lastBody("markSectionRead").contains(R"("mode":"review","traversalMode":"dfs")"));
        const LearningPageState after = current();
        EXPECT_EQ(after.currentNode()->nodeToken, row.node);
        EXPECT_EQ(after.learningStack(), row.stack);
        EXPECT_EQ(after.snapshotStack().size(), row.snapshots);
        EXPECT_EQ(after.isNodePreviouslyLearned(), row.previouslyLearned);
        // The balance of 77 and the limited level are taken from the reply in every row, even
        // where there is no target and the node stays.
        EXPECT_EQ(after.credits(), 77);
        EXPECT_EQ(after.degradeLevel(), DegradeLevel::limited);
        EXPECT_EQ(after.mode(), LearningMode::review);
        EXPECT_EQ(calls("getProblemByToken"), contents + (row.withTarget ? 1 : 0));
        EXPECT_FALSE(after.isLoading());
        EXPECT_FALSE(after.errorMessage());
    }
    // The context is shared by all rows, so this covers each of them: no jump in the table shows a
    // toast or a dialog.
    EXPECT_TRUE(context->events.isEmpty());
}

// ---- Review -----------------------------------------------------------------------------------

TEST_F(LearningModesTest, ReviewReplacesTheLearningPositionWithTheFirstDueNode) {
    learnFrom(problemNode(QStringLiteral("n1"), tokenList({"p1"})));
    nodeReply(problemNode(QStringLiteral("c1"), tokenList({"q1"})));
    awaitTask(page().drillDown(QStringLiteral("c1"), context));

    // An empty stack means nothing is due. The page shows a toast and must leave the drilled-down
    // position exactly as it was.
    script("viewerReview", "getReviewStack", reviewStack({}));
    const LearningPageState drilled = current();
    awaitTask(page().startReview(context));
    EXPECT_EQ(lastBody("getReviewStack"), R"({"learningSpectrumId":7,"method":"getReviewStack"})");
    EXPECT_EQ(context->events,
              QStringList{QStringLiteral("toast 无待复习内容|暂时没有需要复习的内容")});
    EXPECT_EQ(current(), drilled);

    // With a due node, review replaces the drilled-down learning position, stacks and all.
    context->events.clear();
    // Two nodes are due but only r1 is opened. The learning stack then holds r1 alone: it is the
    // path of drill-downs, not the queue of due nodes.
    script("viewerReview", "getReviewStack", reviewStack(tokenList({"r1", "r2"})));
    nodeReply(problemNode(QStringLiteral("r1"), tokenList({"p1", "p2"})));
    awaitTask(page().startReview(context));
    EXPECT_EQ(
        lastBody("getNodeByToken"),
        R"({"nodeToken":"r1","learningSpectrumId":7,"traversalMode":"dfs","mode":"review","method":"getNodeByToken"})");
    const LearningPageState review = current();
    EXPECT_EQ(review.currentNode()->nodeToken, QStringLiteral("r1"));
    EXPECT_EQ(review.mode(), LearningMode::review);
    EXPECT_EQ(review.traversalMode(), TraversalMode::dfs);
    EXPECT_EQ(review.learningStack(), tokenList({"r1"}));
    EXPECT_TRUE(review.snapshotStack().isEmpty());
    EXPECT_TRUE(review.isNodePreviouslyLearned());
    EXPECT_TRUE(review.currentProblemContent());
    EXPECT_TRUE(context->events.isEmpty());

    // From challenge too, the first due node opens depth first in review.
    script("viewerLearning", "getChallengeModeBFS",
           learningReply(problemNode(QStringLiteral("b1"), tokenList({"p1"}))));
    awaitTask(page().startChallengeMode(context));
    ASSERT_EQ(current().traversalMode(), TraversalMode::bfs);
    // Uses the review stack and the r1 reply scripted earlier, which still stand.
    awaitTask(page().startReview(context));
    EXPECT_EQ(
        lastBody("getNodeByToken"),
        R"({"nodeToken":"r1","learningSpectrumId":7,"traversalMode":"dfs","mode":"review","method":"getNodeByToken"})");
    EXPECT_EQ(current().traversalMode(), TraversalMode::dfs);
    EXPECT_EQ(current().mode(), LearningMode::review);
}

// A wrong answer can bring the answer flow along in the completion reply. The page then shows it
// and keeps the jump for later, so the learner can read the answer before moving on.
TEST_F(LearningModesTest, AGrantedFlowWaitsForContinueAndTheLastItemEndsTheReview) {
    script("viewerReview", "getReviewStack", reviewStack(tokenList({"r1"})));
    nodeReply(problemNode(QStringLiteral("r1"), tokenList({"p1", "p2"})));
    awaitTask(page().startReview(context));
    // Moves to index 1, the last of the two problems, since an evaluation completes the review
    // only there.
    awaitTask(page().nextProblem());

    const auto granted = answerFlow(QStringLiteral("p2"));
    // The jump names no next item, which means the end of the review, but the granted flow has to
    // be shown first.
    script("viewerReview", "completeReview",
           reviewReply(ReviewJumpType::nextInStack, {}, std::nullopt, granted));
    const int before = pageRequests();
    understand(UnderstandType::wrong);
    EXPECT_EQ(
        lastBody("completeReview"),
        R"({"nodeToken":"r1","learningSpectrumId":7,"understandType":"wrong","problemIndex":1,"isLastProblem":true,"method":"completeReview"})");
    // The flow came with the completion reply, so showing it needs no showAnswer request.
    EXPECT_EQ(pageRequests(), before + 1) << "nothing more until the learner continues";
    EXPECT_TRUE(current().isShowAnswer());
    ASSERT_TRUE(current().reviewWrongGrantFlow());
    // The granted flow is also the current answer, so the page shows it the way it shows any other
    // answer.
    EXPECT_EQ(current().reviewWrongGrantFlow(), current().currentAnswerFlow());
    EXPECT_EQ(current().reviewWrongGrantFlow()->id, granted->id);
    ASSERT_TRUE(current().pendingReviewJump());
    EXPECT_FALSE(current().isLoading());

    // Carries out the kept jump. As it has no next item, this leads to the final dialog and the
    // mode selection without another node.
    awaitTask(page().continueAfterReviewWrongGrant(context));
    ASSERT_EQ(context->dialogs.size(), 1);
    EXPECT_EQ(context->dialogs.first().title, QStringLiteral("学习完成"));
    EXPECT_EQ(context->dialogs.first().message, QStringLiteral("恭喜！您已完成所有复习内容。"));
    EXPECT_EQ(current(), LearningPageState(7));
}

TEST_F(LearningModesTest, ReviewJumpsMoveOnLeaveADrillDownOrStay) {
    script("viewerReview", "getReviewStack", reviewStack(tokenList({"r1"})));
    nodeReply(problemNode(QStringLiteral("r1"), tokenList({"p1"})));
    awaitTask(page().startReview(context));
    nodeReply(problemNode(QStringLiteral("c1"), tokenList({"q1"})));
    awaitTask(page().drillDown(QStringLiteral("c1"), context));
    EXPECT_TRUE(lastBody("getNodeByToken").contains(R"("traversalMode":"dfs","mode":"review")"));
    ASSERT_EQ(current().learningStack(), tokenList({"r1", "c1"}));

    // A parent named by token replaces both r1 and c1, and r1's snapshot is dropped, not restored.
    script("viewerReview", "completeReview",
           reviewReply(ReviewJumpType::backToParent, {}, QStringLiteral("r1-up")));
    nodeReply(problemNode(QStringLiteral("r1-up"), tokenList({"p1"})));
    understand(UnderstandType::good);
    EXPECT_EQ(current().learningStack(), tokenList({"r1-up"}));
    EXPECT_TRUE(current().snapshotStack().isEmpty());
    EXPECT_TRUE(current().isNodePreviouslyLearned());

    script("viewerProblem", "showAnswer", answerReply(0, 10));
    awaitTask(page().showAnswer(context));
    const LearningPageState shown = current();
    // Without a token the page stays on r1-up and hides the answer. Nothing else in the state may
    // change, the credits included.
    script("viewerReview", "completeReview", reviewReply(ReviewJumpType::backToParent));
    understand(UnderstandType::good);
    EXPECT_EQ(current(),
              shown.copyWith({.isShowAnswer = false, .currentAnswerFlow = protocol::absent}));

    // The next item replaces the node on the stack, so r2 stands alone and r1-up is not kept below
    // it.
    script("viewerReview", "completeReview",
           reviewReply(ReviewJumpType::nextInStack, reviewItem(QStringLiteral("r2"))));
    nodeReply(problemNode(QStringLiteral("r2"), tokenList({"p1"})));
    understand(UnderstandType::easy);
    EXPECT_EQ(current().learningStack(), tokenList({"r2"}));
    EXPECT_EQ(current().mode(), LearningMode::review);
    EXPECT_TRUE(context->events.isEmpty());
}

TEST_F(LearningModesTest, FailedReviewStepsAndAViewGoneDuringTheCompletion) {
    script("viewerReview", "getReviewStack", reviewStack(tokenList({"r1"})));
    nodeReply(problemNode(QStringLiteral("r1"), tokenList({"p1"})));
    awaitTask(page().startReview(context));
    const LearningPageState onLast = current();

    // When the completion itself fails, the node and its problem stay, so the learner can evaluate
    // again.
    fail("viewerReview", "completeReview");
    understand(UnderstandType::good);
    EXPECT_EQ(current(), onLast.copyWith({.errorMessage = failedMessage}));

    // A granted flow whose continue fails: the flow stays as the answer, the jump is dropped.
    script("viewerReview", "completeReview",
           reviewReply(ReviewJumpType::nextInStack, reviewItem(QStringLiteral("r2")), std::nullopt,
                       answerFlow(QStringLiteral("p1"))));
    understand(UnderstandType::wrong);
    // Kept because the page empties this field on continue. The copy is needed to show that the
    // same flow is still the current answer.
    const auto granted = current().reviewWrongGrantFlow();
    ASSERT_TRUE(granted);
    // The jump to r2 needs a node request, and this makes it fail after the learner has chosen to
    // continue.
    fail("viewerLearning", "getNodeByToken");
    awaitTask(page().continueAfterReviewWrongGrant(context));
    EXPECT_FALSE(current().pendingReviewJump());
    EXPECT_FALSE(current().reviewWrongGrantFlow());
    EXPECT_EQ(current().currentAnswerFlow(), granted);
    EXPECT_EQ(current().errorMessage(), failedMessage);
    EXPECT_FALSE(current().isLoading());

    // The view goes while the completion is under way: the move still happens.
    script("viewerReview", "completeReview",
           reviewReply(ReviewJumpType::nextInStack, reviewItem(QStringLiteral("r2"))), true);
    nodeReply(problemNode(QStringLiteral("r2"), tokenList({"p1"})));
    // Launched and not awaited, since waiting here would block on the held reply. The flag behind
    // done tells when the task has finished.
    const auto done = launch(page().recordUnderstand(context, UnderstandType::good));
    // Waits until the request has reached the server. Unmounting earlier could mean that the view
    // was gone before the completion began, which is another case.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    context->isMounted = false;
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(current().currentNode()->nodeToken, QStringLiteral("r2"));
    EXPECT_FALSE(current().isLoading());

    // And the end of the review without a view: no dialog, still the mode selection.
    script("viewerReview", "completeReview", reviewReply(ReviewJumpType::nextInStack));
    understand(UnderstandType::good);
    EXPECT_TRUE(context->dialogs.isEmpty());
    EXPECT_EQ(current(), LearningPageState(7));
}

// ---- Challenge --------------------------------------------------------------------------------

TEST_F(LearningModesTest, ACompleteChallengeOffersTheResetWhichStartsANewPass) {
    // In challenge mode a null body means that no problem is left, and the page then offers the
    // reset.
    server.replyAlways("viewerLearning", "getChallengeModeBFS", {.body = "null"});
    context->answers = {0};
    awaitTask(page().startChallengeMode(context));
    ASSERT_EQ(context->dialogs.size(), 1);
    EXPECT_EQ(
        context->dialogs.first(),
        (learner::LearningDialog{QStringLiteral("挑战完成"),
                                 QStringLiteral("您已在挑战模式（广度优先）下完成了所有难题，"
                                                "是否重置挑战模式学习进度开始新一轮的查漏补缺？"),
                                 {{QStringLiteral("取消"), learner::LearningButtonStyle::outline},
                                  {QStringLiteral("重置"), learner::LearningButtonStyle::primary}},
                                 true}));
    EXPECT_EQ(current(), LearningPageState(7)) << "\"取消\"";

    // The order matters: null comes first and opens the dialog again, and b1 answers the request
    // that follows the reset. With b1 first, the pass would start without a reset.
    server.replyAlways("viewerLearning", "getChallengeModeBFS", {.body = "null"});
    server.reply("viewerLearning", "getChallengeModeBFS",
                 {.body = recordJson(learningReply(sectionNode(QStringLiteral("b1"))))});
    server.replyAlways("viewerLearning", "resetChallengeModeProgress", {.body = "3"});
    context->answers = {1};
    context->events.clear();
    awaitTask(page().startChallengeMode(context));
    EXPECT_EQ(lastBody("resetChallengeModeProgress"),
              R"({"learningSpectrumId":7,"method":"resetChallengeModeProgress"})");
    EXPECT_EQ(context->events, (QStringList{QStringLiteral("dialog 挑战完成"),
                                            QStringLiteral("toast 重置成功|挑战模式进度已重置")}));
    // One request from the cancelled start, then two from the second: the one that found nothing
    // and the one after the reset.
    EXPECT_EQ(calls("getChallengeModeBFS"), 3);
    EXPECT_EQ(current().currentNode()->nodeToken, QStringLiteral("b1"));

    // Every node request of the pass goes breadth first in learning mode.
    script("viewerLearning", "markSectionRead",
           advanceReply(NodeAdvanceJumpType::peer,
                        problemNode(QStringLiteral("b2"), tokenList({"p1"}))));
    // b1 is a section, so this evaluation goes out as markSectionRead and brings the peer b2.
    understand(UnderstandType::easy);
    EXPECT_TRUE(lastBody("markSectionRead").contains(R"("mode":"learn","traversalMode":"bfs")"));
    nodeReply(problemNode(QStringLiteral("c1"), tokenList({"q1"})));
    awaitTask(page().drillDown(QStringLiteral("c1"), context));
    EXPECT_TRUE(lastBody("getNodeByToken").contains(R"("traversalMode":"bfs","mode":"learn")"));
    // Leaves the drill-down for b3, so the traversal is checked on the evaluation and on the node
    // request that follows it.
    script("viewerLearning", "recordUnderstand",
           understandReply(UnderstandJumpType::parent, QStringLiteral("b3")));
    nodeReply(problemNode(QStringLiteral("b3"), tokenList({"p1"})));
    understand(UnderstandType::good);
    EXPECT_TRUE(lastBody("recordUnderstand").contains(R"("mode":"learn","traversalMode":"bfs")"));
    EXPECT_TRUE(lastBody("getNodeByToken").contains(R"("traversalMode":"bfs","mode":"learn")"));
    EXPECT_EQ(current().traversalMode(), TraversalMode::bfs);
}

TEST_F(LearningModesTest, AFailedResetSaysWhyAndStays) {
    server.replyAlways("viewerLearning", "getChallengeModeBFS", {.body = "null"});
    server.replyAlways("viewerLearning", "resetChallengeModeProgress", {.drop = true});
    // Button 1 is "重置", so the reset is sent and meets the dropped connection.
    context->answers = {1};
    awaitTask(page().startChallengeMode(context));
    // The reason appears twice: as the second half of the toast and as the error message in the
    // state.
    EXPECT_EQ(context->events, (QStringList{QStringLiteral("dialog 挑战完成"),
                                            QStringLiteral("toast 重置失败|") + networkMessage}));
    EXPECT_EQ(current(), LearningPageState(7).copyWith({.errorMessage = networkMessage}));
    EXPECT_EQ(calls("getChallengeModeBFS"), 1) << "no new pass";

    // A view gone before the reset's reply: loading off, no toast, no new pass.
    server.replyAlways("viewerLearning", "resetChallengeModeProgress", {.body = "0", .held = true});
    context->events.clear();
    context->answers = {1};
    // Taken before the launch, so the one extra request allowed below is the check that opens the
    // dialog. A second one would mean that a new pass had started.
    const int challenges = calls("getChallengeModeBFS");
    const auto done = launch(page().startChallengeMode(context));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // The dialog has been answered by now and the reset is waiting for its reply, so the view goes
    // away between the two.
    context->isMounted = false;
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(context->events, QStringList{QStringLiteral("dialog 挑战完成")});
    EXPECT_EQ(calls("getChallengeModeBFS"), challenges + 1);
    // A fresh state also means that the error message left by the failed reset above is gone.
    EXPECT_EQ(current(), LearningPageState(7));
}

}  // namespace
