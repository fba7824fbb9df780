// One feedback case against the fake server: the case and its summary loaded in turn with the
// route's id lower-cased, a route id that is no UUID, messages sent and the case closed.

#include "features/account/feedback/feedback_case_detail_state.h"
#include "protocol/client/client.h"
#include "protocol/features/feedback/feedback.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace account_feedback_detail_test {
namespace {

// Exercises the state object directly, without widgets. A test queues replies, opens the state on
// a route id, waits for each task to finish and then reads the state's getters, the collected
// toasts and the server's request log. Reply bodies are made by filling protocol objects and
// calling their own toJson, so they follow the protocol's format. The state shares the client with
// the fixture, which is why teardown lets go of the state first.
const QString kCaseId = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");

// Each minute becomes one message, in the order given: the number is its text and also its
// distance from a fixed start time. For 10 the time is 1,700,000,000,000 + 600,000 ms. A test can
// thus list minutes out of order and read the sorted result from the texts. Without minutes the
// list is set but empty.
QByteArray caseJson(protocol::FeedbackCaseStatus status, const QList<int> &messageMinutes = {}) {
    protocol::FeedbackCase feedbackCase;
    feedbackCase.id = QUuid::fromString(kCaseId);
    feedbackCase.title = QStringLiteral("保存失败");
    feedbackCase.status = status;
    QList<std::shared_ptr<protocol::FeedbackMessage>> messages;
    for (int minute : messageMinutes) {
        auto message = std::make_shared<protocol::FeedbackMessage>();
        message->caseId = *feedbackCase.id;
        message->contentPlain = QString::number(minute);
        message->createdAt =
            protocol::Timestamp::fromMillisecondsSinceEpoch(1'700'000'000'000 + minute * 60'000LL);
        messages.push_back(message);
    }
    feedbackCase.messages = messages;
    return app_test::jsonText(feedbackCase.toJson());
}

// The completeness is the only part a test chooses; the brief always belongs to kCaseId.
QByteArray briefJson(double completeness) {
    protocol::AiRootCauseBrief brief;
    brief.caseId = QUuid::fromString(kCaseId);
    brief.problemStatement = QStringLiteral("保存后丢失");
    brief.completenessScore = completeness;
    return app_test::jsonText(brief.toJson());
}

// Owns the server, the client and at most one state at a time, and records every toast as one
// string, so that title and description can be compared together.
class FeedbackCaseDetailStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setClock(clock);
    }
    // Checks that nobody still holds the client. The state has to go first because it was given
    // the client, and the weak pointer then tells whether another owner remains. The clock is
    // moved a second on each poll, so that work waiting on the fake time can finish and release
    // its hold.
    void TearDown() override {
        state.reset();
        const std::weak_ptr<protocol::Client> held = client;
        client.reset();
        EXPECT_TRUE(test_support::waitUntil([&] {
            clock.advance(std::chrono::seconds(1));
            return held.expired();
        })) << "the client outlives the test";
    }
    // May be called again within a test: the new state replaces the old one, whose connection ends
    // with it, while the toasts keep adding up.
    void open(const QString &routeId) {
        state = std::make_unique<account::FeedbackCaseDetailState>(client, routeId);
        QObject::connect(state.get(), &account::FeedbackCaseDetailState::toast,
                         [this](const QString &title, const QString &description) {
                             toasts.push_back(title + u'|' + description);
                         });
    }
    // Only the feedback endpoint is listed, in the order of arrival, so other requests would not
    // disturb the comparisons of call order.
    QStringList feedbackMethods() const {
        QStringList methods;
        for (const auto &request : server.requests())
            if (request.endpoint == u"feedback")
                methods.push_back(request.method);
        return methods;
    }

    test_support::FakeClock clock;
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::unique_ptr<account::FeedbackCaseDetailState> state;
    QStringList toasts;
};

TEST_F(FeedbackCaseDetailStateTest, LoadsTheCaseThenItsSummaryWithTheLowerCasedId) {
    // The messages come as 30, 10, 20, so the order 10, 20, 30 expected at the end can only come
    // from sorting by time.
    server.reply("feedback", "getCaseDetail",
                 {.body = caseJson(protocol::FeedbackCaseStatus::supportActive, {30, 10, 20})});
    server.reply("feedback", "getLatestBrief", {.body = briefJson(0.856)});
    // The id contains letters, so upper-casing really changes it, and both requests must still
    // carry the lower-case form.
    open(kCaseId.toUpper());
    test_support::awaitTask(state->loadDetail());

    ASSERT_EQ(feedbackMethods(),
              (QStringList{QStringLiteral("getCaseDetail"), QStringLiteral("getLatestBrief")}));
    const QByteArray expectedId = "\"caseId\":\"" + kCaseId.toUtf8() + "\"";
    // Both bodies are checked because the case and the summary are asked for by separate calls,
    // each with its own id.
    EXPECT_TRUE(server.requests()[0].body.contains(expectedId)) << server.requests()[0].body.data();
    EXPECT_TRUE(server.requests()[1].body.contains(expectedId));
    ASSERT_TRUE(state->feedbackCase());
    ASSERT_TRUE(state->brief());
    EXPECT_DOUBLE_EQ(state->brief()->completenessScore, 0.856);
    EXPECT_FALSE(state->loading());
    EXPECT_FALSE(state->errorText());
    QStringList order;
    for (const auto &message : state->sortedMessages())
        order.push_back(message->contentPlain);
    EXPECT_EQ(order,
              (QStringList{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")}));
}

TEST_F(FeedbackCaseDetailStateTest, ARouteIdThatIsNoUuidIsRefusedWithoutACall) {
    // The second id is the valid one in braces. QUuid itself would parse that form, so the state
    // has to be stricter than the parser.
    for (const QString &routeId : {QStringLiteral("a/b"), QStringLiteral("{") + kCaseId + u'}',
                                   QStringLiteral("not-an-id")}) {
        SCOPED_TRACE(routeId.toStdString());
        open(routeId);
        test_support::awaitTask(state->loadDetail());
        ASSERT_TRUE(state->errorText());
        EXPECT_TRUE(state->errorText()->startsWith(QStringLiteral("加载详情失败：")));
        EXPECT_TRUE(state->errorText()->contains(routeId));
        EXPECT_FALSE(state->loading());
    }
    // Checked once after all three ids: none of them may have led to a request.
    EXPECT_TRUE(server.requests().isEmpty());
}

// Replies for one method are used up in the order queued, so the first load gets the case and the
// second one the error. Only the first load is given a summary.
TEST_F(FeedbackCaseDetailStateTest, AFailedReloadKeepsTheCaseAndSummaryLoadedBefore) {
    server.reply("feedback", "getCaseDetail",
                 {.body = caseJson(protocol::FeedbackCaseStatus::newCase, {1})});
    server.reply("feedback", "getCaseDetail", {.status = 500, .body = "boom"});
    server.reply("feedback", "getLatestBrief", {.body = briefJson(0.5)});
    open(kCaseId);
    test_support::awaitTask(state->loadDetail());
    // Taken before the reload, so the comparison afterwards shows that the error was added without
    // touching what was loaded.
    const auto loadedCase = state->feedbackCase();
    const auto loadedBrief = state->brief();
    test_support::awaitTask(state->loadDetail());
    ASSERT_TRUE(state->errorText());
    EXPECT_TRUE(state->errorText()->startsWith(QStringLiteral("加载详情失败：")));
    EXPECT_EQ(state->feedbackCase(), loadedCase);
    EXPECT_EQ(state->brief(), loadedBrief);
}

TEST_F(FeedbackCaseDetailStateTest, SendsTrimmedMessagesAndTellsWhenSendingFails) {
    // Answers every time, since the case is loaded at the start and again after the successful
    // send.
    server.replyAlways("feedback", "getCaseDetail",
                       {.body = caseJson(protocol::FeedbackCaseStatus::supportActive)});
    server.replyAlways("feedback", "getLatestBrief", {.body = "null"});
    open(kCaseId);
    test_support::awaitTask(state->loadDetail());

    // Nothing but white space is refused with false, before any request is made.
    EXPECT_FALSE(test_support::awaitTask(state->appendMessage(QStringLiteral("  \n "))));
    EXPECT_EQ(feedbackMethods().count(QStringLiteral("appendMyMessage")), 0);

    server.reply("feedback", "appendMyMessage", {.status = 500, .body = "down"});
    EXPECT_FALSE(test_support::awaitTask(state->appendMessage(QStringLiteral("x"))));
    // Exactly one toast so far also proves that the blank message before raised none.
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0].startsWith(QStringLiteral("追加失败|")));
    // The sending mark must be off again after a failure, not only after a success.
    EXPECT_FALSE(state->sending());

    protocol::FeedbackMessage reply;
    reply.caseId = QUuid::fromString(kCaseId);
    reply.contentPlain = QStringLiteral("x");
    server.replyAlways("feedback", "appendMyMessage", {.body = app_test::jsonText(reply.toJson())});
    // The number of feedback calls so far is used as an index into the whole request log. This
    // holds as long as every logged request goes to that endpoint.
    const int before = feedbackMethods().size();
    EXPECT_TRUE(test_support::awaitTask(state->appendMessage(QStringLiteral("  x \n"))));
    const auto &sent = server.requests()[before].body;
    // The whole body is compared: the text is trimmed to x, and the optional parts are sent as
    // null rather than left out.
    EXPECT_EQ(sent, "{\"caseId\":\"" + kCaseId.toUtf8() +
                        "\",\"content\":\"x\",\"contentRichDelta\":null,\"mentionsJson\":null,"
                        "\"attachmentsJson\":null,\"method\":\"appendMyMessage\"}");
    // Sending reloads the case.
    EXPECT_EQ(feedbackMethods().mid(before + 1),
              (QStringList{QStringLiteral("getCaseDetail"), QStringLiteral("getLatestBrief")}));
    // Still the one toast of the failed send: a successful send is silent.
    EXPECT_EQ(toasts.size(), 1) << toasts.join(u';').toStdString();
}

TEST_F(FeedbackCaseDetailStateTest, ClosingReloadsThenTellsAndAFailureSaysSo) {
    // Two different cases are queued, so the status tells which load was the last to take effect.
    // After the failed close it must still be the first one.
    server.reply("feedback", "getCaseDetail",
                 {.body = caseJson(protocol::FeedbackCaseStatus::supportActive)});
    server.reply("feedback", "getCaseDetail",
                 {.body = caseJson(protocol::FeedbackCaseStatus::waitingTriage)});
    server.replyAlways("feedback", "getLatestBrief", {.body = "null"});
    server.reply("feedback", "closeCaseByUser", {.status = 500, .body = "down"});
    server.reply("feedback", "closeCaseByUser",
                 {.body = caseJson(protocol::FeedbackCaseStatus::waitingTriage)});
    open(kCaseId);
    test_support::awaitTask(state->loadDetail());

    test_support::awaitTask(state->closeCaseByUser());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0].startsWith(QStringLiteral("操作失败|")));
    EXPECT_EQ(state->feedbackCase()->status, protocol::FeedbackCaseStatus::supportActive);

    test_support::awaitTask(state->closeCaseByUser());
    // Skips the two calls of the first load and the failed close. The next entry being the second
    // close shows that the failed one caused no reload.
    EXPECT_EQ(feedbackMethods().mid(3),
              (QStringList{QStringLiteral("closeCaseByUser"), QStringLiteral("getCaseDetail"),
                           QStringLiteral("getLatestBrief")}));
    EXPECT_EQ(state->feedbackCase()->status, protocol::FeedbackCaseStatus::waitingTriage);
    EXPECT_EQ(toasts.last(), QStringLiteral("已终止会话|反馈已进入待整理状态"));
}

}  // namespace
}  // namespace account_feedback_detail_test
