// Publishing errata against the fake server: what the dialog shows of the session, the request
// sent byte for byte from the session's history, every outcome (success with and without
// videos under review, a moderation refusal with its jump, other refusals, a failed call), and
// a publish that runs on whatever happens to the dialog meanwhile.

#include "editor_dialog_fixture.h"
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "features/mindmap_editor/widgets/errata/publish_errata_dialog.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/core/validation_issue.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/model/mindmap_editor_config.h"
#include "widgets/shared/app_dialogs.h"

#include <QDir>
#include <QKeyEvent>
#include <QPainter>

namespace editor_dialog_test {
namespace {

using mindmap_editor::PublishErrataDialog;
using protocol::PublishErrorCode;
using protocol::PublishModerationViolation;
using protocol::PublishResult;

const QString kTitle = QStringLiteral("发布勘误");

// Builds a fresh spectrum on every call, so a test may change the one it gets without touching
// what another call returns. The nodes go in as A, B, C, and the problems c1 and c2 sit on A, c3
// on B and none on C, which is where the dialog's counts of 3 nodes and 3 problems come from.
std::shared_ptr<protocol::Spectrum> publishedSpectrum() {
    auto a = makeNode(QStringLiteral("A"), {"B"},
                      {problemWith(idOf("c1"), QStringLiteral("[{\"insert\":\"题\\n\"}]")),
                       problemWith(idOf("c2"), QStringLiteral("[{\"insert\":\"题二\\n\"}]"))});
    auto b = makeNode(QStringLiteral("B"), {}, {problemWith(idOf("c3"))});
    auto c = makeNode(QStringLiteral("C"));
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = idOf("flow");
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    // The scope reference is c1's id as text without braces; the flow has to survive a publish
    // unchanged, since the byte comparison includes it.
    flow->scopeRefId = idOf("c1").toString(QUuid::WithoutBraces);
    auto spectrum = makeEditSpectrum({a, b, c}, idsOf({"C", "A"}), QList{flow})->spectrum;
    // The spectrum's id 11 differs from the product's id 5 on purpose: the jump target must carry
    // 11, while the request, the cache hook and the status dialog must carry 5.
    spectrum->id = 11;
    spectrum->spectrumName = QStringLiteral("函数勘误");
    // Version 4 against the default published version 3 in load() keeps the two versions apart, so
    // swapped rows would show.
    spectrum->spectrumVersion = 4;
    return spectrum;
}

QByteArray productJson(std::shared_ptr<protocol::Spectrum> spectrum) {
    protocol::SpectrumProduct product;
    product.id = 5;
    product.spectrum = std::move(spectrum);
    return app_test::jsonText(product.toJson());
}

// Starts from a success and lets the change edit it, so a refusal has to set success to false
// itself. An empty function tests as false and is skipped, leaving a plain success.
QByteArray resultJson(const std::function<void(PublishResult &)> &change = {}) {
    PublishResult result;
    result.success = true;
    if (change)
        change(result);
    return app_test::jsonText(result.toJson());
}

// Both ids are optional: a finding with neither has nothing to be located by, which is what the
// jump tests turn on.
std::shared_ptr<PublishModerationViolation> finding(const QString &field,
                                                    std::optional<QUuid> nodeId = {},
                                                    std::optional<QUuid> contentId = {}) {
    auto made = std::make_shared<PublishModerationViolation>();
    made->field = field;
    made->decision = QStringLiteral("block");
    made->nodeId = nodeId;
    made->problemContentId = contentId;
    made->keywords = {QStringLiteral("词")};
    // Markup in the snippet shows whether the dialog prints server text literally or renders it.
    made->snippet = QStringLiteral("<b>片段</b>");
    return made;
}

// A refusal by moderation with these findings.
QByteArray rejectedJson(QList<std::shared_ptr<PublishModerationViolation>> violations,
                        std::optional<QString> message = {}) {
    // Capturing by reference is fine here because resultJson runs the change before it returns,
    // while the arguments still live.
    return resultJson([&](PublishResult &r) {
        r.success = false;
        r.errorCode = PublishErrorCode::contentModerationRejected;
        r.errorMessage = message;
        r.violations = violations;
    });
}

// What the replaced hooks were called with, in call order. The first number of each entry is the
// product id, and the flag in statusDialogs is the refresh argument.
struct HookCalls {
    QList<std::int64_t> invalidated;
    QList<std::pair<std::int64_t, bool>> statusDialogs;
    QList<QWidget *> statusContexts;
};

class PublishErrataTest : public EditorDialogFixture {
protected:
    // Registers the product reply before starting the session, so the first load finds its answer.
    // It does not wait for that load; tests follow it with waitLoaded().
    void load(std::optional<std::int64_t> publishedVersion = 3,
              std::vector<state::Override> more = {}) {
        server.replyAlways("spectrumProduct", "findProductSpectrumNodes",
                           {.body = productJson(publishedSpectrum())});
        SessionSetup setup;
        setup.errata = true;
        setup.publishedVersion = publishedVersion;
        mindmap_editor::ErrataPublishHooks hooks;
        // Each hook holds its own copy of the shared pointer instead of the fixture, so the record
        // stays alive for as long as a hook can still be called.
        hooks.invalidateProductCaches = [calls = calls](state::Container &, std::int64_t id) {
            calls->invalidated.push_back(id);
        };
        // A coroutine lambda's captures live in the lambda object, not in the coroutine's frame.
        // That is harmless here as nothing suspends before co_return; a co_await added above a use
        // of calls would need the lambda to outlive it.
        hooks.showModerationStatusDialog = [calls = calls](QWidget *context, std::int64_t id,
                                                           bool refresh) -> QCoro::Task<> {
            calls->statusDialogs.push_back({id, refresh});
            calls->statusContexts.push_back(context);
            co_return;
        };
        setup.overrides = std::move(more);
        setup.overrides.push_back(
            mindmap_editor::errataPublishHooksProvider.overrideWithValue(hooks));
        start(std::move(setup));
    }

    // The brightness counts only when the window is created; with a window already there it is
    // ignored. The returned task is kept in shown for the dialog's lifetime, and the callback
    // counts into published. Events are drained before the lookup, and the result is null if no
    // dialog came up.
    PublishErrataDialog *openDialog(ui::Brightness brightness = ui::Brightness::light) {
        if (!window)
            showWindow(brightness);
        shown = mindmap_editor::showPublishErrataDialog(view, 5, [this] { ++published; });
        test_support::drainEvents();
        return dialog();
    }
    // Looks the dialog up afresh among the current overlays, so null means it has closed. Tests
    // use this to ask whether it is still open, because a pointer kept from before may no longer
    // be valid after a publish.
    PublishErrataDialog *dialog() const {
        for (ui::Overlay *overlay : overlays())
            if (auto *found = qobject_cast<PublishErrataDialog *>(overlay))
                return found;
        return nullptr;
    }
    // Found by object name, since the rejection notice is a general ui::Dialog with no type of its
    // own to cast to.
    ui::Dialog *rejectedDialog() const {
        for (ui::Overlay *overlay : overlays())
            if (overlay->objectName() == QStringLiteral("ErrataModerationRejectedDialog"))
                return qobject_cast<ui::Dialog *>(overlay);
        return nullptr;
    }
    QList<test_support::FakeServer::Request> publishes() const {
        QList<test_support::FakeServer::Request> found;
        for (const auto &request : server.requests())
            if (request.method == QStringLiteral("publishErrata"))
                found.push_back(request);
        return found;
    }
    int loads() const {
        int count = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto &request : server.requests())
            count += request.method == QStringLiteral("findProductSpectrumNodes");
        return count;
    }
    void press(PublishErrataDialog *shownDialog) { shownDialog->confirmButton()->click(); }
    // Presses confirm and waits until the publish has ended one way or another.
    void publishAndSettle(PublishErrataDialog *shownDialog) {
        // Counting first lets one test publish repeatedly. On a second publish the count is 1
        // beforehand, so the wait needs 2 requests; without it, the idle state left by the first
        // publish could end the wait too early.
        const auto before = publishes().size();
        press(shownDialog);
        // The dialog is looked up again on each poll because a success destroys the one passed in.
        // A failed assertion here returns from this helper only, so the calling test goes on and
        // its own checks run.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return publishes().size() > before && (!dialog() || !dialog()->isPublishing());
        }));
        // Lets the work queued behind the end of the publish, such as toasts and closing, run
        // before the caller looks.
        test_support::drainEvents();
    }

    // Belongs to the fixture object, so it starts empty for each test but is not cleared by the
    // TearDown and SetUp that some tests run inside a loop.
    std::shared_ptr<HookCalls> calls = std::make_shared<HookCalls>();
    QCoro::Task<> shown;
    int published = 0;
};

TEST_F(PublishErrataTest, ShowsTheSessionAndItsVersions) {
    // The baseline prefers the route's version and falls back to the spectrum's: route 3 with
    // spectrum 4 gives "3" and "4", no route version with spectrum 4 gives "4" twice, and with
    // neither both rows read as unknown.
    const struct {
        const char *name;
        std::optional<std::int64_t> routeVersion;
        std::optional<std::int64_t> spectrumVersion;
        QString baseline;
        QString current;
    } rows[] = {
        {"the route's published version", 3, 4, "3", "4"},
        {"no route version: the spectrum's under both", std::nullopt, 4, "4", "4"},
        {"neither", std::nullopt, std::nullopt, "未知", "未知"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The test framework has already set the fixture up before the body, so each row first
        // tears that down and builds anew. The last row's state is left for the framework's own
        // TearDown.
        TearDown();
        TempDirTest::SetUp();
        auto spectrum = publishedSpectrum();
        spectrum->spectrumVersion = row.spectrumVersion;
        // The reply is held so that the dialog can be examined before anything has loaded; load()
        // would answer at once, so the session is set up by hand here.
        server.replyAlways("spectrumProduct", "findProductSpectrumNodes",
                           {.body = productJson(spectrum), .held = true});
        SessionSetup setup;
        setup.errata = true;
        setup.publishedVersion = row.routeVersion;
        start(std::move(setup));
        PublishErrataDialog *shownDialog = openDialog();
        ASSERT_NE(shownDialog, nullptr);
        EXPECT_EQ(shownDialog->titleLabel()->text(), kTitle);
        EXPECT_EQ(shownDialog->introText(), QStringLiteral("正在准备当前勘误会话。"));
        EXPECT_FALSE(shownDialog->rowsShown());
        EXPECT_FALSE(shownDialog->confirmButton()->isEnabled()) << "nothing loaded to publish";
        EXPECT_TRUE(shownDialog->cancelButton()->isEnabled());
        // Called directly because the confirm button is disabled at this point: the handler must
        // refuse by itself and say why.
        test_support::awaitTask(shownDialog->handlePublish());
        EXPECT_EQ(plainToasts().last(), QStringLiteral("题谱尚未加载完成，暂时无法发布勘误"));

        // Makes sure the request has reached the server, so there is a reply for releaseHeld() to
        // let go.
        ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
        server.releaseHeld();
        ASSERT_TRUE(waitLoaded());
        test_support::drainEvents();
        EXPECT_EQ(shownDialog->introText(),
                  QStringLiteral("将对已发布题谱发起一次内容级勘误发布，节点结构、顺序、题目槽位与 "
                                 "solutionFlow 绑定必须保持不变。"));
        EXPECT_TRUE(shownDialog->rowsShown());
        EXPECT_EQ(shownDialog->rowValue(QStringLiteral("题谱")), QStringLiteral("函数勘误"));
        EXPECT_EQ(shownDialog->rowValue(QStringLiteral("节点数")), QStringLiteral("3"));
        EXPECT_EQ(shownDialog->rowValue(QStringLiteral("题目数")), QStringLiteral("3"));
        EXPECT_EQ(shownDialog->rowValue(QStringLiteral("基线版本")), row.baseline);
        EXPECT_EQ(shownDialog->rowValue(QStringLiteral("当前版本")), row.current);
        EXPECT_TRUE(shownDialog->confirmButton()->isEnabled());
        EXPECT_EQ(shownDialog->confirmButton()->text(), QStringLiteral("确认发布勘误"));
        EXPECT_LE(shownDialog->card()->width(), PublishErrataDialog::maxCardWidth);
        shownDialog->cancelButton()->click();
        test_support::drainEvents();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_TRUE(publishes().isEmpty());
    }
}

TEST_F(PublishErrataTest, SendsTheHistoryByteForByteAndAnnouncesTheSuccess) {
    load();
    ASSERT_TRUE(waitLoaded());
    // A correction made in the session: the revision carries the history, not the product.
    auto corrected = std::make_shared<ServerNode>(*mindmap().nodeById(idOf("B")));
    corrected->title = QStringLiteral("B 更正");
    // The edit goes through the notifier so that it becomes part of the session's history. The
    // node was copied first, which leaves the stored one as it was until this call.
    root->notifier(editMindmapProvider).editContent(corrected);
    server.replyAlways("spectrumProduct", "publishErrata", {.body = resultJson()});
    PublishErrataDialog *shownDialog = openDialog();
    ASSERT_NE(shownDialog, nullptr);
    // Taken after the session has loaded, so the one extra load expected later can only be the
    // reload after the publish.
    const int loadsBefore = loads();

    publishAndSettle(shownDialog);

    ASSERT_EQ(publishes().size(), 1);
    // The expected request is built from a second, untouched spectrum. It is compared as raw text,
    // not as parsed JSON, so the order of keys and the list form of the flows count too.
    auto expected = std::make_shared<protocol::PublishErrataRequest>();
    expected->spectrumProductId = 5;
    expected->spectrum = publishedSpectrum();
    // Index 1 is B, as publishedSpectrum() lists its nodes A, B, C. The other nodes must go out
    // exactly as they came in.
    expected->spectrum->nodes[1] = std::make_shared<ServerNode>(*corrected);
    // The session reads flows as a list even when the product sent none: both are lists here.
    EXPECT_EQ(publishes()[0].body, QByteArray("{\"request\":") +
                                       app_test::jsonText(expected->toJson()) +
                                       QByteArray(",\"method\":\"publishErrata\"}"));
    EXPECT_EQ(loads(), loadsBefore + 1) << "the session reloaded from the server";
    EXPECT_EQ(calls->invalidated, QList<std::int64_t>{5});
    EXPECT_EQ(published, 1);
    EXPECT_EQ(dialog(), nullptr);
    // Successes are looked for among the area toasts, refusals and failures among the plain ones.
    EXPECT_EQ(areaToasts(), QStringList{QStringLiteral("勘误发布成功")});
    EXPECT_TRUE(calls->statusDialogs.isEmpty());
}

TEST_F(PublishErrataTest, VideosUnderReviewOpenTheModerationStatusThatRefreshesItself) {
    load();
    ASSERT_TRUE(waitLoaded());
    server.replyAlways("spectrumProduct", "publishErrata",
                       {.body = resultJson([](PublishResult &r) {
                            // The result is still a success; one pending job id is enough to
                            // change the toast and bring up the status dialog.
                            r.pendingVideoJobIds = QList<QString>{QStringLiteral("job-1")};
                        })});
    publishAndSettle(openDialog());
    // publishAndSettle is satisfied once the publish dialog has closed, and the status hook may be
    // called only after that.
    ASSERT_TRUE(test_support::waitUntil([&] { return !calls->statusDialogs.isEmpty(); }));
    EXPECT_EQ(areaToasts(), QStringList{QStringLiteral("勘误已提交，媒体审核中")});
    EXPECT_EQ(calls->statusDialogs, (QList<std::pair<std::int64_t, bool>>{{5, true}}));
    // The context must be the view that opened the dialog, because the publish dialog itself has
    // closed by then.
    EXPECT_EQ(calls->statusContexts, QList<QWidget *>{view}) << "on the stored context";
    EXPECT_EQ(published, 1);
}

TEST_F(PublishErrataTest, ARefusalByModerationListsTheFindingsAndJumpsToTheFirstLocatable) {
    load();
    ASSERT_TRUE(waitLoaded());
    // The subscriptions stay in holds, so both providers have a listener from before the publish
    // until they are read at the end.
    holds.push_back(root->listen(app::issueJumpTargetProvider, [](auto, auto &) {}));
    holds.push_back(root->listen(tools::workspaceLayoutProvider, [](auto, auto &) {}));
    test_support::drainEvents();
    // Starting from the single layout makes the dual layout at the end proof that the jump
    // switched it.
    root->notifier(tools::workspaceLayoutProvider).setLayout(tools::WorkspaceLayout::single);
    server.replyAlways(
        "spectrumProduct", "publishErrata",
        {.body = rejectedJson({finding("title"), finding("answer", std::nullopt, idOf("c2")),
                               finding("intro", idOf("A")), finding("name"), finding("x")})});
    // Of the five findings, the first has no id, so the jump must skip it and take the second,
    // which names c2. The third names node A but comes too late. Three are listed, and the
    // remaining 5 - 3 = 2 are only counted.
    publishAndSettle(openDialog());
    ASSERT_TRUE(test_support::waitUntil([&] { return rejectedDialog() != nullptr; }));
    EXPECT_EQ(dialog(), nullptr) << "the publish dialog closed first";
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(calls->invalidated.isEmpty());
    ui::Dialog *rejected = rejectedDialog();
    EXPECT_EQ(rejected->titleLabel()->text(), QStringLiteral("勘误未通过审核"));
    QStringList lines;
    for (QLabel *label : rejected->findChildren<QLabel *>())
        if (label->parentWidget() && label != rejected->titleLabel())
            lines.push_back(label->text());
    // The refusal came without a message, so the first line is the dialog's own default text; the
    // next test sends one and expects that instead.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("内容审核未通过，请根据提示修改后重试。"),
                                  QStringLiteral("• 标题（命中词：词） 片段：<b>片段</b>"),
                                  QStringLiteral("• 答案（命中词：词） 片段：<b>片段</b>"),
                                  QStringLiteral("• 介绍（命中词：词） 片段：<b>片段</b>"),
                                  QStringLiteral("... 还有 2 项违规内容")}));
    // QLabel detects rich text by default and would render the snippet's bold tags, so every label
    // has to be set to plain text explicitly.
    for (QLabel *label : rejected->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "the server's text is plain";
    ASSERT_NE(action(rejected, QStringLiteral("我知道了")), nullptr);

    action(rejected, QStringLiteral("一键定位"))->click();
    test_support::drainEvents();
    EXPECT_EQ(rejectedDialog(), nullptr);
    // The expected target takes its content id and field from the second finding, and the
    // spectrum's id, not the product's. The finding has no node id, so none is set here.
    app::IssueJumpTarget jump;
    jump.spectrumId = 11;
    jump.problemContentId = idOf("c2");
    jump.field = QStringLiteral("answer");
    EXPECT_EQ(root->read(app::issueJumpTargetProvider), jump);
    EXPECT_EQ(root->read(tools::workspaceLayoutProvider).layout, tools::WorkspaceLayout::dual);
}

TEST_F(PublishErrataTest, ARefusalWithNothingToLocateOffersNoJump) {
    load();
    ASSERT_TRUE(waitLoaded());
    // Three findings without ids cover two limits at once: nothing can be located, and three is
    // the most that is listed without a line counting the rest.
    server.replyAlways("spectrumProduct", "publishErrata",
                       {.body = rejectedJson({finding("title"), finding("name"), finding("x")},
                                             QStringLiteral("审核未通过"))});
    publishAndSettle(openDialog());
    ASSERT_TRUE(test_support::waitUntil([&] { return rejectedDialog() != nullptr; }));
    ui::Dialog *rejected = rejectedDialog();
    EXPECT_EQ(action(rejected, QStringLiteral("一键定位")), nullptr);
    QStringList texts;
    for (QLabel *label : rejected->findChildren<QLabel *>())
        texts.push_back(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("审核未通过")));
    EXPECT_FALSE(texts.join('\n').contains(QStringLiteral("还有"))) << "three: all shown";
    action(rejected, QStringLiteral("我知道了"))->click();
    test_support::drainEvents();
    EXPECT_TRUE(overlays().isEmpty());
}

TEST_F(PublishErrataTest, OtherRefusalsAreToldAndTheDialogStays) {
    // A message from the server is shown as it is; without one the general failure text appears,
    // whether or not there is an error code.
    const struct {
        const char *name;
        std::optional<PublishErrorCode> code;
        std::optional<QString> message;
        QString toast;
    } rows[] = {
        {"a message", PublishErrorCode::insufficientBalance, QStringLiteral("积分不足"),
         QStringLiteral("积分不足")},
        {"no message", PublishErrorCode::invalidOperation, std::nullopt,
         QStringLiteral("发布勘误失败")},
        {"no code, no message", std::nullopt, std::nullopt, QStringLiteral("发布勘误失败")},
    };
    load();
    ASSERT_TRUE(waitLoaded());
    PublishErrataDialog *shownDialog = openDialog();
    // All rows use the same open dialog, which also proves that it can publish again after each
    // refusal. The reply registered last has to be the one that answers.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        server.replyAlways("spectrumProduct", "publishErrata",
                           {.body = resultJson([&](PublishResult &r) {
                                r.success = false;
                                r.errorCode = row.code;
                                r.errorMessage = row.message;
                            })});
        publishAndSettle(shownDialog);
        // Has to stop the test on failure, since the lines below use the pointer.
        ASSERT_EQ(dialog(), shownDialog) << "still open";
        // Toasts pile up over the rows, so only the newest belongs to this one.
        EXPECT_EQ(plainToasts().last(), row.toast);
        EXPECT_FALSE(shownDialog->isPublishing());
        EXPECT_TRUE(shownDialog->confirmButton()->isEnabled());
        EXPECT_TRUE(shownDialog->dismissible());
    }
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(calls->invalidated.isEmpty());
    EXPECT_TRUE(areaToasts().isEmpty());
}

TEST_F(PublishErrataTest, AFailedCallGoesToTheErrorHandler) {
    // Created before the publish so that the handler's log line is captured.
    app_test::LogCapture log;
    load();
    ASSERT_TRUE(waitLoaded());
    server.replyAlways("spectrumProduct", "publishErrata", {.status = 500, .body = "boom"});
    PublishErrataDialog *shownDialog = openDialog();
    publishAndSettle(shownDialog);
    EXPECT_EQ(dialog(), shownDialog);
    EXPECT_FALSE(shownDialog->isPublishing());
    EXPECT_FALSE(plainToasts().isEmpty()) << "the handler's message";
    const bool tagged = std::any_of(log.lines().begin(), log.lines().end(), [](const QString &l) {
        return l.startsWith(QStringLiteral("[PublishErrataDialog.handlePublish] [AppError]"));
    });
    EXPECT_TRUE(tagged) << log.lines().join('\n').toStdString();
    EXPECT_EQ(published, 0);
}

TEST_F(PublishErrataTest, OutsideAnErrataSessionNothingIsSent) {
    // The session is still set up as an errata one; only the editor config is replaced by the
    // plain editable one, which alone must be enough to block the publish.
    load(3, {authoring::mindmapEditorConfigProvider.overrideWithValue(
                &authoring::MindmapEditorConfig::editable)});
    ASSERT_TRUE(waitLoaded());
    PublishErrataDialog *shownDialog = openDialog();
    // Calls the handler directly, so the refusal is tested whatever state the button is in.
    test_support::awaitTask(shownDialog->handlePublish());
    EXPECT_EQ(plainToasts(), QStringList{QStringLiteral("当前会话不支持发布勘误")});
    EXPECT_TRUE(publishes().isEmpty());
    EXPECT_FALSE(shownDialog->isPublishing());
}

TEST_F(PublishErrataTest, WhilePublishingOnePressCountsAndNeitherEscapeNorTheBarrierClose) {
    load();
    ASSERT_TRUE(waitLoaded());
    server.replyAlways("spectrumProduct", "publishErrata", {.body = resultJson(), .held = true});
    PublishErrataDialog *shownDialog = openDialog();
    press(shownDialog);
    // The second click and the direct call below are both extra presses. The direct call bypasses
    // the disabled button, and awaiting it while the reply is still held shows that it returns at
    // once and does not join the running publish.
    press(shownDialog);
    test_support::awaitTask(shownDialog->handlePublish());
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    test_support::drainEvents();
    EXPECT_TRUE(shownDialog->isPublishing());
    EXPECT_EQ(shownDialog->confirmButton()->text(), QStringLiteral("发布中..."));
    EXPECT_FALSE(shownDialog->confirmButton()->isEnabled());
    EXPECT_FALSE(shownDialog->cancelButton()->isEnabled());

    QTest::keyClick(shownDialog, Qt::Key_Escape);
    // The point (4, 4) is at the dialog widget's corner, away from the card, so the click lands on
    // the barrier.
    QTest::mouseClick(shownDialog, Qt::LeftButton, {}, QPoint(4, 4));
    test_support::drainEvents();
    EXPECT_EQ(dialog(), shownDialog) << "the publish is still shown";

    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return dialog() == nullptr; }));
    test_support::drainEvents();
    EXPECT_EQ(publishes().size(), 1) << "one publish for three presses";
    EXPECT_EQ(areaToasts(), QStringList{QStringLiteral("勘误发布成功")});
    EXPECT_EQ(published, 1);
}

TEST_F(PublishErrataTest, APublishTheServerTookIsReportedEvenWhenTheDialogWasClosedMeanwhile) {
    load();
    ASSERT_TRUE(waitLoaded());
    server.replyAlways("spectrumProduct", "publishErrata", {.body = resultJson(), .held = true});
    PublishErrataDialog *shownDialog = openDialog();
    press(shownDialog);
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    // Closed from outside, as closing every dialog above the page does.
    app::popUntilEditPage(view);
    test_support::drainEvents();
    ASSERT_EQ(dialog(), nullptr);
    // Counted after the closing and before the release, so the one load added must come from the
    // publish that ran on. From here on shownDialog must not be used.
    const int loadsBefore = loads();

    server.releaseHeld();
    // With no dialog left to watch, the toast marks the end. The checks below run without a
    // further wait, so the reload, the cache hook and the callback must be done by the time this
    // wait returns.
    ASSERT_TRUE(test_support::waitUntil([&] { return !areaToasts().isEmpty(); }));
    EXPECT_EQ(areaToasts(), QStringList{QStringLiteral("勘误发布成功")});
    EXPECT_EQ(loads(), loadsBefore + 1);
    EXPECT_EQ(calls->invalidated, QList<std::int64_t>{5});
    EXPECT_EQ(published, 1);
}

TEST_F(PublishErrataTest, AFailedReloadAfterASuccessStillAnnouncesIt) {
    app_test::LogCapture log;
    load();
    // This wait has to come before the failing reply is registered, or the first load could fail
    // as well and there would be no session to publish.
    ASSERT_TRUE(waitLoaded());
    // The reload after the publish fails; the product has its errata all the same.
    server.replyAlways("spectrumProduct", "findProductSpectrumNodes",
                       {.status = 500, .body = "down"});
    server.replyAlways("spectrumProduct", "publishErrata", {.body = resultJson()});
    publishAndSettle(openDialog());
    ASSERT_TRUE(test_support::waitUntil([&] { return !areaToasts().isEmpty(); }));
    EXPECT_EQ(areaToasts().last(), QStringLiteral("勘误发布成功"));
    EXPECT_EQ(calls->invalidated, QList<std::int64_t>{5});
    EXPECT_EQ(published, 1);
    EXPECT_EQ(dialog(), nullptr);
    // The failure must be logged under the publish handler's tag even though the user is told of a
    // success.
    const bool tagged = std::any_of(log.lines().begin(), log.lines().end(), [](const QString &l) {
        return l.startsWith(QStringLiteral("[PublishErrataDialog.handlePublish] [AppError]"));
    });
    EXPECT_TRUE(tagged) << "the failed reload is reported";
}

TEST_F(PublishErrataTest, GalleryLoadedPublishingAndRejectedLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    // Renders the window to an image file. A failed save returns from this lambda only, so the
    // remaining pictures are still attempted.
    const auto save = [this](const QString &name) {
        test_support::drainEvents();
        // Twice the size in pixels with a device pixel ratio of 2 gives a sharper picture in the
        // same layout: a window of 400 by 300 becomes an image of 800 by 600. The ratio must be
        // set before the painter starts on the image.
        QImage image(window->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        QPainter painter(&image);
        window->render(&painter);
        // The painter has to let go of the image before it is saved.
        painter.end();
        const QString file = QStringLiteral(GALLERY_DIR "/") + name;
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    };
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        // openDialog() applies a brightness only to a new window, so each mode starts from a
        // rebuilt fixture.
        TearDown();
        TempDirTest::SetUp();
        load();
        ASSERT_TRUE(waitLoaded());
        // The first finding names a node and there are five in all, so the rejected picture
        // includes the jump button and the line counting the rest. Holding the reply keeps the
        // dialog in its publishing state long enough to be drawn.
        server.replyAlways(
            "spectrumProduct", "publishErrata",
            {.body = rejectedJson({finding("title", idOf("A")), finding("answer"),
                                   finding("problem"), finding("name"), finding("x")}),
             .held = true});
        PublishErrataDialog *shownDialog = openDialog(brightness);
        save(QStringLiteral("zinc-%1-publish-errata.png").arg(mode));
        press(shownDialog);
        ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
        save(QStringLiteral("zinc-%1-publish-errata-publishing.png").arg(mode));
        server.releaseHeld();
        ASSERT_TRUE(test_support::waitUntil([&] { return rejectedDialog() != nullptr; }));
        save(QStringLiteral("zinc-%1-publish-errata-rejected.png").arg(mode));
        // Closes the notice and lets the closing finish before the next round tears the fixture
        // down.
        rejectedDialog()->done();
        test_support::drainEvents();
    }
}

}  // namespace
}  // namespace editor_dialog_test
