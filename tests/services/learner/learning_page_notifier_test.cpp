// The learning page's notifier: its build from the route and the learner's list, the dispatcher
// of a self-evaluation, the shared failure handling, and the problems of a node with their
// answers, stale replies dropped by the request counters.

#include "learning_page_fixture.h"
#include "services/learner/viewer_client_state.h"

namespace {

using namespace learning_page_test;

// ---- Build ------------------------------------------------------------------------------------

TEST_F(LearningPageFixture, BuildFindsTheRoutesCopyAndRebuildsWhenTheRouteOrTheListChanges) {
    // SetUp sets the route to 7, so a page that has only been built is a default state carrying
    // that id. pageRequests() leaves getAccesses out, which is why loading the learner's list
    // still counts as 0.
    EXPECT_EQ(current(), LearningPageState(7));
    EXPECT_EQ(pageRequests(), 0) << "the build calls nothing of its own";

    // A started mode is dropped by a rebuild.
    learnFrom(sectionNode(QStringLiteral("s1")));
    ASSERT_TRUE(current().currentNode());
    root->invalidate(learner::viewerClientProvider);
    // The second getAccesses can be counted before its reply has rebuilt the page, so the wait
    // also asks for data without a node. The count alone could end the wait while s1 is still on
    // the page.
    ASSERT_TRUE(waitUntil([&] {
        return calls("getAccesses") == 2 && value().hasData() && !value().value()->currentNode();
    }));
    EXPECT_EQ(current(), LearningPageState(7));

    // In the wait below, hasData() comes first because current() runs a wait of its own and adds a
    // test failure when there is no value yet.
    root->notifier(app::routeLearningAccessIdProvider).set(5);
    ASSERT_TRUE(
        waitUntil([&] { return value().hasData() && current().learningSpectrumId() == 5; }));

    struct Row {
        const char *name;
        std::optional<std::int64_t> accessId;
        QString error;
    };
    // The served list holds 5 and 7 only, so 9 gets past the check for a missing id and fails at
    // the lookup. The two cases are told apart by their text.
    const Row rows[] = {
        {"no access id", std::nullopt,
         QStringLiteral("routeLearningAccessIdProvider is null - route parameter not set")},
        {"no copy of that id", 9, QStringLiteral("LearningSpectrum not found for accessId: 9")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        root->notifier(app::routeLearningAccessIdProvider).set(row.accessId);
        ASSERT_TRUE(waitUntil([&] { return value().hasError(); }));
        EXPECT_TRUE(app::errorText(value().error()).contains(row.error))
            << app::errorText(value().error()).toStdString();
        // Going back to 7 and waiting for data clears this row's error. Without it the next row's
        // wait for an error could be met by the old one.
        root->notifier(app::routeLearningAccessIdProvider).set(7);
        ASSERT_TRUE(waitUntil([&] { return value().hasData(); }));
    }

    // Left, the page goes with its state and counters, and lets the list go too.
    learnFrom(problemNode(QStringLiteral("n1"), {QStringLiteral("p1")}));
    // The single content fetch made by learnFrom brings the counter to 1, so the 0 expected after
    // the page is opened again proves a fresh notifier.
    ASSERT_EQ(page().problemContentRequestId(), 1);
    // value() subscribes only while the watching flag is false, so the flag has to be reset
    // together with the subscription. Left true, the later current() would read the page with no
    // watcher keeping it alive. Draining the events lets the container drop providers that nobody
    // listens to.
    watch.close();
    watching = false;
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(learner::learningPageProvider));
    EXPECT_FALSE(root->holds(learner::viewerClientProvider));
    // This call subscribes again and builds the page from nothing: the node n1 is gone and the
    // counter starts over.
    EXPECT_EQ(current(), LearningPageState(7));
    EXPECT_EQ(page().problemContentRequestId(), 0);

    // A list that fails to load fails the page too.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    // The watcher opened by current() above is still in place, so the failed refetch reaches the
    // page as an error.
    root->invalidate(learner::viewerClientProvider);
    ASSERT_TRUE(waitUntil([&] { return value().hasError(); }));
}

// ---- The dispatcher ---------------------------------------------------------------------------

// Records which operation the dispatcher chose, and makes no call.
class RoutingNotifier : public learner::LearningPageNotifier {
public:
    // Puts a ready-made state on the page, so a test can reach any position without scripting
    // server replies for it.
    void show(LearningPageState state) { publish(std::move(state)); }

    // Every override notes its name and finishes, so recordUnderstand has no request to wait for.
    // This one and markSectionReadAndAdvance take no evaluation type, so their notes carry none.
    QCoro::Task<> nextProblem() override {
        routed << QStringLiteral("nextProblem");
        co_return;
    }
    QCoro::Task<> markSectionReadAndAdvance(learner::LearningViewContextPtr) override {
        routed << QStringLiteral("markSectionReadAndAdvance");
        co_return;
    }
    // The type is part of the note, so choosing the right operation but handing it another type
    // fails the comparison too.
    QCoro::Task<> saveDraftAndShowAnswer(learner::LearningViewContextPtr,
                                         UnderstandType type) override {
        routed << QStringLiteral("saveDraftAndShowAnswer ") + nameOf(type);
        co_return;
    }
    QCoro::Task<> handleLearningUnderstand(learner::LearningViewContextPtr,
                                           UnderstandType type) override {
        routed << QStringLiteral("handleLearningUnderstand ") + nameOf(type);
        co_return;
    }
    QCoro::Task<> handleReviewUnderstand(learner::LearningViewContextPtr,
                                         UnderstandType type) override {
        routed << QStringLiteral("handleReviewUnderstand ") + nameOf(type);
        co_return;
    }

    static QString nameOf(UnderstandType type) {
        // Only the pointer is passed, so fromLatin1 reads up to a zero byte and the enum's name
        // has to end in one.
        return QString::fromLatin1(protocol::enumName(type).data());
    }

    QStringList routed;
};

// Runs the dispatcher by itself: the page provider makes a RoutingNotifier, while the client and
// the clock stay those of the fixture.
class LearningDispatcherTest : public LearningPageFixture {
protected:
    LearningDispatcherTest() {
        // The fixture's member initializer has already made a root without the override. It is
        // replaced in the constructor because gtest calls SetUp afterwards, and SetUp listens to
        // the route and sets it on the root in place by then.
        root = state::Container::root({app::clientProvider.overrideWithValue(client),
                                       app::clockProvider.overrideWithValue(&clock),
                                       learner::learningPageProvider.overrideWith([this] {
                                           auto made = std::make_shared<RoutingNotifier>();
                                           // The returned shared pointer goes to the container;
                                           // routing only looks at the same object and is valid no
                                           // longer than the container keeps it.
                                           routing = made.get();
                                           return made;
                                       })});
    }
    // Null until the factory above has run.
    RoutingNotifier *routing = nullptr;
};

TEST_F(LearningDispatcherTest, AnEvaluationGoesByNodeKindProblemAndMode) {
    const auto twoProblems =
        problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")});
    const LearningPageState start(7);
    struct Row {
        const char *name;
        LearningPageState state;
        UnderstandType type;
        QStringList routed;
    };
    // The rows fix the order of the choices. A section ignores the evaluation. Before the last
    // problem, easy moves straight on, while good and wrong save a draft first. On the last
    // problem only the mode decides, so the bfs row goes the same way as plain learning. A node
    // without problems has no next problem at index 0 and is therefore treated like the last one.
    const Row rows[] = {
        {"no node", start, UnderstandType::good, {}},
        {"a section, easy",
         start.copyWith({.currentNode = sectionNode(QStringLiteral("s1"))}),
         UnderstandType::easy,
         {QStringLiteral("markSectionReadAndAdvance")}},
        {"a section, wrong",
         start.copyWith({.currentNode = sectionNode(QStringLiteral("s1"))}),
         UnderstandType::wrong,
         {QStringLiteral("markSectionReadAndAdvance")}},
        {"before the last, easy",
         start.copyWith({.currentNode = twoProblems}),
         UnderstandType::easy,
         {QStringLiteral("nextProblem")}},
        {"before the last, good",
         start.copyWith({.currentNode = twoProblems}),
         UnderstandType::good,
         {QStringLiteral("saveDraftAndShowAnswer good")}},
        {"before the last, wrong",
         start.copyWith({.currentNode = twoProblems}),
         UnderstandType::wrong,
         {QStringLiteral("saveDraftAndShowAnswer wrong")}},
        {"the last, learning",
         start.copyWith({.currentNode = twoProblems, .currentProblemIndex = 1}),
         UnderstandType::easy,
         {QStringLiteral("handleLearningUnderstand easy")}},
        {"the last, challenge",
         start.copyWith({.currentNode = twoProblems,
                         .currentProblemIndex = 1,
                         .traversalMode = TraversalMode::bfs}),
         UnderstandType::wrong,
         {QStringLiteral("handleLearningUnderstand wrong")}},
        {"the last, review",
         start.copyWith(
             {.currentNode = twoProblems, .currentProblemIndex = 1, .mode = LearningMode::review}),
         UnderstandType::good,
         {QStringLiteral("handleReviewUnderstand good")}},
        {"a node without problems",
         start.copyWith({.currentNode = problemNode(QStringLiteral("n0"), {})}),
         UnderstandType::easy,
         {QStringLiteral("handleLearningUnderstand easy")}},
    };
    // Reading the page makes the container run the factory that sets routing; the loop
    // dereferences it, hence the assertion.
    page();
    ASSERT_TRUE(routing);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Both the notes and the published state outlast a row, so each row clears the first and
        // replaces the second before it dispatches.
        routing->routed.clear();
        routing->show(row.state);
        awaitTask(routing->recordUnderstand(context, row.type));
        EXPECT_EQ(routing->routed, row.routed);
    }
    EXPECT_EQ(pageRequests(), 0);
    EXPECT_TRUE(context->events.isEmpty());
}

// ---- The request pattern ----------------------------------------------------------------------

TEST_F(LearningPageFixture, AFailedRequestFallsBackWithTheUserMessageAndOneTaggedLogLine) {
    learnFrom(problemNode(QStringLiteral("n1"), {QStringLiteral("p1")}));
    // Taken after the start has finished, so the equality below shows that a failure changes the
    // message and nothing else: node, index, credits and draft flag stay.
    const LearningPageState s0 = current();
    fail("viewerLearning", "recordUnderstand");
    // Opened after learnFrom, so the first captured line belongs to the evaluation and not to the
    // start.
    app_test::LogCapture log;
    // n1 has one problem, which is also its last, so the evaluation goes to
    // handleLearningUnderstand and not to a draft. That is the operation named in the log tag.
    awaitTask(page().recordUnderstand(context, UnderstandType::good));
    EXPECT_EQ(current(), s0.copyWith({.isLoading = false, .errorMessage = failedMessage}));
    ASSERT_FALSE(log.lines().isEmpty());
    EXPECT_TRUE(log.lines().first().startsWith(
        QStringLiteral("[LearningModeMixin.handleLearningUnderstand] [AppError][api]")))
        << log.lines().first().toStdString();
    EXPECT_EQ(log.lines().filter(QStringLiteral("[AppError]")).size(), 1);
    EXPECT_TRUE(context->events.isEmpty()) << "silent: nothing shown";

    // While a start loads, the previous error stays on screen.
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized",
                       {.body = "null", .held = true});
    // A QCoro task runs as soon as it is called, up to its first real wait. The loading state can
    // therefore be checked right after launch, before the reply is let go.
    const auto done = launch(page().startLearning(context));
    EXPECT_TRUE(current().isLoading());
    EXPECT_EQ(current().errorMessage(), failedMessage);
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
}

// ---- Problems ---------------------------------------------------------------------------------

TEST_F(LearningPageFixture, OnlyTheLatestContentRequestOfAProblemApplies) {
    learnFrom(problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")}));
    // The body is compared as bytes, so the order of the keys matters as well as their values.
    EXPECT_EQ(lastBody("getProblemByToken"),
              R"({"problemToken":"p1","learningSpectrumId":7,"method":"getProblemByToken"})");
    auto earlier = problemContent(QStringLiteral("p1"));
    earlier->contentDelta = QStringLiteral("first");
    auto later = problemContent(QStringLiteral("p1"));
    later->contentDelta = QStringLiteral("second");
    server.replyAlways("viewerProblem", "getProblemByToken",
                       {.body = recordJson(earlier), .held = true});
    server.reply("viewerProblem", "getProblemByToken", {.body = recordJson(later), .held = true});
    // Both loads get this same state and so ask for the same token p1. The token cannot tell their
    // replies apart; only the request counter can.
    const LearningPageState shown = current();
    const auto one = launch(page().loadCurrentProblemContent(shown));
    // page() waits for the provider's build, not for the isLoading flag inside the state, so it
    // returns at once although the first load is still open.
    const auto two = launch(page().loadCurrentProblemContent(shown));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 2; }));
    EXPECT_TRUE(current().isLoading());
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return *one && *two; }));
    ASSERT_TRUE(current().currentProblemContent());
    EXPECT_EQ(current().currentProblemContent()->contentDelta, QStringLiteral("second"));
    EXPECT_FALSE(current().isLoading());
}

TEST_F(LearningPageFixture, AStaleContentFailureIsDroppedAndANodeWithoutProblemsFetchesNothing) {
    // The failure is held back so that it arrives only after the page has moved on to p2.
    server.replyAlways("viewerProblem", "getProblemByToken",
                       {.status = 500, .body = "{}", .held = true});
    script("viewerLearning", "getLearningSpectrumTokenized",
           learningReply(
               problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")})));
    const auto started = launch(page().startLearning(context));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    // Moving on does not wait for the fetch; the next problem's never answers.
    server.replyAlways("viewerProblem", "getProblemByToken", {.silent = true});
    // The result is not kept, because this task waits on a fetch that never answers. The move
    // itself happens before that wait, so p2 is current when launch returns.
    launch(page().nextProblem());
    EXPECT_EQ(current().currentProblemToken(), QStringLiteral("p2"));
    EXPECT_EQ(current().completedProblemTokens(), QSet<QString>{QStringLiteral("p1")});
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return *started; }));
    EXPECT_FALSE(current().errorMessage()) << "the failure of p1 belongs to no problem on screen";
    EXPECT_FALSE(current().currentProblemContent());
    EXPECT_TRUE(current().isLoading()) << "p2 is still being fetched";

    // A node without problems: nothing fetched, the loading flag left as it was.
    const int before = calls("getProblemByToken");
    // The call below looks at the state it is given, not at the one on the page, which is still on
    // p2. It ends without a request, and clearing the flag would hide that p2 is still loading.
    const LearningPageState bare = current().copyWith(
        {.currentNode = problemNode(QStringLiteral("n0"), {}), .currentProblemIndex = 0});
    awaitTask(page().loadCurrentProblemContent(bare));
    EXPECT_EQ(calls("getProblemByToken"), before);
    EXPECT_TRUE(current().isLoading());
}

TEST_F(LearningPageFixture, AnAnswerThatArrivesAfterMovingOnIsDropped) {
    learnFrom(problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")}));
    // The reply would charge 3 and leave a balance of 1. The start gave 10 credits, so the 10
    // expected below shows that the whole reply was dropped, and with it the toast for the cost.
    script("viewerProblem", "showAnswer", answerReply(3, 1), true);
    const auto answering = launch(page().showAnswer(context));
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    awaitTask(page().nextProblem());
    server.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return *answering; }));
    EXPECT_FALSE(current().isShowAnswer());
    EXPECT_FALSE(current().currentAnswerFlow());
    EXPECT_EQ(current().credits(), 10) << "the late reply's balance is not taken either";
    EXPECT_TRUE(context->events.isEmpty());

    // On the last problem there is no next one.
    const LearningPageState last = current();
    const int before = pageRequests();
    awaitTask(page().nextProblem());
    EXPECT_EQ(current(), last);
    EXPECT_EQ(pageRequests(), before);
}

TEST_F(LearningPageFixture, AnEvaluationDraftRevealsTheAnswerOnlyWhenAccepted) {
    learnFrom(problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")}));
    // With the draft not accepted, the flow stops there: no draft flag, no answer and no
    // showAnswer request.
    script("viewerLearning", "saveNodeEvaluationDraft", draftReply(false));
    awaitTask(page().recordUnderstand(context, UnderstandType::wrong));
    EXPECT_EQ(
        lastBody("saveNodeEvaluationDraft"),
        R"({"nodeToken":"n1","learningSpectrumId":7,"understandType":"wrong","problemIndex":0,"isLastProblem":false,"method":"saveNodeEvaluationDraft"})");
    EXPECT_FALSE(current().hasPendingCurrentProblemDraft());
    EXPECT_FALSE(current().isShowAnswer());
    EXPECT_EQ(calls("showAnswer"), 0);

    struct Row {
        const char *name;
        std::shared_ptr<protocol::ShowAnswerResponse> answer;
        QStringList events;
    };
    // The first number is the cost and the second the balance left. Only a cost above 0 brings a
    // toast, so 1 gives one and 0 gives none.
    const Row rows[] = {
        {"free", answerReply(0, 10), {}},
        {"one credit", answerReply(1, 9), {QStringLiteral("toast 查看详细解析|消耗 1 信用")}},
        {"no flow", answerReply(0, 10, nullptr), {}},
    };
    script("viewerLearning", "saveNodeEvaluationDraft", draftReply(true));
    // The rows run one after another on the same problem, so the last one also shows that a reply
    // without a flow clears the flow of the row before.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        context->events.clear();
        script("viewerProblem", "showAnswer", row.answer);
        awaitTask(page().recordUnderstand(context, UnderstandType::good));
        EXPECT_EQ(lastBody("showAnswer"),
                  R"({"problemToken":"p1","learningSpectrumId":7,"method":"showAnswer"})");
        EXPECT_TRUE(current().hasPendingCurrentProblemDraft());
        EXPECT_TRUE(current().isShowAnswer());
        // Asserted rather than expected, because the lines below dereference both flows. They
        // compare ids since the page holds a record parsed from the reply, not the scripted
        // object.
        ASSERT_EQ(bool(current().currentAnswerFlow()), bool(row.answer->answerFlow));
        if (row.answer->answerFlow) {
            EXPECT_EQ(current().currentAnswerFlow()->id, row.answer->answerFlow->id);
        }
        EXPECT_EQ(current().credits(), row.answer->remainingCredits);
        EXPECT_FALSE(current().isLoading());
        EXPECT_EQ(context->events, row.events);
    }
    // One refused draft and three accepted ones make 4, and only the accepted ones went on to
    // showAnswer.
    EXPECT_EQ(calls("saveNodeEvaluationDraft"), 4);
    EXPECT_EQ(calls("showAnswer"), 3);
}

TEST_F(LearningPageFixture, ARefusedAnswerIsExplainedByItsDialogAndAFailedOneByTheMessage) {
    // The depthLimit level is set on purpose: the dialog must still speak of credits, so the error
    // is weighed before the level.
    learnFrom(problemNode(QStringLiteral("n1"), {QStringLiteral("p1")}), DegradeLevel::depthLimit);
    refuse("viewerProblem", "showAnswer", "InsufficientCreditsError");
    // The answer is the index of the button pressed; 1 is the second one, the primary button.
    context->answers = {1};
    awaitTask(page().showAnswer(context));
    ASSERT_EQ(context->dialogs.size(), 1);
    // This refers into the context's list, so it is read only before the next showAnswer, which
    // might append to that list and move its elements.
    const learner::LearningDialog &dialog = context->dialogs.first();
    EXPECT_EQ(dialog.title, QStringLiteral("积分不足"));
    EXPECT_EQ(
        dialog.message,
        QStringLiteral("您的学习积分已不足以执行此操作。前往复习模式完成到期任务可恢复积分。"));
    EXPECT_EQ(dialog.buttons,
              (QList<learner::LearningDialogButton>{
                  {QStringLiteral("我知道了"), learner::LearningButtonStyle::outline},
                  {QStringLiteral("去复习"), learner::LearningButtonStyle::primary}}));
    EXPECT_FALSE(current().errorMessage());
    EXPECT_FALSE(current().isShowAnswer());
    EXPECT_FALSE(current().isLoading());
    EXPECT_EQ(calls("getReviewStack"), 0) << "\"去复习\" in the dialog only closes it";

    // A dropped connection is no refusal by the server, so it sets the network message and the
    // number of dialogs stays at 1.
    server.replyAlways("viewerProblem", "showAnswer", {.drop = true});
    awaitTask(page().showAnswer(context));
    EXPECT_EQ(current().errorMessage(), networkMessage);
    EXPECT_EQ(context->dialogs.size(), 1);
}

TEST_F(LearningPageFixture, NothingStartsWhileARequestIsLoading) {
    script("viewerLearning", "getLearningSpectrumTokenized",
           learningReply(
               problemNode(QStringLiteral("n1"), {QStringLiteral("p1"), QStringLiteral("p2")})));
    // The content fetch never answers, which keeps the start unfinished and the loading flag set
    // for the rest of the test.
    server.replyAlways("viewerProblem", "getProblemByToken", {.silent = true});
    const auto started = launch(page().startLearning(context));
    ASSERT_TRUE(waitUntil([&] { return calls("getProblemByToken") == 1; }));
    ASSERT_TRUE(current().isLoading());
    const int before = pageRequests();
    // All three calls must return on their own while loading; one that sent a request would raise
    // the count. nextProblem is not among them, since it may run while a content fetch is open.
    awaitTask(page().recordUnderstand(context, UnderstandType::good));
    awaitTask(page().showAnswer(context));
    awaitTask(page().markSectionReadAndAdvance(context));
    EXPECT_EQ(pageRequests(), before);
    EXPECT_FALSE(*started);
}

}  // namespace
