// The feedback centre's list and the creation of a case against the fake server.

#include "features/account/feedback/feedback_center_state.h"
#include "protocol/client/client.h"
#include "protocol/features/feedback/feedback.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <gtest/gtest.h>

#include <memory>

namespace account_feedback_center_test {
namespace {

// Tests the list of cases and the creation of a new one directly on the state object, with replies
// queued beforehand on the fake server. The fixture listens to the state's two signals and keeps
// what they carry, so a test can compare toasts, opened ids and request bodies after a task has
// ended. Cases get numbered ids, the number padded to the last twelve digits, so 7 ends in
// 000000000007 and can be recognised wherever it turns up.
QUuid numberedCaseId(int n) {
    return QUuid::fromString(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

// Ids and titles count from 1, so a list of 7 contains the case that numberedCaseId(7) names.
QByteArray caseListJson(int count) {
    protocol::Json list = protocol::Json::array();
    for (int i = 0; i < count; ++i) {
        protocol::FeedbackCase feedbackCase;
        feedbackCase.id = numberedCaseId(i + 1);
        feedbackCase.title = QStringLiteral("问题 %1").arg(i + 1);
        list.push_back(feedbackCase.toJson());
    }
    return app_test::jsonText(list);
}

// Builds the state in SetUp, since here it needs no route id, and connects both signals before any
// test calls it, so that no toast or opening is missed.
class FeedbackCenterStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setClock(clock);
        state = std::make_unique<account::FeedbackCenterState>(client);
        QObject::connect(state.get(), &account::FeedbackCenterState::toast,
                         [this](const QString &title, const QString &description) {
                             toasts.push_back(title + u'|' + description);
                         });
        QObject::connect(state.get(), &account::FeedbackCenterState::openCase,
                         [this](const QUuid &id) {
                             opened.push_back(id);
                             // Records how long the list is at the moment of the signal. Read
                             // after the task, the size could not tell whether the list was
                             // reloaded before or after the opening.
                             casesWhenOpened = state->cases().size();
                         });
    }
    // The state is released before the client, because it was given a share of it. The clock then
    // moves a second per poll until the last owner is gone; a client still held fails the test.
    void TearDown() override {
        state.reset();
        const std::weak_ptr<protocol::Client> held = client;
        client.reset();
        EXPECT_TRUE(test_support::waitUntil([&] {
            clock.advance(std::chrono::seconds(1));
            return held.expired();
        })) << "the client outlives the test";
    }
    // Filters by method name alone and keeps the order of arrival. An empty result means the
    // method was never called.
    QList<QByteArray> bodiesOf(const QString &method) const {
        QList<QByteArray> bodies;
        for (const auto &request : server.requests())
            if (request.method == method)
                bodies.push_back(request.body);
        return bodies;
    }

    test_support::FakeClock clock;
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::unique_ptr<account::FeedbackCenterState> state;
    QStringList toasts;
    QList<QUuid> opened;
    // Starts at -1, which no list size can be, so an opening that never happened differs from one
    // with an empty list.
    qsizetype casesWhenOpened = -1;
};

TEST_F(FeedbackCenterStateTest, ListsTheFirstHundredAndKeepsThemWhenAReloadFails) {
    // The server sends 150 cases although the request asks for 100, so the size of 100 shows that
    // the state itself cuts the list.
    server.reply("feedback", "getMyCases", {.body = caseListJson(150)});
    server.reply("feedback", "getMyCases", {.status = 500, .body = "down"});
    // Loading is already true before the first call, so a new state does not look like a finished,
    // empty list.
    EXPECT_TRUE(state->loading());
    test_support::awaitTask(state->loadCases());
    EXPECT_EQ(bodiesOf(QStringLiteral("getMyCases")),
              QList<QByteArray>{R"({"limit":100,"offset":0,"method":"getMyCases"})"});
    EXPECT_EQ(state->cases().size(), 100);
    EXPECT_FALSE(state->loading());
    EXPECT_FALSE(state->errorText());

    test_support::awaitTask(state->loadCases());
    ASSERT_TRUE(state->errorText());
    EXPECT_TRUE(state->errorText()->startsWith(QStringLiteral("加载反馈失败：")));
    // The failed reload sets the error but leaves the earlier cases in place.
    EXPECT_EQ(state->cases().size(), 100);
}

TEST_F(FeedbackCenterStateTest, CreatesWithTrimmedTextsAndTagsInTheOrderChosenThenOpensTheCase) {
    protocol::FeedbackCase created;
    created.id = numberedCaseId(7);
    created.title = QStringLiteral("t");
    server.reply("feedback", "createCase", {.body = app_test::jsonText(created.toJson())});
    // The reload after creating gets seven cases; the same number must have been seen when the
    // case was opened.
    server.reply("feedback", "getMyCases", {.body = caseListJson(7)});
    const auto outcome = test_support::awaitTask(
        state->createCase({QStringLiteral("  t "),
                           QStringLiteral("\nc  "),
                           {protocol::FeedbackTagType::feature, protocol::FeedbackTagType::bug}}));
    EXPECT_EQ(outcome, account::CreateCaseOutcome::created);
    // The body shows both texts trimmed and the tags as feature, bug, the order in which they were
    // passed.
    EXPECT_EQ(
        bodiesOf(QStringLiteral("createCase")),
        QList<QByteArray>{
            R"({"title":"t","content":"c","tags":["feature","bug"],"contentRichDelta":null,"method":"createCase"})"});
    EXPECT_EQ(toasts, QStringList{QStringLiteral("提交成功|反馈已提交，可继续追加内容")});
    // The list is back before the new case opens.
    EXPECT_EQ(opened, QList<QUuid>{numberedCaseId(7)});
    EXPECT_EQ(casesWhenOpened, 7);
}

TEST_F(FeedbackCenterStateTest, BlankOrFailedSubmissionsSayWhyAndAskForTheTextAgain) {
    const struct {
        QString title;
        QString content;
    } blanks[] = {{QStringLiteral("  "), QStringLiteral("c")},
                  {QStringLiteral("t"), QStringLiteral("\n\t")},
                  {QString(), QString()}};
    // One blank field is enough to be refused, whether title or content. Each of the three
    // attempts must raise its own toast and send nothing.
    for (const auto &blank : blanks)
        EXPECT_EQ(test_support::awaitTask(state->createCase({blank.title, blank.content, {}})),
                  account::CreateCaseOutcome::refused);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(toasts.size(), 3);
    EXPECT_EQ(toasts[0], QStringLiteral("提交失败|标题和内容不能为空"));

    server.reply("feedback", "createCase", {.status = 500, .body = "down"});
    EXPECT_EQ(
        test_support::awaitTask(state->createCase({QStringLiteral("t"), QStringLiteral("c"), {}})),
        account::CreateCaseOutcome::failed);
    EXPECT_TRUE(toasts.last().startsWith(QStringLiteral("提交失败|")));
    // The description after the bar must not be empty: a failed submission also has to say why.
    EXPECT_NE(toasts.last(), QStringLiteral("提交失败|"));
    // After a failure the list is not fetched again and no case is opened.
    EXPECT_TRUE(bodiesOf(QStringLiteral("getMyCases")).isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
}  // namespace account_feedback_center_test
