// The learning page's server calls against the fake server: each request byte for byte with its
// result passed on unchanged, "nothing left" as none, and every kind of failure reaching the
// caller.

#include "learning_records.h"
#include "protocol/client/client_exceptions.h"
#include "protocol/shared/shared.h"
#include "services/learner/learning_api_service.h"
#include "support/await_task.h"
#include "support/fake_server.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace learning_records;
using learner::LearningApiService;
using protocol::LearningMode;
using protocol::TraversalMode;
using protocol::UnderstandType;
using test_support::awaitTask;

// The service is built from the server's address, so the server has to be declared, and thus
// constructed, first.
class LearningApiServiceTest : public ::testing::Test {
protected:
    test_support::FakeServer server;
    LearningApiService api{std::make_shared<protocol::Client>(server.url())};
};

// Each row goes through the same loop: its reply is set, the call made, then the account of the
// result and the recorded request are compared. The accounts are built from fields of the reply
// where there is something to read, so a lost or altered value gives a different text.
TEST_F(LearningApiServiceTest, EachMethodSendsOneCallAndGivesItsResultUnchanged) {
    // Each call gives a short account of its result.
    using Call = std::function<QCoro::Task<QString>(const LearningApiService &)>;
    // The endpoint becomes the request's path, while the method travels inside the body. The
    // request is compared as bytes, so the order of the keys counts: they follow the order of the
    // call's arguments, with method last.
    struct Row {
        const char *endpoint;
        const char *method;
        QByteArray reply;
        Call call;
        QByteArray request;
        QString result;
    };
    const Row rows[] = {
        {"viewerLearning", "getLearningSpectrumTokenized",
         recordJson(learningReply(problemNode(QStringLiteral("n1"), {}), 4)),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             // The coroutine keeps s as a reference, so the service must outlive the task; it is a
             // fixture member, and the loop awaits each task at once. Token n1 and credits 4 give
             // "n14".
             auto r = co_await s.getLearningSpectrumTokenized(7);
             co_return r->currentNode->nodeToken + QString::number(r->credits);
         },
         R"({"learningSpectrumId":7,"method":"getLearningSpectrumTokenized"})", "n14"},
        {"viewerLearning", "getChallengeModeBFS",
         recordJson(
             learningReply(sectionNode(QStringLiteral("s1")), 2, protocol::DegradeLevel::limited)),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             // The degrade level must come through as the enum value; any other level would give
             // "s1?" and fail the row.
             auto r = co_await s.getChallengeModeBFS(7);
             co_return r->currentNode->nodeToken +
                 (r->degradeLevel == protocol::DegradeLevel::limited ? "limited" : "?");
         },
         R"({"learningSpectrumId":7,"method":"getChallengeModeBFS"})", "s1limited"},
        {"viewerLearning", "resetChallengeModeProgress", "12",
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             // The reply is the bare number 12, which the account leaves out; "done" says no more
             // than that the call ended without throwing.
             co_await s.resetChallengeModeProgress(7);
             co_return QStringLiteral("done");
         },
         R"({"learningSpectrumId":7,"method":"resetChallengeModeProgress"})", "done"},
        {"viewerLearning", "getNodeByToken",
         recordJson(learningReply(problemNode(QStringLiteral("n2"), {QStringLiteral("p1")}))),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             // The traversal mode comes before the mode here, while markSectionRead and
             // recordUnderstand take them the other way round, and the keys in the body follow
             // suit.
             auto r = co_await s.getNodeByToken(QStringLiteral("n1"), 7, TraversalMode::dfs,
                                                LearningMode::review);
             co_return r->currentNode->nodeToken + r->currentNode->problemTokens.join(',');
         },
         R"({"nodeToken":"n1","learningSpectrumId":7,"traversalMode":"dfs","mode":"review","method":"getNodeByToken"})",
         "n2p1"},
        {"viewerLearning", "markSectionRead",
         recordJson(advanceReply(protocol::NodeAdvanceJumpType::backToSource,
                                 problemNode(QStringLiteral("n0"), {}), 9)),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             auto r = co_await s.markSectionRead(QStringLiteral("s1"), 7, LearningMode::learn,
                                                 TraversalMode::bfs);
             co_return r->targetNode->nodeToken + QString::number(r->totalCredits);
         },
         R"({"nodeToken":"s1","learningSpectrumId":7,"mode":"learn","traversalMode":"bfs","method":"markSectionRead"})",
         "n09"},
        {"viewerLearning", "recordUnderstand",
         recordJson(understandReply(protocol::UnderstandJumpType::peer, QStringLiteral("n3"), 30, 5,
                                    QStringLiteral("P1"))),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             // Next token n3, completed proof P1 and 5 earned credits read as "n3P15". The two
             // dereferences need both fields filled, which the reply above does.
             auto r = co_await s.recordUnderstand(QStringLiteral("n2"), 7, LearningMode::learn,
                                                  TraversalMode::dfs, 65000, UnderstandType::good,
                                                  1, true);
             co_return *r->nextNodeToken + *r->proofCompleted + QString::number(r->creditsEarned);
         },
         R"({"nodeToken":"n2","learningSpectrumId":7,"mode":"learn","traversalMode":"dfs","dwellTimeMs":65000,"understandType":"good","problemIndex":1,"isLastProblem":true,"method":"recordUnderstand"})",
         "n3P15"},
        {"viewerLearning", "saveNodeEvaluationDraft", recordJson(draftReply(true)),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             auto r = co_await s.saveNodeEvaluationDraft(QStringLiteral("n1"), 7,
                                                         UnderstandType::wrong, 0, false);
             co_return r->accepted ? QStringLiteral("accepted") : QStringLiteral("refused");
         },
         R"({"nodeToken":"n1","learningSpectrumId":7,"understandType":"wrong","problemIndex":0,"isLastProblem":false,"method":"saveNodeEvaluationDraft"})",
         "accepted"},
        {"viewerProblem", "getProblemByToken", recordJson(problemContent(QStringLiteral("p1"))),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             // The expected text is a raw literal, so its \n is a backslash and an n: the delta is
             // handed on as JSON text with its own escape intact, not parsed.
             auto r = co_await s.getProblemByToken(QStringLiteral("p1"), 7);
             co_return r->problemToken + r->finalAnswerDelta;
         },
         R"({"problemToken":"p1","learningSpectrumId":7,"method":"getProblemByToken"})",
         QStringLiteral(R"(p1[{"insert":"答案\n"}])")},
        {"viewerProblem", "showAnswer", recordJson(answerReply(2, 8)),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             // Consumed 2 before remaining 8 gives "28"; swapped fields would give "82". The last
             // part shows just that an answer flow is present, not what it holds.
             auto r = co_await s.showAnswer(QStringLiteral("p1"), 7);
             co_return QString::number(r->creditsConsumed) + QString::number(r->remainingCredits) +
                 (r->answerFlow ? "flow" : "none");
         },
         R"({"problemToken":"p1","learningSpectrumId":7,"method":"showAnswer"})", "28flow"},
        {"viewerReview", "getReviewStack",
         recordJson(reviewStack({QStringLiteral("r1"), QStringLiteral("r2")})),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             // First and last of the two items together show that the order of the stack is kept.
             auto r = co_await s.getReviewStack(7);
             co_return r->items.first()->nodeToken + r->items.last()->nodeToken;
         },
         R"({"learningSpectrumId":7,"method":"getReviewStack"})", "r1r2"},
        {"viewerReview", "completeReview",
         recordJson(reviewReply(protocol::ReviewJumpType::backToParent, {}, QStringLiteral("n0"))),
         [](const LearningApiService &s) -> QCoro::Task<QString> {
             auto r =
                 co_await s.completeReview(QStringLiteral("r1"), 7, UnderstandType::wrong, 1, true);
             co_return *r->nextNodeToken;
         },
         R"({"nodeToken":"r1","learningSpectrumId":7,"understandType":"wrong","problemIndex":1,"isLastProblem":true,"method":"completeReview"})",
         "n0"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.method);
        server.replyAlways(row.endpoint, row.method, {.body = row.reply});
        // The server still holds the requests of earlier rows, so the count is taken before each
        // call. Exactly one more must follow, which rules out a second try, and the assertion
        // stops the test before last() could be used on an empty list.
        const qsizetype before = server.requests().size();
        EXPECT_EQ(awaitTask(row.call(api)), row.result);
        ASSERT_EQ(server.requests().size(), before + 1);
        EXPECT_EQ(server.requests().last().path, QByteArray("/") + row.endpoint);
        EXPECT_EQ(server.requests().last().body, row.request);
    }
}

// A body of null is a valid answer, not an error: both methods give back an empty result and throw
// nothing.
TEST_F(LearningApiServiceTest, NothingLeftToLearnOrToChallengeIsNone) {
    server.replyAlways("viewerLearning", "getLearningSpectrumTokenized", {.body = "null"});
    server.replyAlways("viewerLearning", "getChallengeModeBFS", {.body = "null"});
    EXPECT_FALSE(awaitTask(api.getLearningSpectrumTokenized(7)));
    EXPECT_FALSE(awaitTask(api.getChallengeModeBFS(7)));
}

TEST_F(LearningApiServiceTest, FailuresReachTheCaller) {
    server.reply("viewerProblem", "showAnswer",
                 {.status = 400, .body = refusalJson("InsufficientCreditsError", "积分不足")});
    // The exception is caught by hand so that its fields can be checked. ADD_FAILURE is reached if
    // nothing is thrown, and an exception of an unrelated type passes the catch and fails the test
    // too.
    try {
        awaitTask(api.showAnswer(QStringLiteral("p1"), 7));
        ADD_FAILURE() << "the refusal did not reach the caller";
    } catch (const protocol::ServerException &refusal) {
        EXPECT_EQ(refusal.errorType, protocol::ErrorType::InsufficientCreditsError);
        EXPECT_EQ(refusal.message, QStringLiteral("积分不足"));
    }

    // Here items is a string where a list is expected. The check asks for some exception without
    // fixing its type.
    server.replyAlways("viewerReview", "getReviewStack", {.body = R"({"items":"none"})"});
    EXPECT_ANY_THROW(awaitTask(api.getReviewStack(7))) << "an unreadable reply";

    server.replyAlways("viewerLearning", "resetChallengeModeProgress", {.drop = true});
    try {
        awaitTask(api.resetChallengeModeProgress(7));
        ADD_FAILURE() << "the dropped connection did not reach the caller";
    } catch (const protocol::ClientRequestException &failure) {
        // No HTTP answer came back, so there is no status to report and -1 stands in its place.
        EXPECT_EQ(failure.statusCode(), -1);
    }
}

}  // namespace
