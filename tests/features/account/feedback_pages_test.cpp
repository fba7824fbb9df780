// The feedback centre and one case's page against the fake server: the list and its states,
// the create dialog with its refusals and its reopening after a failure, the new case opened,
// and the case page's cards, bubbles, reply bar and closing.

#include "account_fixture.h"
#include "features/account/feedback/feedback_widgets.h"
#include "features/account/widgets/busy_button.h"
#include "protocol/features/feedback/feedback.h"
#include "support/pinned_time_zone.h"
#include "support/shown_tool_tip.h"
#include "widgets/shared/refresh_area.h"

#include <QPlainTextEdit>

namespace account_test {
namespace {

using protocol::FeedbackCaseStatus;
using protocol::FeedbackRole;
using test_support::waitUntil;

// Both the route and the JSON bodies use this id. It holds hexadecimal letters in lower case, so
// opening the page with kCaseId.toUpper() gives a different string, and the test can tell whether
// the id was put back into lower case before it was sent.
const QString kCaseId = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");

// Pads n with zeros to twelve decimal digits for the last group of the UUID, so 1 gives
// 00000000-0000-4000-8000-000000000001. A longer number would not be cut and would no longer parse
// as a UUID.
QUuid numberedCaseId(int n) {
    return QUuid::fromString(
        QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

// Builds a list in which a row's index decides what it holds, so the tests can pick a tile by its
// position. Row 0 has an id, the first status and two tags, row 1 has neither id nor tags, and row
// 9 has the tenth status.
QByteArray caseListJson(int count) {
    protocol::Json list = protocol::Json::array();
    for (int i = 0; i < count; ++i) {
        protocol::FeedbackCase feedbackCase;
        // Ids run one ahead of the index: row 0 gets numberedCaseId(1) and row 2 gets
        // numberedCaseId(3). Only row 1 goes without one.
        if (i != 1)
            feedbackCase.id = numberedCaseId(i + 1);
        feedbackCase.title = QStringLiteral("问题 %1").arg(i + 1);
        // The cast walks through the enum by value, so this relies on the statuses being numbered
        // from 0 to 9. Index 10 starts again at the first one.
        feedbackCase.status = static_cast<FeedbackCaseStatus>(i % 10);
        // Rows 0, 3, 6 and so on get tags. The blank after the comma matters, because the badge
        // has to show the two names without it.
        if (i % 3 == 0)
            feedbackCase.tagsCsv = QStringLiteral("bug, feature");
        list.push_back(feedbackCase.toJson());
    }
    return app_test::jsonText(list);
}

// One message of a case in short form. The text is read as UTF-8 and the time as a UTC timestamp
// ending in Z; both point to string literals, so nothing here owns memory.
struct MessageRow {
    FeedbackRole role;
    bool system;
    const char *createdAt;
    const char *text;
};

// Builds the one case that the detail replies share. Its title looks like HTML, which shows
// whether a label displays it literally, and its tags hold an empty part and a name with no
// translation. The messages keep the order of the rows, so a test can hand them over unsorted.
QByteArray caseJson(FeedbackCaseStatus status, const QList<MessageRow> &rows = {}) {
    protocol::FeedbackCase feedbackCase;
    feedbackCase.id = QUuid::fromString(kCaseId);
    feedbackCase.title = QStringLiteral("<b>保存失败</b>");
    feedbackCase.status = status;
    feedbackCase.tagsCsv = QStringLiteral("bug,,foo");
    QList<std::shared_ptr<protocol::FeedbackMessage>> messages;
    for (const MessageRow &row : rows) {
        auto message = std::make_shared<protocol::FeedbackMessage>();
        // Reading through the optional id relies on it having been set from kCaseId above.
        message->caseId = *feedbackCase.id;
        message->authorRole = row.role;
        message->isSystem = row.system;
        message->contentPlain = QString::fromUtf8(row.text);
        message->createdAt = protocol::Timestamp::parse(row.createdAt);
        messages.push_back(message);
    }
    feedbackCase.messages = messages;
    return app_test::jsonText(feedbackCase.toJson());
}

// Builds a summary with one line that varies and two fixed ones. The reproduction steps are only
// blanks, so the card has to leave them out, and the module name has blanks around it that have to
// be trimmed. The completeness is a fraction of one, so 0.856 is shown as 86%.
QByteArray briefJson(std::optional<QString> problem, double completeness) {
    protocol::AiRootCauseBrief brief;
    brief.caseId = QUuid::fromString(kCaseId);
    brief.problemStatement = problem;
    brief.reproSteps = QStringLiteral("   ");
    brief.suspectedModules = QStringLiteral(" 编辑器 ");
    brief.completenessScore = completeness;
    return app_test::jsonText(brief.toJson());
}

// Runs each test with a signed-in user. The open helpers wait for the first load to end, so a test
// has to give the server its replies before it calls them. The other helpers read back what the
// user would see in the toasts and what the server was asked.
class FeedbackPagesTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        signIn();
    }

    // Opens the list and returns once its first load is over, whether it succeeded or failed, so
    // the error tests can use it as well. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value; a null page therefore comes back to the caller, who has to
    // stop there.
    account::FeedbackCenterPage *openCenter() {
        auto *page = open<account::FeedbackCenterPage>(QStringLiteral("/feedback"));
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(waitUntil([&] { return !page->centerState().loading(); }));
        }
        // The state can stop loading before the widgets have caught up with it, so pending events
        // are run before a test looks at labels and tiles.
        test_support::drainEvents();
        return page;
    }
    // Works like openCenter() for one case. The id goes into the route as it is given, so a caller
    // has to percent-encode characters that mean something in a path: "a%2Fb" reaches the page as
    // "a/b".
    account::FeedbackCaseDetailPage *openCase(const QString &id) {
        auto *page = open<account::FeedbackCaseDetailPage>(QStringLiteral("/feedback/") + id);
        EXPECT_NE(page, nullptr);
        if (page) {
            EXPECT_TRUE(waitUntil([&] { return !page->detailState().loading(); }));
        }
        test_support::drainEvents();
        return page;
    }
    // Clicks the button and polls until the dialog is the top overlay. The condition also stores
    // the pointer it finds, so the result is null if the wait runs out.
    account::CreateFeedbackDialog *openCreateDialog(account::FeedbackCenterPage *page) {
        QTest::mouseClick(page->createButton(), Qt::LeftButton);
        account::CreateFeedbackDialog *dialog = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] { return (dialog = topOverlay<account::CreateFeedbackDialog>()) != nullptr; }));
        test_support::drainEvents();
        return dialog;
    }
    // Replaces both texts but only clicks the chips. A click toggles, so naming a chip twice
    // leaves it as it was, and a chip chosen by an earlier call stays chosen unless it is named
    // again. The clicks follow the order of the list given, not the order on screen.
    static void fill(account::CreateFeedbackDialog *dialog, const QString &title,
                     const QString &content, const QStringList &chips) {
        dialog->titleField()->setText(title);
        dialog->contentField()->setText(content);
        for (const QString &chip : chips)
            for (account::FeedbackTagChip *each : dialog->chips())
                if (each->text() == chip)
                    QTest::mouseClick(each, Qt::LeftButton);
    }
    // Flattens the toasts now in the area into one list, in which a toast's title and its message
    // are separate entries. Tests can look for either one, and a repeated title appears once for
    // each toast.
    QStringList toastLines() const {
        QStringList lines;
        for (QWidget *toast : area->toasts())
            for (const QLabel *label : toast->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    lines.push_back(label->text());
        return lines;
    }
    // Lists the feedback calls in the order in which the server recorded them. Calls to other
    // endpoints, such as those from signing in, are left out, so that whole sequences can be
    // compared.
    QStringList feedbackMethods() const {
        QStringList methods;
        for (const auto &request : server.requests())
            if (request.endpoint == u"feedback")
                methods.push_back(request.method);
        return methods;
    }
};

// The server answers with 150 cases although the request asks for 100, so the count and the number
// of tiles show that the page itself keeps to its limit.
TEST_F(FeedbackPagesTest, ListsTheFirstHundredCasesWithBadgesAndOpensACaseWithAnId) {
    server.replyAlways("feedback", "getMyCases", {.body = caseListJson(150)});
    server.replyAlways("feedback", "getCaseDetail",
                       {.body = caseJson(FeedbackCaseStatus::newCase)});
    server.replyAlways("feedback", "getLatestBrief", {.body = "null"});
    account::FeedbackCenterPage *page = openCenter();
    ASSERT_NE(page, nullptr);
    // Comparing the whole list also shows that opening the page asked just once.
    EXPECT_EQ(bodiesOf(QStringLiteral("getMyCases")),
              QStringList{R"({"limit":100,"offset":0,"method":"getMyCases"})"});
    ASSERT_NE(page->countLabel(), nullptr);
    EXPECT_EQ(page->countLabel()->text(), QStringLiteral("我的反馈 (100)"));
    ASSERT_EQ(page->tiles().size(), 100);
    // Row 0 carries status 0 and the tags "bug, feature", which the badge shows translated and
    // joined with the Chinese list comma.
    auto *first = page->tiles()[0];
    EXPECT_EQ(first->findChild<account::FeedbackStatusBadge *>()->text(), QStringLiteral("新建"));
    EXPECT_EQ(first->findChild<account::FeedbackTagsBadge *>()->text(),
              QStringLiteral("缺陷、新功能"));
    // The badge still exists on a tile without tags, it is only hidden, so the lookup does not
    // return null.
    EXPECT_TRUE(page->tiles()[1]->findChild<account::FeedbackTagsBadge *>()->isHidden())
        << "no tags, no badge";
    // Row 9 is the first to carry status 9, the archived one.
    EXPECT_EQ(page->tiles()[9]->findChild<account::FeedbackStatusBadge *>()->text(),
              QStringLiteral("已归档"));

    // The second case has no id: its tile leads nowhere.
    QTest::mouseClick(page->tiles()[1], Qt::LeftButton);
    // Gives a wrongly started navigation time to happen; without this, the check below could pass
    // too early.
    test_support::drainEvents();
    EXPECT_EQ(stack->topPage(), page);
    QTest::mouseClick(page->tiles()[0], Qt::LeftButton);
    // There is no wait between the click and this line, so the page has to be on the stack by the
    // time the click returns. The cast gives null if the list is still on top.
    auto *detail = qobject_cast<account::FeedbackCaseDetailPage *>(stack->topPage());
    ASSERT_NE(detail, nullptr);
    // QUuid::toString() adds braces unless told not to, and the page's id has none.
    EXPECT_EQ(detail->caseId(), numberedCaseId(1).toString(QUuid::WithoutBraces));
}

// Qt takes a tooltip that looks like HTML for rich text, which would swallow the tags and show the
// title in bold. The user has to see the characters as they were typed.
TEST_F(FeedbackPagesTest, ACaseTitleShowsAsWrittenInItsTooltip) {
    // The detail body is put in brackets to make a list of one case.
    server.replyAlways("feedback", "getMyCases",
                       {.body = "[" + caseJson(FeedbackCaseStatus::newCase) + "]"});
    account::FeedbackCenterPage *page = openCenter();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tiles().size(), 1);
    auto *title = page->tiles()[0]->findChild<QLabel *>(QStringLiteral("feedbackCaseTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(test_support::shownToolTip(title), QStringLiteral("<b>保存失败</b>"));
}

// The replies are used up in order: the first load takes the 500 and the retry takes the empty
// list. That leads the page from its alert to its empty state without being opened again.
TEST_F(FeedbackPagesTest, EmptyAndFailedListsAndARetryThatWorks) {
    server.reply("feedback", "getMyCases", {.status = 500, .body = "down"});
    server.reply("feedback", "getMyCases", {.body = "[]"});
    account::FeedbackCenterPage *page = openCenter();
    ASSERT_NE(page->errorAlert(), nullptr);
    EXPECT_EQ(page->errorAlert()->title(), QStringLiteral("加载失败"));
    // Only the start of the message is compared, since what follows the colon depends on the
    // error.
    EXPECT_TRUE(page->errorAlert()->text().startsWith(QStringLiteral("加载反馈失败：")));
    ASSERT_NE(page->retryButton(), nullptr);
    QTest::mouseClick(page->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->emptyLabel() != nullptr; }));
    EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("还没有反馈记录"));
    EXPECT_EQ(page->createButton()->text(), QStringLiteral("新建反馈"));

    // Pull-to-refresh (F5) asks again.
    page->refreshArea()->refresh();
    // The three requests are the first load, the retry and this refresh. Only their number is
    // checked, so the outcome of the last one does not matter.
    ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("getMyCases")).size() == 3; }));
}

// Follows one submission from the typed text to the opened case. The chip 改进 is clicked twice and
// so drops out, which leaves feature and bug in the order of their clicks.
TEST_F(FeedbackPagesTest, CreatesWithTrimmedTextsAndTagsInTheOrderChosenThenOpensTheNewCase) {
    server.replyAlways("feedback", "getMyCases", {.body = "[]"});
    // The id in this reply is what the page needs to open the new case, so it has to match the id
    // checked at the end.
    protocol::FeedbackCase created;
    created.id = QUuid::fromString(kCaseId);
    created.title = QStringLiteral("t");
    server.replyAlways("feedback", "createCase", {.body = app_test::jsonText(created.toJson())});
    // The case page loads as soon as it opens, so its two calls need replies too.
    server.replyAlways("feedback", "getCaseDetail",
                       {.body = caseJson(FeedbackCaseStatus::newCase)});
    server.replyAlways("feedback", "getLatestBrief", {.body = "null"});
    account::FeedbackCenterPage *page = openCenter();
    account::CreateFeedbackDialog *dialog = openCreateDialog(page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("新建反馈"));
    // The blanks and the line break around both texts have to be gone in the request: "  t " is
    // sent as "t" and "\nc  " as "c".
    fill(dialog, QStringLiteral("  t "), QStringLiteral("\nc  "),
         {QStringLiteral("新功能"), QStringLiteral("改进"), QStringLiteral("缺陷"),
          QStringLiteral("改进")});
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return qobject_cast<account::FeedbackCaseDetailPage *>(stack->topPage()) != nullptr;
    }));
    // The body is compared as text, so the order of the keys counts, and a missing rich text has
    // to be sent as null rather than left out.
    EXPECT_EQ(bodiesOf(QStringLiteral("createCase")),
              QStringList{R"({"title":"t","content":"c","tags":["feature","bug"],)"
                          R"("contentRichDelta":null,"method":"createCase"})"});
    // Only the first three calls are compared, because the new case page adds its own calls after
    // them.
    EXPECT_EQ(feedbackMethods().mid(0, 3),
              (QStringList{QStringLiteral("getMyCases"), QStringLiteral("createCase"),
                           QStringLiteral("getMyCases")}))
        << "the list reloads before the new case opens";
    EXPECT_EQ(qobject_cast<account::FeedbackCaseDetailPage *>(stack->topPage())->caseId(), kCaseId);
    // The title and the message of the success toast are two entries in toastLines().
    EXPECT_TRUE(toastLines().contains(QStringLiteral("提交成功")));
    EXPECT_TRUE(toastLines().contains(QStringLiteral("反馈已提交，可继续追加内容")));
}

// Covers two refusals that end differently. A blank title is caught before anything is sent and
// the same dialog stays open, while a failed request brings up a new dialog filled with the old
// input.
TEST_F(FeedbackPagesTest, ABlankOrFailedSubmissionKeepsWhatWasTyped) {
    server.replyAlways("feedback", "getMyCases", {.body = "[]"});
    server.replyAlways("feedback", "createCase", {.status = 500, .body = "down"});
    account::FeedbackCenterPage *page = openCenter();
    account::CreateFeedbackDialog *dialog = openCreateDialog(page);
    fill(dialog, QStringLiteral("   "), QStringLiteral("内容"), {QStringLiteral("改进")});
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    // The refusal shows in a toast, so its message marks the moment from which the dialog and the
    // requests can be checked.
    ASSERT_TRUE(
        waitUntil([&] { return toastLines().contains(QStringLiteral("标题和内容不能为空")); }));
    EXPECT_TRUE(toastLines().contains(QStringLiteral("提交失败")));
    EXPECT_EQ(topOverlay<account::CreateFeedbackDialog>(), dialog) << "the dialog stays";
    EXPECT_EQ(dialog->contentField()->text(), QStringLiteral("内容"));
    EXPECT_EQ(bodiesOf(QStringLiteral("createCase")).size(), 0);

    // Only 缺陷 is named here, because 改进 is still chosen from the first attempt and another click
    // would clear it.
    fill(dialog, QStringLiteral("标题"), QStringLiteral("内容"), {QStringLiteral("缺陷")});
    QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bodiesOf(QStringLiteral("createCase")).size() == 1; }));
    account::CreateFeedbackDialog *again = nullptr;
    // The first dialog may still be on top for a moment after the request, so the wait asks for a
    // dialog with a different pointer.
    ASSERT_TRUE(waitUntil([&] {
        again = topOverlay<account::CreateFeedbackDialog>();
        return again && again != dialog;
    }));
    EXPECT_EQ(again->titleField()->text(), QStringLiteral("标题"));
    EXPECT_EQ(again->contentField()->text(), QStringLiteral("内容"));
    // The choices come back in the order they were made over both attempts: 改进 first, then 缺陷.
    EXPECT_EQ(again->chosenTags(),
              (QList<protocol::FeedbackTagType>{protocol::FeedbackTagType::enhancement,
                                                protocol::FeedbackTagType::bug}));
    // The comparison adds 1 for each matching line. One toast comes from the blank title and one
    // from the failed request, and both have to be showing still when they are counted.
    int failures = 0;
    for (const QString &line : toastLines())
        failures += line == QStringLiteral("提交失败");
    EXPECT_EQ(failures, 2);
}

// Loads a case with all its parts filled and checks them from top to bottom. The messages are
// given out of order, from 23:40 down to 23:00 and up again, so the order of the bubbles has to
// come from their times.
TEST_F(FeedbackPagesTest, ACasePageShowsTheCardTheSummaryAndTheBubblesInTimeOrder) {
    // The headers show local time, so the zone is fixed before the page is built and stays so
    // until this object goes out of scope at the end of the test.
    test_support::PinnedTimeZone shanghai("Asia/Shanghai");
    server.replyAlways(
        "feedback", "getCaseDetail",
        {.body = caseJson(FeedbackCaseStatus::supportActive,
                          {{FeedbackRole::admin, false, "2025-03-07T23:40:00Z", "管理员来了"},
                           {FeedbackRole::user, false, "2025-03-07T23:30:00Z", "<i>我的</i>"},
                           {FeedbackRole::support, true, "2025-03-07T23:00:00Z", "已受理"},
                           {FeedbackRole::support, false, "2025-03-07T23:10:00Z", "客服"},
                           {FeedbackRole::triager, false, "2025-03-07T23:20:00Z", "整理"},
                           {FeedbackRole::coder, false, "2025-03-07T23:25:00Z", "代码"}})});
    server.replyAlways("feedback", "getLatestBrief",
                       {.body = briefJson(QStringLiteral("保存后丢失"), 0.856)});
    // The route carries the id in upper case, while both requests below have to carry it in lower
    // case.
    account::FeedbackCaseDetailPage *page = openCase(kCaseId.toUpper());
    ASSERT_NE(page, nullptr);
    // The closing quote is part of the prefix, so the match covers the whole id and not just its
    // beginning.
    const QString lowerId = R"({"caseId":")" + kCaseId + u'"';
    // bodiesOf() looks at one method at a time. This collects the bodies of all feedback calls in
    // their order, to show that the case is asked for before its summary.
    const QStringList bodies = [&] {
        QStringList found;
        for (const auto &request : server.requests())
            if (request.endpoint == u"feedback")
                found << QString::fromUtf8(request.body);
        return found;
    }();
    // Stops the test here if a request is missing, since the next lines index into the list.
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_TRUE(bodies[0].startsWith(lowerId) && bodies[0].contains(u"getCaseDetail"));
    EXPECT_TRUE(bodies[1].startsWith(lowerId) && bodies[1].contains(u"getLatestBrief"));

    ASSERT_NE(page->titleLabel(), nullptr);
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("<b>保存失败</b>"));
    // Plain text format is what keeps a title such as <b>…</b> from being rendered as markup.
    EXPECT_EQ(page->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page->titleLabel()->font().pointSizeF(), 18);
    EXPECT_NE(page->closeCaseButton(), nullptr);
    EXPECT_TRUE(page->replyBar()->isVisible());
    // The empty part of "bug,,foo" is dropped, the known tag is translated and the unknown one is
    // shown as it is.
    EXPECT_EQ(page->findChild<account::FeedbackTagsBadge *>()->text(), QStringLiteral("缺陷、foo"));

    account::FeedbackBriefCard *brief = page->briefCard();
    ASSERT_NE(brief, nullptr);
    // The card starts closed. Its lines exist already, so their texts can be read before the card
    // is opened, but they are not visible until the toggle is clicked.
    EXPECT_FALSE(brief->expanded());
    EXPECT_EQ(brief->completenessLabel()->text(), QStringLiteral("信息完整度 86%"));
    QStringList lines;
    for (QLabel *line : brief->lines())
        lines << line->text();
    // The steps hold only blanks and get no line. The module name loses the blanks around it.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("问题定义：保存后丢失"),
                                  QStringLiteral("疑似模块：编辑器")}));
    EXPECT_FALSE(brief->lines()[0]->isVisible());
    QTest::mouseClick(brief->toggle(), Qt::LeftButton);
    EXPECT_TRUE(brief->lines()[0]->isVisible());

    EXPECT_EQ(page->messagesHeading()->text(), QStringLiteral("会话记录 (6)"));
    QStringList order;
    QStringList avatars;
    // A system message has no avatar, so a dash keeps its place in the list and the positions
    // still match those of the contents.
    for (account::FeedbackMessageBubble *bubble : page->bubbles()) {
        order << bubble->contentLabel()->text();
        EXPECT_EQ(bubble->contentLabel()->textFormat(), Qt::PlainText);
        avatars << (bubble->avatar() ? bubble->avatar()->text() : QStringLiteral("-"));
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("已受理"), QStringLiteral("客服"),
                                  QStringLiteral("整理"), QStringLiteral("代码"),
                                  QStringLiteral("<i>我的</i>"), QStringLiteral("管理员来了")}));
    EXPECT_EQ(avatars,
              (QStringList{QStringLiteral("-"), QStringLiteral("客"), QStringLiteral("整"),
                           QStringLiteral("代"), QStringLiteral("我"), QStringLiteral("管")}));
    // Index 4 is the user's message once sorted: 23:00, 23:10, 23:20 and 23:25 come before 23:30.
    account::FeedbackMessageBubble *own = page->bubbles()[4];
    EXPECT_EQ(own->kind(), account::MessageBubbleKind::own);
    EXPECT_EQ(own->headerLabel()->text(), QStringLiteral("用户  2025-03-08 07:30"))
        << "23:30 UTC is the next morning in Shanghai";
    // The bubble's centre is compared with the middle of the row: the user's bubble lies right of
    // it and the support message at index 1 lies left of it.
    EXPECT_GT(own->bubble()->geometry().center().x(), own->width() / 2) << "the user's own right";
    EXPECT_LT(page->bubbles()[1]->bubble()->geometry().center().x(), own->width() / 2);
    // Index 0 is the system message, the earliest at 23:00. It is set apart by italics and has no
    // header line with a role and a time.
    EXPECT_EQ(page->bubbles()[0]->headerLabel(), nullptr);
    EXPECT_TRUE(page->bubbles()[0]->contentLabel()->font().italic());
}

// Sends three replies in turn on the same page: a blank one, one that the server refuses and one
// that succeeds. The text left by the failure is sent again as it is, so the third step also shows
// that a retry needs no typing.
TEST_F(FeedbackPagesTest, SendingDisablesSendKeepsTextOnFailureAndClearsItOnSuccess) {
    server.replyAlways("feedback", "getCaseDetail",
                       {.body = caseJson(FeedbackCaseStatus::supportActive)});
    server.replyAlways("feedback", "getLatestBrief", {.body = "null"});
    account::FeedbackCaseDetailPage *page = openCase(kCaseId);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->noMessagesLabel()->text(), QStringLiteral("暂无会话记录"));
    // A summary reply of null means that there is none yet, and the page then shows no card at
    // all.
    EXPECT_EQ(page->briefCard(), nullptr);

    page->replyField()->setText(QStringLiteral("   "));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_EQ(bodiesOf(QStringLiteral("appendMyMessage")).size(), 0) << "a blank reply is ignored";

    // This reply serves one request only, so the refusal does not reach the second attempt.
    server.reply("feedback", "appendMyMessage", {.status = 500, .body = "down"});
    page->replyField()->setText(QStringLiteral("x"));
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastLines().contains(QStringLiteral("追加失败")); }));
    // The toast can appear before the button is enabled again, so pending events are run before
    // both are checked.
    test_support::drainEvents();
    EXPECT_EQ(page->replyField()->text(), QStringLiteral("x"));
    EXPECT_TRUE(page->sendButton()->isEnabled());

    protocol::FeedbackMessage sent;
    sent.caseId = QUuid::fromString(kCaseId);
    sent.contentPlain = QStringLiteral("x");
    // A held reply stays with the server until releaseHeld(), which leaves the page in the middle
    // of sending for as long as the checks need.
    server.replyAlways("feedback", "appendMyMessage",
                       {.body = app_test::jsonText(sent.toJson()), .held = true});
    // The label's address serves as a mark: if the content were rebuilt while sending, the page
    // would have a new title label.
    const QLabel *titleBefore = page->titleLabel();
    QTest::mouseClick(page->sendButton(), Qt::LeftButton);
    // Once the server holds the reply, the request has surely been sent and the button has to be
    // in its busy state.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(page->titleLabel(), titleBefore) << "sending alone leaves the content as it is";
    EXPECT_FALSE(page->sendButton()->isEnabled());
    EXPECT_TRUE(page->sendButton()->busy());
    server.releaseHeld();
    // Clearing the field and enabling the button are waited for separately, as they need not
    // happen in the same step.
    ASSERT_TRUE(waitUntil([&] { return page->replyField()->text().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return page->sendButton()->isEnabled(); }));
    // The refused attempt has been recorded too, so the last body is the one to compare. The
    // optional fields that are not used are sent as explicit nulls.
    EXPECT_EQ(bodiesOf(QStringLiteral("appendMyMessage")).last(),
              R"({"caseId":")" + kCaseId +
                  R"(","content":"x","contentRichDelta":null,"mentionsJson":null,)"
                  R"("attachmentsJson":null,"method":"appendMyMessage"})");
    // A load asks for the case and then for its summary. Since the send came after the first load,
    // a summary request in last place means that a second load has run.
    EXPECT_EQ(feedbackMethods().last(), QStringLiteral("getLatestBrief")) << "reloaded after";
}

// The case is new when the page opens and archived when it is loaded again. The reply to the
// closing call carries a third status, so the missing button and reply bar are checked against
// what the reload brought.
TEST_F(FeedbackPagesTest, ClosingReloadsAndAnArchivedCaseHasNoCloseButtonNorReplyBar) {
    server.reply("feedback", "getCaseDetail", {.body = caseJson(FeedbackCaseStatus::newCase)});
    server.reply("feedback", "getCaseDetail", {.body = caseJson(FeedbackCaseStatus::archived)});
    server.replyAlways("feedback", "getLatestBrief", {.body = briefJson(std::nullopt, 0.2)});
    server.replyAlways("feedback", "closeCaseByUser",
                       {.body = caseJson(FeedbackCaseStatus::waitingTriage)});
    account::FeedbackCaseDetailPage *page = openCase(kCaseId);
    ASSERT_NE(page->closeCaseButton(), nullptr);
    QTest::mouseClick(page->closeCaseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return toastLines().contains(QStringLiteral("已终止会话")); }));
    // The toast is on screen first; running the pending events lets the page finish its reload
    // before the calls are compared.
    test_support::drainEvents();
    EXPECT_TRUE(toastLines().contains(QStringLiteral("反馈已进入待整理状态")));
    // The full sequence shows that closing is sent once and is followed by exactly one reload,
    // case first and summary second.
    EXPECT_EQ(feedbackMethods(),
              (QStringList{QStringLiteral("getCaseDetail"), QStringLiteral("getLatestBrief"),
                           QStringLiteral("closeCaseByUser"), QStringLiteral("getCaseDetail"),
                           QStringLiteral("getLatestBrief")}));
    EXPECT_EQ(page->closeCaseButton(), nullptr);
    EXPECT_FALSE(page->replyBar()->isVisible());
    // A summary with only blank lines keeps its heading and completeness.
    ASSERT_NE(page->briefCard(), nullptr);
    // The problem is missing and the steps are blank, so of the three texts in briefJson() one is
    // left.
    EXPECT_EQ(page->briefCard()->lines().size(), 1) << "only the suspected module is filled";
}

// The first load succeeds and the second fails. The page has to show the error without giving up
// the case it already holds, so the user can still reply.
TEST_F(FeedbackPagesTest, AFailedReloadShowsTheAlertAndKeepsTheReplyBar) {
    server.reply("feedback", "getCaseDetail", {.body = caseJson(FeedbackCaseStatus::newCase)});
    server.reply("feedback", "getCaseDetail", {.status = 500, .body = "down"});
    server.replyAlways("feedback", "getLatestBrief", {.body = "null"});
    account::FeedbackCaseDetailPage *page = openCase(kCaseId);
    page->refreshArea()->refresh();
    // Waiting for the alert is enough here, because the first load succeeded and left none.
    ASSERT_TRUE(waitUntil([&] { return page->errorAlert() != nullptr; }));
    EXPECT_TRUE(page->errorAlert()->text().startsWith(QStringLiteral("加载详情失败：")));
    EXPECT_NE(page->detailState().feedbackCase(), nullptr);
    EXPECT_TRUE(page->replyBar()->isVisible());
}

// No replies are prepared, because an id that does not parse has to be turned down before any
// request. With no case loaded there is nothing to answer, so the reply bar stays hidden.
TEST_F(FeedbackPagesTest, ARouteIdThatIsNoUuidSaysWhyAndSendsNothing) {
    account::FeedbackCaseDetailPage *page = openCase(QStringLiteral("a%2Fb"));
    ASSERT_NE(page, nullptr);
    // The route part is decoded once, so %2F becomes a slash inside the id and does not split the
    // path.
    EXPECT_EQ(page->caseId(), QStringLiteral("a/b"));
    ASSERT_NE(page->errorAlert(), nullptr);
    EXPECT_TRUE(page->errorAlert()->text().startsWith(QStringLiteral("加载详情失败：")));
    EXPECT_TRUE(feedbackMethods().isEmpty());
    EXPECT_FALSE(page->replyBar()->isVisible());
}

// Measures two bubbles in a bare window, without the server or a signed-in user, as the layout
// depends on the message alone.
TEST(FeedbackMessageBubble, AShortMessageKeepsOneLineAndALongOneWrapsWithinTheBubble) {
    QWidget window;
    // The layout hands the added widgets to the window, which deletes them when it goes out of
    // scope.
    auto *column = new QVBoxLayout(&window);
    protocol::FeedbackMessage message;
    message.authorRole = FeedbackRole::support;
    message.contentPlain = QStringLiteral("收到，请问是在网页端还是桌面端？");
    auto *shortOne = new account::FeedbackMessageBubble(message);
    message.contentPlain = QString(120, QChar(u'长'));
    auto *longOne = new account::FeedbackMessageBubble(message);
    column->addWidget(shortOne);
    column->addWidget(longOne);
    // The stretch takes up the spare height. Without it the window's 600 pixels could be shared
    // out to the bubbles, and the height checks below would measure that instead of the text.
    column->addStretch(1);
    // The window is wider than the 520 pixels a bubble may take, so it is the bubble's own limit
    // that makes the long text wrap.
    window.resize(900, 600);
    window.show();
    // Sizes are only final once the window has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    test_support::drainEvents();
    EXPECT_FALSE(shortOne->contentLabel()->wordWrap());
    EXPECT_TRUE(longOne->contentLabel()->wordWrap());
    EXPECT_LE(longOne->bubble()->width(), 520);
    // Heights are compared in lines of the label's font, so the limits hold for whatever font the
    // machine has: under two lines for the short text and at least three for the long one.
    const int line = shortOne->contentLabel()->fontMetrics().lineSpacing();
    EXPECT_LT(shortOne->contentLabel()->height(), 2 * line);
    EXPECT_GE(longOne->contentLabel()->height(), 3 * line) << "120 characters take lines";
}

}  // namespace
}  // namespace account_test
