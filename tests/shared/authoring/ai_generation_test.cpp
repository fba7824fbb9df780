// The AI draft: the request sent, every failure the reply can carry, the recharge and retry,
// the merge of a draft whose ids collide with the map's, and the injection as one undo step.

#include "edit_mindmap_session.h"
#include "protocol/client/client.h"
#include "protocol/features/ai/ai.h"
#include "services/core/core_providers.h"
#include "shared/authoring/ai_generation_controller.h"
#include "shared/authoring/node_validation.h"
#include "shared/authoring/node_validation_hook.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "widget_test_helpers.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>

namespace edit_mindmap_test {
namespace {

using namespace std::chrono_literals;
using protocol::AiGenerationDraftPayload;
using protocol::AiGenerationErrorCode;
using protocol::AiGenerationResponse;
using protocol::SolutionFlow;
using protocol::SolutionFlowScopeKind;
using test_support::awaitTask;
using test_support::FakeServer;
using Status = AiGenerationUiStatus;

// The form without braces, in lower case, in which the merge writes a section flow's scope.
QString idText(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// What one opening of the replaced recharge dialog was asked with. A test reads these to see
// whether the dialog was needed and which figures reached it.
struct RechargeCall {
    std::optional<int> requiredPoints;
    std::optional<std::int64_t> balance;
    QString reason;
};

std::shared_ptr<protocol::ViolationMarker> marker(std::optional<QUuid> nodeId, const QString &field,
                                                  std::optional<QString> label = {}) {
    auto result = std::make_shared<protocol::ViolationMarker>();
    result->nodeId = nodeId;
    result->field = field;
    result->label = label;
    return result;
}

// The segment has one claim, whose target may be missing. That lets a test check both a target
// that follows a renamed node and one that must stay empty.
std::shared_ptr<protocol::SolutionSegment> claimSegment(const QString &name,
                                                        std::optional<QUuid> claimTarget = {}) {
    auto result = std::make_shared<protocol::SolutionSegment>();
    result->id = idOf(name);
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    claim->targetSubtypeNodeId = claimTarget;
    result->matchClaims = {claim};
    return result;
}

// What scopeRefId holds depends on the kind: the text of a node's id for a section, a problem's
// temporary id for a problem. The merge has to follow both.
std::shared_ptr<SolutionFlow>
namedFlow(const QString &name, SolutionFlowScopeKind kind, const QString &scopeRefId,
          QList<std::shared_ptr<protocol::SolutionSegment>> segments = {}) {
    auto result = std::make_shared<SolutionFlow>();
    result->id = idOf(name);
    result->scopeKind = kind;
    result->scopeRefId = scopeRefId;
    result->segments = std::move(segments);
    return result;
}

// The map: root A with child B, a stored problem with temporary id "t1" on B, and flow F1
// with segment S1 on section A.
EditSpectrumPtr generationSpectrum() {
    auto b = makeNode("B", {}, {problemWith(std::nullopt, "old", QStringLiteral("t1"))});
    auto editSpectrum = makeEditSpectrum(
        {makeNode("A", {"B"}), b}, idsOf({"A"}),
        QList<std::shared_ptr<SolutionFlow>>{namedFlow("F1", SolutionFlowScopeKind::section,
                                                       idText(idOf("A")), {claimSegment("S1")})});
    // The draft brings this same marker again, and the merged list must still hold it once.
    editSpectrum->violationMarkers = {marker(idOf("B"), "title", QStringLiteral("old"))};
    return editSpectrum;
}

// A draft that reuses the map's ids A, F1, S1 and temporary id "t1", next to fresh ids N, S2.
std::shared_ptr<AiGenerationDraftPayload> collidingDraft() {
    // Each reused id is named from several places, so a rename that misses one of them breaks a
    // check in the merge tests.
    auto draft = std::make_shared<AiGenerationDraftPayload>();
    // The temporary id has spaces around it while flow F2 below refers to plain t1, so the two
    // meet only if the merge trims the id.
    auto a = makeNode("A", {"N"}, {problemWith(idOf("C9"), "draft stem", QStringLiteral(" t1 "))});
    a->title = QStringLiteral("draft A");
    // A content id the draft brings along. The merge must drop it, since the draft's problem is a
    // new one to the map.
    a->problems[0]->content->id = idOf("C9");
    auto n = makeNode("N", {}, {problemWith(std::nullopt, "no temp id")});
    draft->nodes = {a, n};
    draft->rootNodeOrder = idsOf({"A"});

    // Upper case on purpose: the scope must be matched as an id and not as text. The claim of S1
    // points at A and the one of S2 at nothing.
    auto sectionFlow = namedFlow("F1", SolutionFlowScopeKind::section, idText(idOf("A")).toUpper(),
                                 {claimSegment("S1", idOf("A")), claimSegment("S2")});
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    // The edge and the reference name F1, A and S1, which have to be replaced, next to S2 and N,
    // which have to stay.
    edge->fromSegmentId = idOf("S1");
    edge->toSegmentId = idOf("S2");
    sectionFlow->edges = {edge};
    auto reference = std::make_shared<protocol::SolutionFlowNodeRef>();
    reference->flowId = idOf("F1");
    reference->ownerNodeId = idOf("A");
    reference->refParentSegmentId = idOf("S1");
    reference->refedNodeId = idOf("N");
    sectionFlow->refs = {reference};
    draft->solutionFlows = {sectionFlow,
                            namedFlow("F2", SolutionFlowScopeKind::problem, QStringLiteral("t1"))};

    // The first two markers are equal and the third is already in the map, so of these three just
    // one is new.
    draft->violationMarkers = {marker(idOf("A"), "title", QStringLiteral("x")),
                               marker(idOf("A"), "title", QStringLiteral("x")),
                               marker(idOf("B"), "title", QStringLiteral("old"))};
    return draft;
}

// A successful reply whose payload may be anything the test builds, even one without a root order.
QByteArray draftReply(std::shared_ptr<AiGenerationDraftPayload> draft) {
    AiGenerationResponse reply;
    reply.success = true;
    reply.status = protocol::AiGenerationTaskStatus::succeeded;
    reply.draftPayload = std::move(draft);
    return app_test::jsonText(reply.toJson());
}

// The points and the balance are sent with whatever code the test gives, so a test can check that
// codes other than the insufficient balance ignore them.
QByteArray failureReply(std::optional<AiGenerationErrorCode> code, std::optional<QString> message,
                        std::optional<std::int64_t> points = {},
                        std::optional<std::int64_t> balance = {}) {
    AiGenerationResponse reply;
    reply.success = false;
    reply.status = protocol::AiGenerationTaskStatus::failed;
    reply.errorCode = code;
    reply.errorMessage = message;
    reply.requiredPoints = points;
    reply.currentBalance = balance;
    return app_test::jsonText(reply.toJson());
}

// Runs the real controller and editor session against the fake server. The recharge dialog and the
// node validation are replaced by functions that the tests steer through shared values.
class AiGenerationTest : public ::testing::Test {
protected:
    AiGenerationTest() {
        // Short limits, so a request that gets no reply fails the test within seconds.
        protocol::ClientTimeouts timeouts;
        timeouts.connection = 2s;
        timeouts.replyStart = 2s;
        client = std::make_shared<protocol::Client>(server.url(), timeouts);
        // The functions below capture these shared pointers and not the fixture. A test changes
        // the pointed-to values after construction, and the functions read them when they are
        // called.
        auto calls = recharges;
        auto answer = rechargeAnswer;
        auto warnings = warningsPerNode;
        session = std::make_unique<Session>(
            generationSpectrum(),
            std::vector<state::Override>{
                app::clientProvider.overrideWithValue(client),
                showRechargeDialogProvider.overrideWithValue(
                    [calls, answer](QPointer<QWidget>, std::optional<int> points,
                                    std::optional<std::int64_t> balance,
                                    QString reason) -> QCoro::Task<std::optional<bool>> {
                        // Notes the call and answers at once. There is no suspension before the
                        // captures are read, so the coroutine does not depend on the lambda
                        // outliving a wait.
                        calls->append({points, balance, reason});
                        const std::optional<bool> result = *answer;
                        co_return result;
                    }),
                validateNodeWithContextProvider.overrideWithValue(
                    [warnings](const protocol::ServerNode &node, const QList<NodeRefPtr> &refs,
                               const QList<FlowPtr> &flows, const ViolationMarkers &markers) {
                        // Below zero: the workspace's own validation.
                        if (*warnings < 0)
                            return validateNodeWithContext(node, refs, flows, markers);
                        QStringList messages;
                        // Titles that start with warn get as many messages as the test asked for
                        // and the others get none, so a test can work out the total by counting
                        // nodes.
                        if (node.title.startsWith(QStringLiteral("warn")))
                            for (int i = 0; i < *warnings; ++i)
                                messages.append(QStringLiteral("warning"));
                        return NodeValidationStatus({}, messages);
                    }),
            });
        // The empty listener keeps the controller alive between calls. One test drops it to
        // release the controller in the middle of a request.
        keepController = session->container()->listen(aiGenerationControllerProvider,
                                                      [](const auto *, const auto &) {});
        dialog = new QWidget;
    }
    // A test may have deleted the dialog already. The QPointer is null then, and deleting null
    // does nothing.
    ~AiGenerationTest() override { delete dialog; }

    AiGenerationController &controller() {
        return session->container()->notifier(aiGenerationControllerProvider);
    }
    const AiGenerationUiState &uiState() {
        return session->container()->read(aiGenerationControllerProvider);
    }
    // Blocks until the generation has ended. Tests that act in the middle of a request start the
    // task themselves and wait for it later.
    bool generate(const QString &text) {
        QCoro::Task<bool> task = controller().generateAndInject(dialog, text);
        return awaitTask(std::move(task));
    }
    // Lists the toasts since the session began, with the newest last.
    QStringList toastTitles() const {
        QStringList titles;
        for (const auto &toast : session->toasts())
            titles.append(toast.title);
        return titles;
    }
    // Filters by endpoint and method, so requests of other kinds do not count.
    int generateCalls() const {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.endpoint == "aiSpectrum" && request.method == "generateDraft";
        return count;
    }

    FakeServer server;
    std::shared_ptr<protocol::Client> client;
    // These shared values have initializers here because the constructor body copies the pointers
    // into the overrides.
    std::shared_ptr<QList<RechargeCall>> recharges = std::make_shared<QList<RechargeCall>>();
    // True stands for a paid recharge, and an empty value for a dialog closed without an answer.
    std::shared_ptr<std::optional<bool>> rechargeAnswer =
        std::make_shared<std::optional<bool>>(false);
    // The number of messages for a node whose title starts with warn; below zero the real
    // validation runs.
    std::shared_ptr<int> warningsPerNode = std::make_shared<int>(0);
    std::unique_ptr<Session> session;
    state::Subscription keepController;
    QPointer<QWidget> dialog;
};

// The input is trimmed before it is sent and before it is remembered for a retry.
TEST_F(AiGenerationTest, Request_IsSentByteForByte_AndTheDraftIsMerged) {
    server.reply("aiSpectrum", "generateDraft", {.body = draftReply(collidingDraft())});

    EXPECT_TRUE(generate(QStringLiteral("  函数与导数 \n")));

    ASSERT_EQ(server.requests().size(), 1);
    const auto &request = server.requests()[0];
    EXPECT_EQ(request.verb, "POST");
    // Compared as bytes, so the order of the keys counts as much as their values.
    EXPECT_EQ(request.body,
              R"({"request":{"__className__":"AiGenerationRequest","spectrumId":7,)"
              R"("inputText":"函数与导数","schemaVersion":1,"promptVersion":"draft-v1",)"
              R"("modelVersion":"mock-v1"},"method":"generateDraft"})");
    EXPECT_EQ(uiState(), (AiGenerationUiState{Status::success, QStringLiteral("已生成草稿")}));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("已注入 AI 草稿，请人工复核后发布")});
    // A and B of the map, and the two nodes of the draft.
    EXPECT_EQ(session->history().nodes.size(), 4);
    EXPECT_EQ(controller().lastInput(), QStringLiteral("函数与导数"));
}

// Blank text is turned down before the network is reached, and it is not remembered, so a retry
// would not find it.
TEST_F(AiGenerationTest, BlankInput_FailsWithoutACall) {
    EXPECT_FALSE(generate(QStringLiteral(" \t\n ")));

    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(uiState(),
              (AiGenerationUiState{Status::failure, QStringLiteral("请输入有效文本后再试")}));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("请输入有效文本后再试")});
    EXPECT_EQ(controller().lastInput(), QString());
}

// With nothing to repeat there is a toast but no failure: the state stays as it was at the start.
TEST_F(AiGenerationTest, RetryLast_WithoutAnInput_SaysSo) {
    QCoro::Task<bool> task = controller().retryLast(dialog);
    EXPECT_FALSE(awaitTask(std::move(task)));
    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(uiState(), AiGenerationUiState{});
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("暂无可重试的 AI 生成请求")});
}

// The server's message wins when it has text, after trimming; otherwise the error code picks the
// text. A message of three spaces counts as missing and falls back to the general text.
TEST_F(AiGenerationTest, FailureReply_ShowsTheServerMessageOrTheTableText) {
    struct Row {
        std::optional<AiGenerationErrorCode> code;
        std::optional<QString> serverMessage;
        QString expected;
    };
    using Code = AiGenerationErrorCode;
    const QList<Row> rows = {
        {Code::moderationRejected, {}, QStringLiteral("内容未通过审核，请调整后重试")},
        {Code::invalidInput, {}, QStringLiteral("输入不合法，请检查后重试")},
        {Code::aiTimeout, {}, QStringLiteral("生成超时，请稍后重试")},
        {Code::parseFailed, {}, QStringLiteral("生成结果解析失败，请重试")},
        {Code::staleSnapshot, {}, QStringLiteral("当前编辑快照已过期，请刷新后重试")},
        {Code::lockConflict, {}, QStringLiteral("检测到编辑冲突，请刷新后重试")},
        {Code::unknown, {}, QStringLiteral("生成失败，请稍后重试")},
        {std::nullopt, QStringLiteral("   "), QStringLiteral("生成失败，请稍后重试")},
        {Code::aiTimeout, QStringLiteral("  模型繁忙 "), QStringLiteral("模型繁忙")},
        {std::nullopt, QStringLiteral("服务维护中"), QStringLiteral("服务维护中")},
    };
    int row = 0;
    for (const auto &[code, serverMessage, expected] : rows) {
        SCOPED_TRACE(row++);
        // The points 10 and the balance 3 go with each row, yet the expected state has neither,
        // and no recharge is opened.
        server.replyAlways("aiSpectrum", "generateDraft",
                           {.body = failureReply(code, serverMessage, 10, 3)});
        // Toasts pile up over the rows, so each row checks for exactly one more.
        const int toastsBefore = int(session->toasts().size());

        EXPECT_FALSE(generate(QStringLiteral("题目")));

        EXPECT_EQ(uiState(), (AiGenerationUiState{Status::failure, expected}));
        ASSERT_EQ(session->toasts().size(), toastsBefore + 1);
        EXPECT_EQ(session->toasts().back().title, expected);
    }
    EXPECT_TRUE(recharges->isEmpty());
    // Just A and B of the map: a failure adds nothing.
    EXPECT_EQ(session->history().nodes.size(), 2);
}

// A reply marked as successful but without a payload counts as a failure with a message of its
// own.
TEST_F(AiGenerationTest, NoDraftInASuccessfulReply_Fails) {
    AiGenerationResponse reply;
    reply.success = true;
    server.reply("aiSpectrum", "generateDraft", {.body = app_test::jsonText(reply.toJson())});

    EXPECT_FALSE(generate(QStringLiteral("题目")));

    EXPECT_EQ(uiState(),
              (AiGenerationUiState{Status::failure, QStringLiteral("生成失败：服务端未返回草稿")}));
}

// The wording for a server error is not fixed here. What counts is that there is one, and that the
// state and the toast carry the same text.
TEST_F(AiGenerationTest, ServerError_IsClassifiedIntoTheState) {
    server.reply("aiSpectrum", "generateDraft", {.status = 500, .body = "boom"});

    EXPECT_FALSE(generate(QStringLiteral("题目")));

    EXPECT_EQ(uiState().status, Status::failure);
    ASSERT_TRUE(uiState().message.has_value());
    EXPECT_FALSE(uiState().message->isEmpty());
    EXPECT_EQ(toastTitles(), QStringList{*uiState().message});
    EXPECT_EQ(session->history().nodes.size(), 2);
}

// The first reply lacks points, the dialog answers that the recharge was made, and the same call
// then runs a second time and merges its draft.
TEST_F(AiGenerationTest, InsufficientBalance_RechargeConfirmed_RetriesAndMerges) {
    server.reply("aiSpectrum", "generateDraft",
                 {.body = failureReply(AiGenerationErrorCode::insufficientBalance, {}, 30, 5)});
    server.reply("aiSpectrum", "generateDraft", {.body = draftReply(collidingDraft())});
    *rechargeAnswer = true;
    // Listening starts before the call because the states in between are gone by the time it
    // returns.
    QList<AiGenerationUiState> seen;
    auto watch = session->container()->listen(
        aiGenerationControllerProvider,
        [&seen](const auto *, const AiGenerationUiState &next) { seen.append(next); });

    EXPECT_TRUE(generate(QStringLiteral("题目")));

    ASSERT_EQ(recharges->size(), 1);
    EXPECT_EQ((*recharges)[0].requiredPoints, 30);
    EXPECT_EQ((*recharges)[0].balance, 5);
    EXPECT_EQ((*recharges)[0].reason,
              QStringLiteral("AI 建谱需要消耗积分（仅在草稿生成并通过校验后扣费）"));
    EXPECT_EQ(generateCalls(), 2);
    QList<Status> statuses;
    for (const auto &state : seen)
        statuses.append(state.status);
    // The failure is reported before the dialog opens, with the 30 points needed and the 5 at
    // hand. The second attempt reports retrying where the first reported loading.
    EXPECT_EQ(statuses,
              (QList<Status>{Status::loading, Status::failure, Status::retrying, Status::success}));
    EXPECT_EQ(seen[1], (AiGenerationUiState{Status::failure,
                                            QStringLiteral("余额不足，请充值后重试"), 30, 5}));
    EXPECT_EQ(session->history().nodes.size(), 4);
}

// A missing number of required points is passed to the dialog, and kept in the state, as 0.
TEST_F(AiGenerationTest, InsufficientBalance_RechargeCancelled_KeepsThePoints) {
    server.reply("aiSpectrum", "generateDraft",
                 {.body = failureReply(AiGenerationErrorCode::insufficientBalance,
                                       QStringLiteral("积分不足"), std::nullopt, 5)});
    *rechargeAnswer = std::nullopt;

    EXPECT_FALSE(generate(QStringLiteral("题目")));

    ASSERT_EQ(recharges->size(), 1);
    EXPECT_EQ((*recharges)[0].requiredPoints, 0);
    EXPECT_EQ(generateCalls(), 1);
    EXPECT_EQ(uiState(), (AiGenerationUiState{Status::failure, QStringLiteral("积分不足"), 0, 5}));
    // The toast speaks of the cancelled recharge, while the state keeps the server's message.
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("已取消充值，AI 建谱未执行")});
}

// The step made before the merge must not stay reachable by undo. The history restarts with two
// entries, the map before the draft and the map after it.
TEST_F(AiGenerationTest, Merge_IsOneUndoStep_WithNoOlderStepsLeft) {
    session->notifier().addNode(makeNode("Earlier"), 2);
    ASSERT_TRUE(session->state().canUndo());
    // Taken after the earlier edit, so the undo must bring back the map with that node in it.
    const std::string before = snapshotJson(session->history());
    server.reply("aiSpectrum", "generateDraft", {.body = draftReply(collidingDraft())});

    ASSERT_TRUE(generate(QStringLiteral("题目")));

    EXPECT_EQ(session->state().historyLength(), 2);
    EXPECT_FALSE(session->state().historyBaseRemoteSynced());
    EXPECT_FALSE(session->state().onloading());
    // A, B and the node added first, and two from the draft.
    EXPECT_EQ(session->state().spectrum()->nodes.size(), 5);
    session->notifier().undo();
    EXPECT_EQ(snapshotJson(session->history()), before);
    // One undo reaches the start of the history, which shows that the earlier step is gone.
    EXPECT_FALSE(session->state().canUndo());
    EXPECT_TRUE(session->state().canRedo());
}

// Two nodes with two messages each give 4; the node named fine adds none, and neither do the nodes
// of the map.
TEST_F(AiGenerationTest, ValidationMessages_AreCountedIntoTheResult) {
    *warningsPerNode = 2;
    auto draft = std::make_shared<AiGenerationDraftPayload>();
    draft->nodes = {makeNode("warn 1"), makeNode("warn 2"), makeNode("fine")};
    server.reply("aiSpectrum", "generateDraft", {.body = draftReply(draft)});

    EXPECT_TRUE(generate(QStringLiteral("题目")));

    EXPECT_EQ(uiState().message, QStringLiteral("已生成草稿，发现 4 条待修复提示"));
    EXPECT_EQ(toastTitles(),
              QStringList{QStringLiteral("已注入 AI 草稿，发现 4 条提示，请人工复核后发布")});
    // Without a root order in the draft its roots are the nodes no draft node holds.
    EXPECT_EQ(session->rootNames(), (QStringList{"A", "warn 1", "warn 2", "fine"}));
    // Only the draft's nodes are marked as changed; A, which was there before, is not.
    EXPECT_EQ(session->dirtyNames(), (QStringList{"warn 1", "warn 2", "fine"}));
}

// Runs the real validation over the merged map and compares its count with the one in the message.
TEST_F(AiGenerationTest, ValidationMessages_OfTheRealValidation_AreCounted) {
    *warningsPerNode = -1;
    auto draft = std::make_shared<AiGenerationDraftPayload>();
    draft->nodes = {makeNode("P", {},
                             {problemWith(std::nullopt, "stem", QStringLiteral("p1")),
                              problemWith(std::nullopt, "stem", QStringLiteral("p2"))})};
    server.reply("aiSpectrum", "generateDraft", {.body = draftReply(draft)});

    EXPECT_TRUE(generate(QStringLiteral("题目")));

    const EditMindmapState &state = session->state();
    // Summed up again from the merged state, with its flows and markers, so the test does not
    // depend on how many messages a rule gives.
    int expected = 0;
    for (const auto &node : state.history().nodes)
        expected +=
            int(validateNodeWithContext(
                    *node, state.history().problemContentNodeRefs.to<QList<NodeRefPtr>>(),
                    state.history().solutionFlows.to<QList<FlowPtr>>(), state.violationMarkers())
                    .messages()
                    .size());
    // The draft's two problems lack flows, B's problem too, and B carries a marker.
    EXPECT_GE(expected, 4);
    EXPECT_EQ(uiState().message, QStringLiteral("已生成草稿，发现 %1 条待修复提示").arg(expected));
}

// Without an override the provider hands out the real function: a node whose problem has no flow
// gets its one message.
TEST(NodeValidationProvider, GivesTheRealValidationUnlessOverridden) {
    const auto root = state::Container::root();
    const ValidateNodeWithContext validate = root->read(validateNodeWithContextProvider);
    const auto node = makeNode("P", {}, {problemWith(idOf("c1"))});
    EXPECT_EQ(validate(*node, {}, {}, {}).messages(),
              QStringList{QStringLiteral("未添加逻辑脉络")});
}

// Closing the dialog does not stop the merge or its toast, but the controller no longer touches
// its state, which stays at loading.
TEST_F(AiGenerationTest, DialogClosedMidRequest_TheDraftIsStillMerged) {
    server.reply("aiSpectrum", "generateDraft",
                 {.body = draftReply(collidingDraft()), .delay = 150ms});
    // The task runs up to its first wait when it is made, so the state is already loading on the
    // next line. The delay of the reply leaves time to delete the dialog before the answer.
    QCoro::Task<bool> task = controller().generateAndInject(dialog, QStringLiteral("题目"));
    ASSERT_EQ(uiState().status, Status::loading);
    delete dialog.data();

    EXPECT_TRUE(awaitTask(std::move(task)));

    EXPECT_EQ(uiState(), (AiGenerationUiState{Status::loading}));
    EXPECT_EQ(session->history().nodes.size(), 4);
    EXPECT_EQ(session->state().historyLength(), 2);
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("已注入 AI 草稿，请人工复核后发布")});
}

// The generation must finish even when its controller has been released, so the merge may not rely
// on the controller still being there.
TEST_F(AiGenerationTest, ControllerReleasedMidRequest_TheDraftIsStillMerged) {
    server.reply("aiSpectrum", "generateDraft",
                 {.body = draftReply(collidingDraft()), .delay = 150ms});
    QCoro::Task<bool> task = controller().generateAndInject(dialog, QStringLiteral("题目"));
    // Dropping the last listener lets the container release the controller once events have run.
    // The ASSERT makes sure that happened before the reply.
    keepController = {};
    QCoreApplication::processEvents();
    ASSERT_FALSE(session->container()->holds(aiGenerationControllerProvider));

    EXPECT_TRUE(awaitTask(std::move(task)));

    EXPECT_EQ(session->history().nodes.size(), 4);
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("已注入 AI 草稿，请人工复核后发布")});
}

// With the dialog gone there is nothing to open a recharge over, so the failure ends without a
// recharge, a toast or a new state.
TEST_F(AiGenerationTest, DialogClosedMidRequest_AFailureChangesNothing) {
    server.reply("aiSpectrum", "generateDraft",
                 {.body = failureReply(AiGenerationErrorCode::insufficientBalance, {}, 30, 5),
                  .delay = 150ms});
    QCoro::Task<bool> task = controller().generateAndInject(dialog, QStringLiteral("题目"));
    delete dialog.data();

    EXPECT_FALSE(awaitTask(std::move(task)));

    EXPECT_EQ(uiState(), (AiGenerationUiState{Status::loading}));
    EXPECT_TRUE(recharges->isEmpty());
    EXPECT_TRUE(toastTitles().isEmpty());
}

// The request names the map by its id, so an editor without one stops before anything is sent.
TEST_F(AiGenerationTest, EditorWithoutASpectrumId_IsNotReady) {
    auto editSpectrum = generationSpectrum();
    editSpectrum->spectrum->id.reset();
    session->reload(editSpectrum);

    EXPECT_FALSE(generate(QStringLiteral("题目")));

    EXPECT_EQ(server.requests().size(), 0);
    EXPECT_EQ(uiState(),
              (AiGenerationUiState{Status::failure, QStringLiteral("编辑态尚未就绪，请稍后重试")}));
    EXPECT_EQ(toastTitles(), QStringList{QStringLiteral("编辑态尚未就绪，请稍后重试")});
}

// A draft belongs to the map it was asked for. If another is open when the reply comes, the draft
// is dropped, and the message appears only while the dialog is still there.
TEST_F(AiGenerationTest, AnotherSpectrumOpenedMidRequest_TheDraftIsDropped) {
    // The pass that deletes the dialog comes last because no new one is made.
    for (const bool closeDialog : {false, true}) {
        SCOPED_TRACE(closeDialog);
        // Puts the first map back, since the previous pass ended with the other one open.
        session->reload(generationSpectrum());
        server.replyAlways("aiSpectrum", "generateDraft",
                           {.body = draftReply(collidingDraft()), .delay = 150ms});
        QCoro::Task<bool> task = controller().generateAndInject(dialog, QStringLiteral("题目"));
        auto other = generationSpectrum();
        // The map is the same but for its id, 8 in place of the 7 the request was sent for, so the
        // id alone must be enough to tell them apart.
        other->spectrum->id = 8;
        session->reload(other);
        if (closeDialog)
            delete dialog.data();

        EXPECT_FALSE(awaitTask(std::move(task)));

        // The draft would have made it four nodes.
        EXPECT_EQ(session->history().nodes.size(), 2);
        if (!closeDialog) {
            EXPECT_EQ(uiState(),
                      (AiGenerationUiState{Status::failure,
                                           QStringLiteral("编辑态已变化，请重试 AI 建谱")}));
        } else {
            EXPECT_EQ(uiState().status, Status::loading);
        }
    }
}

// A retry sends the trimmed text of the last call again, so the two bodies are equal to the byte.
TEST_F(AiGenerationTest, RetryLast_RerunsTheLastInputAsARetry) {
    server.reply("aiSpectrum", "generateDraft",
                 {.body = failureReply(AiGenerationErrorCode::aiTimeout, {})});
    server.reply("aiSpectrum", "generateDraft", {.body = draftReply(collidingDraft())});
    ASSERT_FALSE(generate(QStringLiteral(" 数列 ")));
    // Listening starts after the first failure, so the list holds the retry alone. It begins with
    // retrying and not with loading.
    QList<Status> statuses;
    auto watch = session->container()->listen(
        aiGenerationControllerProvider, [&statuses](const auto *, const AiGenerationUiState &next) {
            statuses.append(next.status);
        });

    QCoro::Task<bool> task = controller().retryLast(dialog);
    EXPECT_TRUE(awaitTask(std::move(task)));

    EXPECT_EQ(statuses, (QList<Status>{Status::retrying, Status::success}));
    ASSERT_EQ(generateCalls(), 2);
    EXPECT_EQ(server.requests()[1].body, server.requests()[0].body);
}

// The message stays unless it is replaced or cleared, but points and balance are taken from the
// arguments each time. Copying failure, m, 3 and 4 with a new status alone gives loading and m
// with neither number.
TEST(AiGenerationUiStateTest, CopyWith_ClearsOrReplaces) {
    const AiGenerationUiState full{Status::failure, QStringLiteral("m"), 3, 4};
    struct Row {
        const char *name;
        AiGenerationUiState actual;
        AiGenerationUiState expected;
    };
    const QList<Row> rows = {
        {"status only: points follow the arguments",
         full.copyWith({.status = Status::loading}),
         {Status::loading, QStringLiteral("m")}},
        {"message replaced",
         full.copyWith({.message = QStringLiteral("n"), .requiredPoints = 3, .currentBalance = 4}),
         {Status::failure, QStringLiteral("n"), 3, 4}},
        {"clearMessage wins over a message",
         full.copyWith({.message = QStringLiteral("n"),
                        .requiredPoints = 3,
                        .currentBalance = 4,
                        .clearMessage = true}),
         {Status::failure, std::nullopt, 3, 4}},
        {"clearBalance wins over points",
         full.copyWith({.requiredPoints = 9, .currentBalance = 9, .clearBalance = true}),
         {Status::failure, QStringLiteral("m")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, row.expected);
    }
}

// ---- the merge ----

class AiDraftMergeTest : public AiGenerationTest {
protected:
    // Calls the merge directly on the session's map and markers, with no request and no change to
    // the history, so each part of the result can be checked by itself.
    AiDraftMergeResult merge(const AiGenerationDraftPayload &draft) {
        return authoring::detail::safeMergeDraftIntoCurrent(
            session->history(), session->state().violationMarkers(), draft);
    }
};

// An id the map already uses is replaced by a random one, and whatever in the draft named the old
// id must name the new one. Ids that are free, such as N, S2 and F2, stay as they are.
TEST_F(AiDraftMergeTest, CollidingIds_AreReplacedAndFollowedEverywhere) {
    const auto result = merge(*collidingDraft());

    ASSERT_EQ(result.nodes.size(), 4);
    ASSERT_EQ(result.addedNodeIds.size(), 2);
    // The added ids come in the order of the draft's nodes: the renamed A first, then N.
    const QUuid newA = result.addedNodeIds[0];
    EXPECT_NE(newA, idOf("A"));
    EXPECT_NE(newA, idOf("B"));
    EXPECT_EQ(newA.version(), QUuid::Random);
    EXPECT_EQ(result.addedNodeIds[1], idOf("N"));
    EXPECT_EQ(result.nodes[0]->title, "A");
    // The map's two nodes keep their places at the front, so the draft begins at index 2.
    EXPECT_EQ(result.nodes[2]->id, newA);
    EXPECT_EQ(result.nodes[2]->title, "draft A");
    EXPECT_EQ(result.nodes[2]->childrenIds, idsOf({"N"}));
    // The draft's root order names A, which now means the renamed node. It joins the roots after
    // the map's own A.
    EXPECT_EQ(result.rootOrder, (RootOrder{idOf("A"), newA}));

    ASSERT_EQ(result.solutionFlows.size(), 3);
    EXPECT_EQ(result.solutionFlows[0]->id, idOf("F1"));
    const auto &section = *result.solutionFlows[1];
    EXPECT_NE(section.id, idOf("F1"));
    // The scope was written in upper case; it now holds the new id in lower case.
    EXPECT_EQ(section.scopeRefId, idText(newA));
    ASSERT_EQ(section.segments.size(), 2);
    const QUuid newS1 = section.segments[0]->id;
    EXPECT_NE(newS1, idOf("S1"));
    EXPECT_EQ(section.segments[1]->id, idOf("S2"));
    EXPECT_EQ(section.segments[0]->matchClaims[0]->targetSubtypeNodeId, newA);
    EXPECT_EQ(section.segments[1]->matchClaims[0]->targetSubtypeNodeId, std::nullopt);
    ASSERT_EQ(section.edges.size(), 1);
    EXPECT_EQ(section.edges[0]->fromSegmentId, newS1);
    EXPECT_EQ(section.edges[0]->toSegmentId, idOf("S2"));
    ASSERT_EQ(section.refs.size(), 1);
    EXPECT_EQ(section.refs[0]->flowId, section.id);
    EXPECT_EQ(section.refs[0]->ownerNodeId, newA);
    EXPECT_EQ(section.refs[0]->refParentSegmentId, newS1);
    EXPECT_EQ(section.refs[0]->refedNodeId, idOf("N"));
    EXPECT_EQ(result.solutionFlows[2]->id, idOf("F2"));
}

// A draft problem gets a new temporary id whether or not it had one, loses its content ids and is
// marked for saving.
TEST_F(AiDraftMergeTest, DraftProblems_GetFreshTemporaryIdsAndNeedUpdate) {
    const auto result = merge(*collidingDraft());

    const auto &reused = *result.nodes[2]->problems[0];
    const auto &withoutTempId = *result.nodes[3]->problems[0];
    for (const auto *problem : {&reused, &withoutTempId}) {
        EXPECT_TRUE(problem->needUpdate);
        EXPECT_EQ(problem->contentId, std::nullopt);
        ASSERT_TRUE(problem->content);
        EXPECT_EQ(problem->content->id, std::nullopt);
        ASSERT_TRUE(problem->content->tempId.has_value());
        EXPECT_EQ(QUuid::fromString(*problem->content->tempId).version(), QUuid::Random);
        EXPECT_EQ(*problem->content->tempId, problem->content->tempId->toLower());
    }
    EXPECT_NE(*reused.content->tempId, *withoutTempId.content->tempId);
    EXPECT_EQ(reused.content->content, "draft stem");
    // The problem-scoped flow follows its problem's new temporary id.
    EXPECT_EQ(result.solutionFlows[2]->scopeRefId, *reused.content->tempId);
    // The map's own problem is untouched.
    EXPECT_EQ(result.nodes[1]->problems[0]->content->tempId, QStringLiteral("t1"));
    // Its temporary id collided with the draft's, and it is the draft's that gives way.
    EXPECT_FALSE(result.nodes[1]->problems[0]->needUpdate);
}

// One marker in the map and three in the draft come to two: the one on B is already there, and the
// equal pair on A becomes one that follows the new id of A.
TEST_F(AiDraftMergeTest, Markers_AreAddedOncePerKey) {
    const auto result = merge(*collidingDraft());

    ASSERT_EQ(result.violationMarkers.size(), 2);
    EXPECT_EQ(result.violationMarkers[0]->nodeId, idOf("B"));
    EXPECT_EQ(result.violationMarkers[1]->nodeId, result.addedNodeIds[0]);
    EXPECT_EQ(result.violationMarkers[1]->label, QStringLiteral("x"));
}

// The draft holds X with child Y. Without an order of its own, X is a root because no draft node
// holds it, and Y is not.
TEST_F(AiDraftMergeTest, RootOrder_NeverListsARootTwice) {
    struct Row {
        const char *name;
        QList<QUuid> draftRoots;
        RootOrder expected;
    };
    // In the first row A is no node of the draft, so it means the map's A, which is a root
    // already; X alone is added.
    const QList<Row> rows = {
        {"a root already in the map", idsOf({"A", "X"}), idsOf({"A", "X"})},
        {"a draft root listed twice", idsOf({"X", "X"}), idsOf({"A", "X"})},
        {"no draft order: the unheld draft nodes", {}, idsOf({"A", "X"})},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        AiGenerationDraftPayload draft;
        draft.nodes = {makeNode("X", {"Y"}), makeNode("Y")};
        draft.rootNodeOrder = row.draftRoots;
        EXPECT_EQ(merge(draft).rootOrder, row.expected);
    }
}

// A scope that cannot be read as an id keeps its exact text, capitals included. One that is an id
// but belongs to no draft node is not redirected, just written in lower case.
TEST_F(AiDraftMergeTest, SectionScope_ThatIsNoUuid_IsKeptAsItWas) {
    AiGenerationDraftPayload draft;
    draft.solutionFlows = {
        namedFlow("G", SolutionFlowScopeKind::section, QStringLiteral("Not-A-Uuid")),
        namedFlow("H", SolutionFlowScopeKind::section, idText(idOf("Elsewhere")).toUpper())};
    const auto result = merge(draft);
    // The map's F1 comes first, so the draft's two flows are at 1 and 2.
    ASSERT_EQ(result.solutionFlows.size(), 3);
    EXPECT_EQ(result.solutionFlows[1]->scopeRefId, "Not-A-Uuid");
    EXPECT_EQ(result.solutionFlows[2]->scopeRefId, idText(idOf("Elsewhere")));
}

}  // namespace
}  // namespace edit_mindmap_test
