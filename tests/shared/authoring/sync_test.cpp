// Saving and synchronising against the fake server over loopback: what the snapshot holds and
// in which order, how a reply is applied, every failure (reply codes and network faults) and
// its message, the recharge retry, edits held off while a sync runs, the upload of released
// media, and the permanent delete after a sync.

#include "edit_mindmap_session.h"
#include "protocol/client/client.h"
#include "protocol/features/socializes/socializes.h"
#include "protocol/features/spectrum/development/change/change.h"
#include "protocol/features/storage/storage.h"
#include "services/config/route_providers.h"
#include "services/core/core_providers.h"
#include "services/node_editing/node_edit_session.h"
#include "services/node_editing/pending_media.h"
#include "services/node_editing/pending_media_storage.h"
#include "services/node_editing/solution_flow_scope.h"
#include "services/node_editing/synced_ids.h"
#include "shared/authoring/editing/paste_board.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/model/edit_mindmap_exceptions.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/authoring/sync/deferred_media_uploader.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "shared/authoring/sync/mindmap_sync_coordinator.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/authoring/sync/recharge_dialog_hook.h"
#include "shared/authoring/sync/remote_node_deletion.h"
#include "shared/authoring/versions/draft_detector.h"
#include "support/app_fakes.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_spectrum_server.h"
#include "widget_test_helpers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using namespace edit_mindmap_test;
using namespace std::chrono_literals;
using node_editing::PendingMediaStatus;
using node_editing::PendingMediaUpload;
using test_support::awaitTask;
using test_support::FakeServer;
using Reply = FakeServer::Reply;
using app_test::jsonText;

const QString kSessionId = QStringLiteral("0f0e0d0c-0b0a-4909-8807-060504030201");

struct RechargeCall {
    std::optional<int> requiredPoints;
    std::optional<std::int64_t> balance;
    QString reason;
};

std::shared_ptr<protocol::ViolationMarker> marker(const QString &field) {
    auto result = std::make_shared<protocol::ViolationMarker>();
    result->field = field;
    return result;
}

std::shared_ptr<protocol::ProblemIdLink> link(const QString &tempId, const QUuid &problemId) {
    auto result = std::make_shared<protocol::ProblemIdLink>();
    result->tempId = tempId;
    result->problemId = problemId;
    return result;
}

QByteArray syncReply(const std::function<void(protocol::SyncResult &)> &edit = {}) {
    protocol::SyncResult result;
    result.spectrumVersion = 4;
    result.solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{};
    result.violationMarkers = ViolationMarkers{marker("fromSync")};
    if (edit)
        edit(result);
    return jsonText(result.toJson());
}

QByteArray confirmation(bool success, std::optional<protocol::SyncErrorCode> code = {},
                        std::optional<std::int64_t> points = {}) {
    protocol::ConfirmUploadResult result;
    result.success = success;
    result.errorCode = code;
    result.requiredPoints = points;
    return jsonText(result.toJson());
}

QByteArray text(const QString &value) {
    return jsonText(protocol::Json(value.toStdString()));
}

// A spectrum of a problem node A (one new problem, one changed stored problem), a section S
// and a plain node B; the draft of the loaded session carries a marker of its own.
EditSpectrumPtr syncSpectrum() {
    auto a = makeNode("A", {"B"},
                      {problemWith(std::nullopt, "new", QStringLiteral("t1")),
                       problemWith(idOf("C1"), "changed")});
    a->problems[1]->needUpdate = true;
    auto s = makeNode("S", {}, {problemWith(std::nullopt, "ignored", QStringLiteral("t9"))});
    s->kind = protocol::ServerNodeKind::section;
    auto editSpectrum = makeEditSpectrum({a, makeNode("B"), s}, idsOf({"A", "S"}));
    editSpectrum->pastedNodes = idsOf({"B"});
    editSpectrum->violationMarkers = {marker("loaded")};
    return editSpectrum;
}

class SyncTest : public ::testing::Test {
protected:
    SyncTest() { start(syncSpectrum()); }

    void start(EditSpectrumPtr editSpectrum, QString serverUrl = {}) {
        subscriptions.clear();
        session.reset();
        protocol::ClientTimeouts timeouts;
        timeouts.connection = 2s;
        timeouts.replyStart = 300ms;
        client = std::make_shared<protocol::Client>(serverUrl.isEmpty() ? server.url() : serverUrl,
                                                    timeouts);
        auto calls = recharges;
        auto answer = rechargeAnswer;
        auto whileOpen = whileDialogOpen;
        session = std::make_unique<Session>(
            std::move(editSpectrum),
            std::vector<state::Override>{
                app::clientProvider.overrideWithValue(client),
                mindmapLocalCacheRepositoryProvider.overrideWithValue(repository),
                showRechargeDialogProvider.overrideWithValue(
                    [calls, answer, whileOpen](QPointer<QWidget>, std::optional<int> points,
                                               std::optional<std::int64_t> balance,
                                               QString reason) -> QCoro::Task<std::optional<bool>> {
                        calls->append({points, balance, reason});
                        if (*whileOpen)
                            (*whileOpen)();
                        const std::optional<bool> result = *answer;
                        co_return result;
                    }),
                deferredMediaUploaderConfigProvider.overrideWithValue({.stallTimeout = 300ms}),
                node_editing::pendingMediaStorageProvider.overrideWithValue(nullptr),
            });
        auto &container = *session->container();
        subscriptions.push_back(
            container.listen(app::routeEditorSessionIdProvider, [](const auto *, const auto &) {}));
        subscriptions.push_back(
            container.listen(pasteBoardProvider, [](const auto *, const auto &) {}));
        subscriptions.push_back(
            container.listen(problemIdMappingProvider, [](const auto *, const auto &) {}));
        container.notifier(app::routeEditorSessionIdProvider).setEditorSessionId(kSessionId);
    }

    EditMindmapNotifier &notifier() { return session->notifier(); }
    MindmapSaveService &saveService() {
        return *session->container()->read(mindmapSaveServiceProvider);
    }
    node_editing::PendingMedia &media() {
        return session->container()->notifier(node_editing::pendingMediaProvider);
    }
    const node_editing::PendingMediaMap &mediaMap() {
        return session->container()->read(node_editing::pendingMediaProvider);
    }
    QStringList toastTitles() {
        QStringList titles;
        for (const auto &toast : session->toasts())
            titles.append(toast.title);
        return titles;
    }
    QStringList calls() {
        QStringList methods;
        for (const auto &request : server.requests())
            methods.append(request.endpoint + "." + request.method);
        return methods;
    }
    // An edit that leaves the map unsynchronised.
    void edit() { notifier().addNode(makeNode("New"), 3); }
    void scriptVersion(std::int64_t version = 3) {
        server.replyAlways("spectrum", "getEditSpectrumVersion",
                           {.body = QByteArray::number(version)});
    }
    std::exception_ptr runSync(QPointer<QWidget> context = {}, bool force = false) {
        try {
            awaitTask(saveService().sync(context, force));
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
    // The draft file of the spectrum as it reads back; none when there is none.
    std::shared_ptr<protocol::EditSpectrum> draft() {
        const auto record = awaitTask(repository->read(7));
        return record ? record->editSpectrum : nullptr;
    }
    nlohmann::ordered_json lastSnapshot() {
        for (auto request = server.requests().rbegin(); request != server.requests().rend();
             ++request)
            if (request->method == "sync")
                return nlohmann::ordered_json::parse(request->body.toStdString())["snapshot"];
        ADD_FAILURE() << "no sync request";
        return {};
    }
    PendingMediaUpload pending(const QString &embedId, protocol::DeltaType type,
                               PendingMediaStatus status = PendingMediaStatus::readyToUpload,
                               std::optional<QUuid> contentId = {}, const QString &node = "A") {
        PendingMediaUpload item;
        item.embedId = embedId;
        item.nodeId = idOf(node);
        item.spectrumId = 7;
        item.deltaType = type;
        item.problemContentId = contentId;
        item.mimeType = "image/png";
        item.bytes = "bytes-of-" + embedId.toUtf8();
        item.status = status;
        return item;
    }
    // The signed URLs of an embed point at this server's path "/storage/<embed>".
    void scriptUploadUrls(const QString &embedId) {
        const QString url = server.url() + "storage/" + embedId + "?signature=SECRET-SIG";
        server.replyAlways("cos", "putSpectrumContentSignedUrl", {.body = text(url)});
        server.replyAlways("cos", "putSectionContentSignedUrl", {.body = text(url)});
        server.replyAlways("cos", "getSpectrumContentSignedUrl", {.body = text(url)});
        server.replyAlways("cos", "getSectionContentSignedUrl", {.body = text(url)});
    }

    FakeServer server;
    std::shared_ptr<protocol::Client> client;
    QTemporaryDir appSupport;
    std::shared_ptr<const MindmapLocalCacheRepository> repository =
        std::make_shared<const MindmapLocalCacheRepository>(appSupport.path());
    std::shared_ptr<QList<RechargeCall>> recharges = std::make_shared<QList<RechargeCall>>();
    std::shared_ptr<std::optional<bool>> rechargeAnswer = std::make_shared<std::optional<bool>>();
    // Runs while the recharge dialog is open, before it answers.
    std::shared_ptr<std::function<void()>> whileDialogOpen =
        std::make_shared<std::function<void()>>();
    std::unique_ptr<Session> session;
    std::vector<state::Subscription> subscriptions;
};

// The draft says whether it holds work the server lacks: after an edit it does, also once a sync
// was refused; undone to the loaded map it does not.
TEST_F(SyncTest, TheDraftRecordsWhetherTheServerHasIt) {
    const auto draftSync = [&] {
        const auto record = awaitTask(repository->read(7));
        return record ? std::optional<MindmapDraftSync>(record->sync) : std::nullopt;
    };
    edit();
    awaitTask(saveService().saveLocal(true));
    EXPECT_EQ(draftSync(), MindmapDraftSync::unsynced);

    scriptVersion();
    server.reply("node", "sync", {.body = syncReply([](protocol::SyncResult &r) {
                                      r.errorCode = protocol::SyncErrorCode::insufficientBalance;
                                      r.requiredPoints = 30;
                                  })});
    EXPECT_EQ(runSync(), nullptr);
    EXPECT_EQ(calls().count("node.sync"), 1);
    EXPECT_EQ(draftSync(), MindmapDraftSync::unsynced);

    notifier().undo();
    awaitTask(saveService().saveLocal(true));
    EXPECT_EQ(draftSync(), MindmapDraftSync::matchesServer);
}

TEST_F(SyncTest, NothingToSyncCallsNoServer) {
    EXPECT_EQ(runSync(), nullptr);
    EXPECT_EQ(toastTitles(), QStringList{"暂无需要同步的内容"});
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(session->state().onloading());
}

TEST_F(SyncTest, ErrataModeNeitherSyncsNorSavesADraft) {
    subscriptions.push_back(session->container()->listen(app::routeMindmapEditorModeProvider,
                                                         [](const auto *, const auto &) {}));
    session->container()
        ->notifier(app::routeMindmapEditorModeProvider)
        .set(app::MindmapEditorMode::errata);
    edit();
    EXPECT_EQ(runSync(), nullptr);
    awaitTask(saveService().saveAllNodes());
    EXPECT_EQ(toastTitles(), (QStringList{"勘误模式不支持同步，请直接发布勘误",
                                          "勘误模式不会保存本地草稿，如需生效请直接发布勘误"}));
    EXPECT_EQ(draft(), nullptr);
    EXPECT_TRUE(server.requests().isEmpty());
}

// One sync: the snapshot in wire order, then the reply's ids, markers and version applied, the
// history restarted as one entry, and the released media uploaded after the toast.
TEST_F(SyncTest, ASyncSendsOneSnapshotAndAppliesTheReply) {
    edit();
    const auto removedBefore = session->history().removedProblemContentIds;
    media().registerUpload(
        pending("e1", protocol::DeltaType::problemContent, PendingMediaStatus::awaitingSync));
    media().registerUpload(pending("e2", protocol::DeltaType::introBody,
                                   PendingMediaStatus::awaitingSync, std::nullopt, "S"));
    scriptVersion();
    server.reply("node", "sync",
                 {.body = syncReply([](protocol::SyncResult &result) {
                      result.problemMappings = {link("t1", idOf("X"))};
                      result.versionMappings = {
                          link(idOf("C1").toString(QUuid::WithoutBraces).toUpper(), idOf("V2")),
                          link("not-a-uuid", idOf("V3"))};
                      auto upload = std::make_shared<protocol::PendingCosUpload>();
                      upload->embedUuid = "e1";
                      upload->problemId = idOf("X");
                      upload->nodeId = idOf("A");
                      result.pendingUploads = {upload};
                  })});
    scriptUploadUrls("e");
    server.replyOnPath("/storage/e", {.status = 200, .body = ""});
    server.replyAlways("cos", "confirmUpload", {.body = confirmation(true)});
    server.replyAlways("cos", "confirmSectionUpload", {.body = confirmation(true)});

    ASSERT_EQ(runSync(), nullptr);

    const auto snapshot = lastSnapshot();
    std::vector<std::string> keys;
    for (const auto &item : snapshot.items())
        if (!item.key().starts_with("__"))  // the record's class-name envelope
            keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"editSpectrumId", "clientSpectrumVersion",
                                              "editorSessionId", "nodes", "rootNodeOrder",
                                              "pastedNodes", "removedNodes", "solutionFlows",
                                              "removedProblemContentIds", "newProblemContents",
                                              "incRefProblemIds", "problemContentNodeRef"}));
    EXPECT_EQ(snapshot["editSpectrumId"], 70);
    EXPECT_EQ(snapshot["clientSpectrumVersion"], 3);
    EXPECT_EQ(snapshot["editorSessionId"], kSessionId.toStdString());
    EXPECT_EQ(snapshot["nodes"].size(), 4u);
    EXPECT_EQ(snapshot["pastedNodes"].size(), 1u);
    EXPECT_TRUE(snapshot["incRefProblemIds"].empty());
    // The new problem and the changed one; never a section's.
    ASSERT_EQ(snapshot["newProblemContents"].size(), 2u);
    EXPECT_EQ(snapshot["newProblemContents"][0]["content"], "new");
    EXPECT_EQ(snapshot["newProblemContents"][1]["content"], "changed");

    const EditMindmapState &state = session->state();
    EXPECT_FALSE(state.onloading());
    EXPECT_TRUE(state.remoteSynced());
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.historyLength(), 1);
    EXPECT_EQ(state.spectrum()->spectrumVersion, 4);
    ASSERT_EQ(state.violationMarkers().size(), 1);
    EXPECT_EQ(state.violationMarkers().first()->field, "fromSync");
    EXPECT_TRUE(state.history().dirtyNodeIds.empty());
    EXPECT_TRUE(state.history().removedProblemContentIds.sameAs(removedBefore));
    EXPECT_TRUE(notifier().userEditedNodeIds.isEmpty());

    const auto a = state.nodeById(idOf("A"));
    EXPECT_EQ(a->problems[0]->contentId, idOf("X"));
    EXPECT_EQ(a->problems[0]->content->id, idOf("X"));
    EXPECT_EQ(a->problems[0]->content->tempId, std::nullopt);
    EXPECT_EQ(a->problems[1]->contentId, idOf("V2"));
    EXPECT_EQ(a->problems[1]->previousContentId, idOf("C1"));
    // The server has both texts now: neither goes with the next sync.
    EXPECT_FALSE(a->problems[0]->needUpdate);
    EXPECT_FALSE(a->problems[1]->needUpdate);
    const auto mapping = session->container()->read(problemIdMappingProvider);
    EXPECT_EQ(mapping, (ProblemIdMap{{"t1", idOf("X")}}));

    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
    EXPECT_TRUE(mediaMap().empty());
    EXPECT_EQ(calls().mid(0, 2), (QStringList{"spectrum.getEditSpectrumVersion", "node.sync"}));
    EXPECT_TRUE(calls().contains("cos.confirmUpload"));
    EXPECT_TRUE(calls().contains("cos.confirmSectionUpload"));
    // The silent local save before the sync.
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->spectrum->nodes.size(), 4);
}

TEST_F(SyncTest, NoBaselineVersionSkipsTheCheckAndLeavesTheVersionOut) {
    auto editSpectrum = syncSpectrum();
    editSpectrum->spectrum->spectrumVersion = std::nullopt;
    start(editSpectrum);
    edit();
    server.reply("node", "sync", {.body = syncReply()});
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_EQ(calls(), QStringList{"node.sync"});
    EXPECT_FALSE(lastSnapshot().contains("clientSpectrumVersion"));
}

TEST_F(SyncTest, AReplyWithoutProblemMappingsEmptiesTheMapping) {
    session->container()->notifier(problemIdMappingProvider).replace({{"old", idOf("O")}});
    edit();
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply()});
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_TRUE(session->container()->read(problemIdMappingProvider).isEmpty());
}

// After a sync the draft is the synced map under the server's new version, and no longer says
// it holds work the server lacks: the next opening takes it as it is and sets nothing aside.
TEST_F(SyncTest, AfterASyncTheDraftIsTheSyncedMap) {
    edit();
    awaitTask(saveService().saveLocal(true));
    ASSERT_EQ(awaitTask(repository->read(7))->sync, MindmapDraftSync::unsynced);
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply([](protocol::SyncResult &result) {
                                      result.problemMappings = {link("t1", idOf("X"))};
                                  })});
    ASSERT_EQ(runSync(), nullptr);

    const auto record = awaitTask(repository->read(7));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->spectrumVersion, 4);
    EXPECT_EQ(record->sync, MindmapDraftSync::matchesServer);
    QStringList drafted;
    for (const auto &node : record->editSpectrum->spectrum->nodes)
        drafted.append(QString::fromStdString(protocol::dumpJson(node->toJson())));
    QStringList synced;
    for (const auto &node : session->history().nodes)
        synced.append(QString::fromStdString(protocol::dumpJson(node->toJson())));
    EXPECT_EQ(drafted, synced) << "the ids the sync gave are in the draft";
    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
}

// ---- flows and their blocks across a sync ----

std::shared_ptr<protocol::SolutionFlow> oneStepFlow(const QString &scopeRefId) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = scopeRefId;
    flow->segments.append(std::make_shared<protocol::SolutionSegment>());
    return flow;
}

QString textOf(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

const QString kNewProblemTempId = textOf(idOf("temporary id of P"));
const QString kOtherNewProblemTempId = textOf(idOf("temporary id of P2"));

std::shared_ptr<protocol::Problem> problemShowing(std::optional<QUuid> contentId,
                                                  std::optional<QString> tempId,
                                                  const QString &statement,
                                                  const QStringList &statementBlocks,
                                                  const QStringList &answerBlocks) {
    auto problem = problemWith(contentId, textShowingFlows(statement, statementBlocks), tempId);
    problem->content->id = contentId;
    problem->content->answer = textShowingFlows(QStringLiteral("答"), answerBlocks);
    problem->needUpdate = !contentId.has_value();
    return problem;
}

// Two new problems P and P2 and a changed stored problem Q whose statements and answers show
// each other's flows, beside a stored problem R, unchanged, whose statement shows Q's flow, and
// a section S whose body shows P's. As the server holds it: Q before the change, R, S without
// its block.
EditSpectrumPtr flowBlockSpectrum(bool asTheServerHoldsIt) {
    const QString q = textOf(idOf("C1"));
    auto qNode = makeNode(
        "Q", {},
        {problemShowing(idOf("C1"), std::nullopt, asTheServerHoldsIt ? "旧题" : "改过的旧题", {q},
                        asTheServerHoldsIt ? QStringList{} : QStringList{kOtherNewProblemTempId})});
    qNode->problems[0]->needUpdate = !asTheServerHoldsIt;
    auto r = makeNode("R", {}, {problemShowing(idOf("C2"), std::nullopt, "别的题", {q}, {})});
    auto s = makeNode("S");
    s->kind = protocol::ServerNodeKind::section;
    s->introBody = asTheServerHoldsIt ? textShowingFlows("小节", {})
                                      : textShowingFlows("小节", {kNewProblemTempId});
    QList<std::shared_ptr<ServerNode>> nodes{qNode, r, s};
    QList<std::shared_ptr<protocol::SolutionFlow>> flows{oneStepFlow(q)};
    if (!asTheServerHoldsIt) {
        nodes.prepend(makeNode("P2", {},
                               {problemShowing(std::nullopt, kOtherNewProblemTempId, "新题二",
                                               {kNewProblemTempId}, {kOtherNewProblemTempId})}));
        nodes.prepend(makeNode(
            "P", {},
            {problemShowing(std::nullopt, kNewProblemTempId, "新题", {kNewProblemTempId}, {q})}));
        flows.prepend(oneStepFlow(kOtherNewProblemTempId));
        flows.prepend(oneStepFlow(kNewProblemTempId));
    }
    QStringList roots{"Q", "R", "S"};
    if (!asTheServerHoldsIt)
        roots = QStringList{"P", "P2"} + roots;
    return makeEditSpectrum(nodes, idsOf(roots), flows);
}

using FlowScopes = app_test::FakeSpectrumServer::FlowScopes;

// The flow blocks of the texts the server holds (statements, answers, bodies) that name a problem
// flow it does not hold, as "<node title>: <scope>".
QStringList heldBlocksNamingNoHeldFlow(const app_test::FakeSpectrumServer &held) {
    const auto opened = held.opened();
    QSet<QString> flows;
    for (const auto &flow :
         opened->spectrum->solutionFlows.value_or(QList<std::shared_ptr<protocol::SolutionFlow>>{}))
        if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem)
            flows.insert(flow->scopeRefId.toLower());
    QStringList dangling;
    const auto check = [&](const QString &title, const QString &text) {
        for (const QString &ref : flowBlockRefsIn(text))
            if (!flows.contains(ref.toLower()))
                dangling.append(title + ": " + ref);
    };
    for (const auto &node : opened->spectrum->nodes) {
        if (node->introBody)
            check(node->title, *node->introBody);
        for (const auto &problem : node->problems)
            if (problem->content) {
                check(node->title, problem->content->content);
                check(node->title, problem->content->answer);
            }
    }
    return dangling;
}

std::string flowScopesName(FlowScopes scopes) {
    switch (scopes) {
    case FlowScopes::asSent:
        return "FlowsStoredAsSent";
    case FlowScopes::followIds:
        return "FlowsMovedByTheServer";
    case FlowScopes::followIdsAndBlocks:
        return "FlowsAndBlocksMovedByTheServer";
    case FlowScopes::followIdsAndOwnBlocks:
        return "FlowsAndOwnBlocksMovedByTheServer";
    }
    return {};
}

const auto kEveryFlowScopes =
    ::testing::Values(FlowScopes::asSent, FlowScopes::followIds, FlowScopes::followIdsAndBlocks,
                      FlowScopes::followIdsAndOwnBlocks);

class SyncFlowReferencesTest : public SyncTest, public ::testing::WithParamInterface<FlowScopes> {
protected:
    const protocol::Problem &problemOf(const char *node) {
        const auto found = session->state().nodeById(idOf(node));
        EXPECT_TRUE(found && !found->problems.isEmpty()) << node;
        static const protocol::Problem none;
        return found && !found->problems.isEmpty() ? *found->problems[0] : none;
    }
    QString idTextOf(const char *node) {
        return textOf(problemOf(node).contentId.value_or(QUuid()));
    }

    // Every flow block names the flow of a problem by the id the problem now has, and that flow
    // is there with its step: what every reader looks up. No problem waits to be sent again.
    void expectFlowsFollowTheirProblems() {
        const History &entry = session->history();
        node_editing::SolutionFlowList flows;
        for (const auto &flow : entry.solutionFlows)
            flows.append(std::const_pointer_cast<protocol::SolutionFlow>(flow));
        EXPECT_EQ(flows.size(), 3);
        for (const char *node : {"P", "P2", "Q"}) {
            const auto flow = node_editing::findSolutionFlowByScope(
                flows, protocol::SolutionFlowScopeKind::problem, idTextOf(node));
            EXPECT_TRUE(flow && flow->segments.size() == 1) << "no flow under " << node;
        }
        const QString p = idTextOf("P"), p2 = idTextOf("P2"), q = idTextOf("Q");
        EXPECT_EQ(flowBlockRefsIn(problemOf("P").content->content), QStringList{p});
        EXPECT_EQ(flowBlockRefsIn(problemOf("P").content->answer), QStringList{q});
        EXPECT_EQ(flowBlockRefsIn(problemOf("P2").content->content), QStringList{p});
        EXPECT_EQ(flowBlockRefsIn(problemOf("P2").content->answer), QStringList{p2});
        EXPECT_EQ(flowBlockRefsIn(problemOf("Q").content->content), QStringList{q});
        EXPECT_EQ(flowBlockRefsIn(problemOf("Q").content->answer), QStringList{p2});
        EXPECT_EQ(flowBlockRefsIn(problemOf("R").content->content), QStringList{q});
        EXPECT_EQ(flowBlockRefsIn(*session->state().nodeById(idOf("S"))->introBody),
                  QStringList{p});
        for (const char *node : {"P", "P2", "Q", "R"})
            EXPECT_FALSE(problemOf(node).needUpdate) << node << " waits to be sent again";
    }

    // What the page shows is what the server holds: each problem's texts under its id, the
    // section's body and the flows' scopes.
    void expectTheServerHoldsWhatThePageShows(const app_test::FakeSpectrumServer &held) {
        const auto parsed = [](const QString &text) {
            return nlohmann::ordered_json::parse(text.toStdString());
        };
        for (const char *node : {"P", "P2", "Q", "R"}) {
            const protocol::Problem &problem = problemOf(node);
            const auto stored = held.contents().value(problem.contentId.value_or(QUuid()));
            ASSERT_NE(stored, nullptr) << node;
            EXPECT_EQ(parsed(stored->content), parsed(problem.content->content)) << node;
            EXPECT_EQ(parsed(stored->answer), parsed(problem.content->answer)) << node;
        }
        const auto opened = held.opened();
        std::optional<QString> body;
        for (const auto &node : opened->spectrum->nodes)
            if (node->id == idOf("S"))
                body = node->introBody;
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(parsed(*body), parsed(*session->state().nodeById(idOf("S"))->introBody));
        QStringList heldScopes, shownScopes;
        for (const auto &flow : opened->spectrum->solutionFlows.value_or(
                 QList<std::shared_ptr<protocol::SolutionFlow>>{}))
            heldScopes.append(flow->scopeRefId);
        for (const auto &flow : session->history().solutionFlows)
            shownScopes.append(flow->scopeRefId);
        heldScopes.sort();
        shownScopes.sort();
        EXPECT_EQ(heldScopes, shownScopes);
    }
};

// The sync gives P and P2 their server ids and Q a new version: the flows, the blocks in the
// statements, answers and the section follow in the same step, whatever the server does with
// flows and blocks, and nothing of it is sent again: each later sync with only a plain node added
// sends no content and makes no version. A server that moves its blocks itself holds, right
// after the first sync, what the page shows; one that moves only a content's own blocks holds
// every block naming a flow it has, but for one of P, Q and P2, which show each other's flows
// round a ring.
TEST_P(SyncFlowReferencesTest, FlowsAndBlocksFollowTheIdsTheSyncGivesAndTheSyncSettles) {
    start(flowBlockSpectrum(false));
    app_test::FakeSpectrumServer spectrumServer(server, *flowBlockSpectrum(true), GetParam());
    edit();
    ASSERT_EQ(runSync(), nullptr);
    ASSERT_GE(spectrumServer.snapshots().size(), 1u);
    EXPECT_EQ(spectrumServer.snapshots()[0]->newProblemContents.size(), 3)
        << "P, P2 and the changed Q; never R";
    const std::size_t firstSync = spectrumServer.snapshots().size();
    ASSERT_NO_FATAL_FAILURE(expectFlowsFollowTheirProblems());
    EXPECT_TRUE(spectrumServer.contents().contains(*problemOf("P").contentId));
    EXPECT_NE(problemOf("Q").contentId, idOf("C1")) << "Q has a new version";
    if (GetParam() == FlowScopes::followIdsAndBlocks)
        EXPECT_EQ(problemOf("R").contentId, idOf("C2")) << "the server moved R's block itself";
    else
        EXPECT_NE(problemOf("R").contentId, idOf("C2")) << "R shows Q's flow: sent again";
    if (GetParam() == FlowScopes::followIdsAndBlocks)
        ASSERT_NO_FATAL_FAILURE(expectTheServerHoldsWhatThePageShows(spectrumServer));
    if (GetParam() == FlowScopes::followIdsAndOwnBlocks)
        EXPECT_EQ(heldBlocksNamingNoHeldFlow(spectrumServer).size(), 1)
            << heldBlocksNamingNoHeldFlow(spectrumServer).join(", ").toStdString();
    const auto drafted = awaitTask(repository->read(7));
    ASSERT_TRUE(drafted.has_value());
    EXPECT_EQ(
        flowBlockRefsIn(drafted->editSpectrum->spectrum->nodes[0]->problems[0]->content->content),
        QStringList{idTextOf("P")});

    const auto versionsHeld = spectrumServer.contents().size();
    for (int later = 2; later <= 4; ++later) {
        SCOPED_TRACE(later);
        notifier().addNode(makeNode(QStringLiteral("plain %1").arg(later)), 1);
        ASSERT_EQ(runSync(), nullptr);
        ASSERT_EQ(spectrumServer.snapshots().size(), firstSync + std::size_t(later - 1));
        const auto &sent = *spectrumServer.snapshots().back();
        EXPECT_TRUE(sent.newProblemContents.isEmpty())
            << sent.newProblemContents.size() << " contents sent again";
        EXPECT_EQ(spectrumServer.contents().size(), versionsHeld) << "a new version";
        const QString sentText = QString::fromStdString(protocol::dumpJson(sent.toJson()));
        EXPECT_FALSE(sentText.contains(kNewProblemTempId, Qt::CaseInsensitive));
        ASSERT_TRUE(sent.solutionFlows.has_value());
        for (const auto &flow : *sent.solutionFlows)
            EXPECT_NE(flow->scopeRefId, textOf(idOf("C1"))) << "a flow under the replaced version";
        ASSERT_NO_FATAL_FAILURE(expectFlowsFollowTheirProblems());
        if (GetParam() == FlowScopes::followIdsAndBlocks)
            ASSERT_NO_FATAL_FAILURE(expectTheServerHoldsWhatThePageShows(spectrumServer));
    }
}

INSTANTIATE_TEST_SUITE_P(WhateverTheServerDoesWithFlows, SyncFlowReferencesTest, kEveryFlowScopes,
                         [](const auto &row) { return flowScopesName(row.param); });

// ---- a flow shown in another problem's text ----

const QString kFirstTempId = textOf(idOf("temporary id of 甲"));
const QString kSecondTempId = textOf(idOf("temporary id of 乙"));

// New problems 甲 and 乙, each showing its own flow, 乙 showing 甲's first; beside stored problems
// 丁 and 戊, both changed, each showing the other's flow. As the server holds it: 丁 and 戊
// before the change.
EditSpectrumPtr shownFlowSpectrum(bool asTheServerHoldsIt) {
    const QString d = textOf(idOf("D1")), e = textOf(idOf("E1"));
    const auto stored = [&](const char *name, const QUuid &id, const QString &shown) {
        auto node =
            makeNode(name, {},
                     {problemShowing(id, std::nullopt, asTheServerHoldsIt ? "原题" : "改过的题",
                                     {shown}, {})});
        node->problems[0]->needUpdate = !asTheServerHoldsIt;
        return node;
    };
    QList<std::shared_ptr<ServerNode>> nodes{stored("丁", idOf("D1"), e),
                                             stored("戊", idOf("E1"), d)};
    QList<std::shared_ptr<protocol::SolutionFlow>> flows{oneStepFlow(d), oneStepFlow(e)};
    if (!asTheServerHoldsIt) {
        nodes.prepend(makeNode("乙", {},
                               {problemShowing(std::nullopt, kSecondTempId, "乙题",
                                               {kFirstTempId, kSecondTempId}, {})}));
        nodes.prepend(makeNode(
            "甲", {}, {problemShowing(std::nullopt, kFirstTempId, "甲题", {kFirstTempId}, {})}));
        flows.prepend(oneStepFlow(kSecondTempId));
        flows.prepend(oneStepFlow(kFirstTempId));
    }
    QStringList roots{"丁", "戊"};
    if (!asTheServerHoldsIt)
        roots = QStringList{"甲", "乙"} + roots;
    return makeEditSpectrum(nodes, idsOf(roots), flows);
}

// The problem the server holds for a node, its texts filled; none when it holds none.
std::shared_ptr<protocol::Problem> heldProblemOf(const app_test::FakeSpectrumServer &held,
                                                 const char *title) {
    const auto opened = held.opened();
    for (const auto &node : opened->spectrum->nodes)
        if (node->title == QString::fromUtf8(title) && !node->problems.isEmpty())
            return node->problems[0];
    return nullptr;
}

class SyncShownFlowTest : public SyncFlowReferencesTest {};

// 乙 shows 甲's flow: the sync that gives 甲 its id sends 乙 once more, so that right after it the
// server's copy of 乙 names 甲's flow by the id the server holds it under, whatever the server
// does with blocks. 丁 and 戊 show each other's flows: one of them may stay a version behind, no
// more. Later syncs with only a plain node added send nothing and make no version.
TEST_P(SyncShownFlowTest, AnotherProblemsFlowShownInATextReachesTheServerInTheSameSync) {
    start(shownFlowSpectrum(false));
    app_test::FakeSpectrumServer spectrumServer(server, *shownFlowSpectrum(true), GetParam());
    edit();
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});

    const auto first = heldProblemOf(spectrumServer, "甲");
    const auto second = heldProblemOf(spectrumServer, "乙");
    ASSERT_TRUE(first && first->contentId && second && second->content);
    const QString firstId = textOf(*first->contentId);
    EXPECT_EQ(flowBlockRefsIn(second->content->content).value(0), firstId)
        << "the server's 乙 shows 甲's flow by the id it holds 甲 under";
    const auto heldFlows = spectrumServer.opened()->spectrum->solutionFlows.value_or(
        QList<std::shared_ptr<protocol::SolutionFlow>>{});
    const auto firstFlow = node_editing::findSolutionFlowByScope(
        heldFlows, protocol::SolutionFlowScopeKind::problem, firstId);
    EXPECT_TRUE(firstFlow && firstFlow->segments.size() == 1) << "the server holds 甲's flow";
    EXPECT_EQ(idTextOf("甲"), firstId) << "the page names 甲 by the server's id";
    EXPECT_EQ(flowBlockRefsIn(problemOf("乙").content->content).value(0), firstId);
    EXPECT_FALSE(problemOf("乙").needUpdate);

    QStringList ringBehind;
    for (const QString &dangling : heldBlocksNamingNoHeldFlow(spectrumServer))
        if (dangling.startsWith("丁") || dangling.startsWith("戊"))
            ringBehind.append(dangling);
    EXPECT_LE(ringBehind.size(), 1) << ringBehind.join(", ").toStdString();
    if (GetParam() == FlowScopes::followIdsAndBlocks ||
        GetParam() == FlowScopes::followIdsAndOwnBlocks)
        EXPECT_EQ(heldBlocksNamingNoHeldFlow(spectrumServer), ringBehind)
            << "every other block the server holds names a flow it holds";

    const std::size_t firstSync = spectrumServer.snapshots().size();
    const auto versionsHeld = spectrumServer.contents().size();
    for (int later = 2; later <= 4; ++later) {
        SCOPED_TRACE(later);
        notifier().addNode(makeNode(QStringLiteral("plain %1").arg(later)), 1);
        ASSERT_EQ(runSync(), nullptr);
        ASSERT_EQ(spectrumServer.snapshots().size(), firstSync + std::size_t(later - 1));
        const auto &sent = *spectrumServer.snapshots().back();
        EXPECT_TRUE(sent.newProblemContents.isEmpty())
            << sent.newProblemContents.size() << " contents sent again";
        EXPECT_EQ(spectrumServer.contents().size(), versionsHeld) << "a new version";
    }
}

INSTANTIATE_TEST_SUITE_P(WhateverTheServerDoesWithFlows, SyncShownFlowTest, kEveryFlowScopes,
                         [](const auto &row) { return flowScopesName(row.param); });

// Sending 乙 once more fails: the first reply stands, 乙 waits, and the next sync sends it.
TEST_F(SyncTest, ATextNotSentAgainGoesWithTheNextSync) {
    start(shownFlowSpectrum(false));
    app_test::FakeSpectrumServer spectrumServer(server, *shownFlowSpectrum(true),
                                                FlowScopes::followIdsAndOwnBlocks);
    int syncs = 0;
    bool refuseLater = true;
    spectrumServer.watchCalls(
        [&](const QString &method, app_test::FakeSpectrumServer::Moment moment) {
            if (method != "sync" || moment != app_test::FakeSpectrumServer::Moment::received)
                return true;
            return ++syncs == 1 || !refuseLater;
        });
    app_test::LogCapture log;
    edit();
    ASSERT_EQ(runSync(), nullptr);
    // The server holds less than the map: the page does not call it synced, and "同步" sends it.
    ASSERT_EQ(toastTitles().size(), 1);
    EXPECT_TRUE(toastTitles()[0].startsWith("同步失败: ")) << toastTitles()[0].toStdString();
    EXPECT_FALSE(session->state().remoteSynced());
    const auto record = awaitTask(repository->read(7));
    EXPECT_TRUE(record && record->sync == MindmapDraftSync::unsynced);
    EXPECT_EQ(spectrumServer.snapshots().size(), 1u);
    EXPECT_TRUE(log.lines().join(u'\n').contains("[sync] sending again failed"))
        << log.lines().join(u'\n').toStdString();
    const auto waiting = [&](const char *title) {
        const auto found =
            std::find_if(session->history().nodes.begin(), session->history().nodes.end(),
                         [&](const auto &node) { return node->title == QString::fromUtf8(title); });
        return found != session->history().nodes.end() && (*found)->problems[0]->needUpdate;
    };
    EXPECT_TRUE(waiting("乙"));
    EXPECT_FALSE(waiting("甲"));
    const QString firstId =
        textOf(heldProblemOf(spectrumServer, "甲")->contentId.value_or(QUuid()));
    EXPECT_NE(flowBlockRefsIn(heldProblemOf(spectrumServer, "乙")->content->content).value(0),
              firstId);

    refuseLater = false;
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_TRUE(session->state().remoteSynced());
    ASSERT_GE(spectrumServer.snapshots().size(), 2u);
    EXPECT_EQ(spectrumServer.snapshots()[1]->newProblemContents.size(), 3)
        << "乙, and 丁 and 戊 that were to go after it";
    EXPECT_EQ(flowBlockRefsIn(heldProblemOf(spectrumServer, "乙")->content->content).value(0),
              firstId);
    EXPECT_FALSE(waiting("乙"));
}

// ---- texts the session never loaded, and texts that show a ring ----

// A stored problem node: its title, the problems whose flows its statement shows, whether the
// author edited its statement, whether the session holds its text (a node it never opened
// holds none: the server sends its nodes without their texts).
struct StoredText {
    QString title;
    QStringList shows;
    bool edited = false;
    bool loaded = true;
};

QUuid storedContentIdOf(const QString &title) {
    return idOf(QStringLiteral("content of ") + title);
}

// The stored problems, each with its flow of one step; as the server holds them, or as the
// session does: the edits made, the texts it never loaded left out.
EditSpectrumPtr storedTextsSpectrum(const QList<StoredText> &texts, bool asTheServerHoldsIt) {
    QList<std::shared_ptr<ServerNode>> nodes;
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    QStringList roots;
    for (const StoredText &stored : texts) {
        const QUuid id = storedContentIdOf(stored.title);
        QStringList shown;
        for (const QString &title : stored.shows)
            shown.append(textOf(storedContentIdOf(title)));
        const bool edited = stored.edited && !asTheServerHoldsIt;
        auto problem = problemShowing(id, std::nullopt,
                                      (edited ? QStringLiteral("改过的") : QString()) +
                                          stored.title + QStringLiteral("题"),
                                      shown, {});
        problem->needUpdate = edited;
        if (!stored.loaded && !asTheServerHoldsIt)
            problem->content = nullptr;
        auto node = makeNode(stored.title, {}, {problem});
        node->kind = protocol::ServerNodeKind::problem;
        nodes.append(node);
        flows.append(oneStepFlow(textOf(id)));
        roots.append(stored.title);
    }
    return makeEditSpectrum(nodes, idsOf(roots), flows);
}

struct StoredTextsCase {
    const char *name;
    QList<StoredText> texts;
    // The texts the sync fetches: once, or not at all.
    int fetches;
    // The texts the session never loaded that it holds after the sync.
    QStringList loadedBySync;
    // The problems on a ring of texts showing each other's flows: one block of one of them may
    // name a flow one version behind on the server.
    QStringList ring;
};

void PrintTo(const StoredTextsCase &row, std::ostream *out) {
    *out << row.name;
}

class SyncStoredTextsTest : public SyncTest, public ::testing::WithParamInterface<StoredTextsCase> {
protected:
    int fetches() {
        return int(std::count_if(
            server.requests().begin(), server.requests().end(),
            [](const auto &request) { return request.method == "getOwnedProblemContents"; }));
    }

    // One "同步" against a server that moves only a content's own blocks: the server's copy of
    // every text names a flow it holds, but for one block round the ring; the page names each
    // problem by the id the server holds; it holds the texts of the row and no others; two
    // further syncs send nothing, fetch nothing and make no version.
    void syncAndExpectTheServerToHoldEveryFlowShown() {
        const StoredTextsCase &row = GetParam();
        start(storedTextsSpectrum(row.texts, false));
        app_test::FakeSpectrumServer held(server, *storedTextsSpectrum(row.texts, true),
                                          FlowScopes::followIdsAndOwnBlocks);
        edit();
        ASSERT_EQ(runSync(), nullptr);
        EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
        EXPECT_EQ(fetches(), row.fetches);

        const QStringList dangling = heldBlocksNamingNoHeldFlow(held);
        EXPECT_LE(dangling.size(), row.ring.isEmpty() ? 0 : 1) << dangling.join(", ").toStdString();
        for (const QString &block : dangling)
            EXPECT_TRUE(row.ring.contains(block.section(u':', 0, 0)))
                << "outside the ring: " << block.toStdString();
        for (const StoredText &stored : row.texts) {
            SCOPED_TRACE(stored.title.toStdString());
            const auto node = session->state().nodeById(idOf(stored.title));
            const auto heldProblem = heldProblemOf(held, stored.title.toUtf8().constData());
            ASSERT_TRUE(node && !node->problems.isEmpty() && heldProblem);
            const auto &problem = *node->problems[0];
            EXPECT_EQ(problem.contentId, heldProblem->contentId);
            EXPECT_FALSE(problem.needUpdate);
            EXPECT_EQ(problem.content != nullptr,
                      stored.loaded || row.loadedBySync.contains(stored.title));
            // The ring member left behind names, on the page, the flow's id that it lags.
            if (problem.content && !row.ring.contains(stored.title))
                EXPECT_EQ(flowBlockRefsIn(problem.content->content),
                          flowBlockRefsIn(heldProblem->content->content));
        }

        const int fetchesAfterTheSync = fetches();
        for (int further = 1; further <= 2; ++further) {
            SCOPED_TRACE(further);
            const std::size_t snapshots = held.snapshots().size();
            const auto versions = held.contents().size();
            notifier().addNode(makeNode(QStringLiteral("plain %1").arg(further)), 1);
            ASSERT_EQ(runSync(), nullptr);
            ASSERT_EQ(held.snapshots().size(), snapshots + 1);
            EXPECT_TRUE(held.snapshots().back()->newProblemContents.isEmpty());
            EXPECT_EQ(held.contents().size(), versions) << "a new version";
        }
        EXPECT_EQ(fetches(), fetchesAfterTheSync);
    }
};

StoredText edited(const QString &title, const QStringList &shows) {
    return {title, shows, true, true};
}
StoredText unloaded(const QString &title, const QStringList &shows) {
    return {title, shows, false, false};
}

// A text the session never loaded that shows a flow a reply renamed is fetched, once, renamed
// and sent again in the same sync, and held in the map from then on; no fetch where nothing was
// renamed or every text is loaded, and a fetched text that shows no renamed flow stays out.
class SyncUnloadedTextTest : public SyncStoredTextsTest {};

TEST_P(SyncUnloadedTextTest, TextsTheSessionNeverLoadedFollowWhatTheSyncRenames) {
    syncAndExpectTheServerToHoldEveryFlowShown();
}

INSTANTIATE_TEST_SUITE_P(
    OnlyTheServerHoldsTheText, SyncUnloadedTextTest,
    ::testing::Values(
        StoredTextsCase{
            "ShowsTheFlowOfAnEditedText", {edited("Q", {"Q"}), unloaded("U", {"Q"})}, 1, {"U"}},
        StoredTextsCase{"ShowsTheFlowOfATextSentAgain",
                        {edited("Q", {"Q"}), {"R", {"Q"}}, unloaded("U", {"R"})},
                        1,
                        {"U"}},
        StoredTextsCase{"ShowsTheFlowOfOneThatLagsOnlyOnceFetched",
                        {edited("Q", {}), {"P", {"Q", "V"}}, unloaded("V", {"W"}), {"W", {"Q"}}},
                        1,
                        {"V"}},
        StoredTextsCase{"ShowsNoRenamedFlow", {edited("Q", {"Q"}), unloaded("U", {"U"})}, 1, {}},
        StoredTextsCase{"NothingRenamed", {{"Q", {"Q"}}, unloaded("U", {"Q"})}, 0, {}},
        StoredTextsCase{"EveryTextLoaded", {edited("Q", {"Q"}), {"U", {"Q"}}}, 0, {}}),
    [](const auto &row) { return std::string(row.param.name); });

// A text that shows the flow of a ring member, or of one that lags once a ring member goes, is
// sent again after the ring's last send-again, so that only the ring's first member stays a
// version behind; without a ring, none does.
class SyncRingTest : public SyncStoredTextsTest {};

TEST_P(SyncRingTest, ATextShowingARingGoesAfterItsLastSendAgain) {
    syncAndExpectTheServerToHoldEveryFlowShown();
}

INSTANTIATE_TEST_SUITE_P(
    TextsShowingEachOthersFlows, SyncRingTest,
    ::testing::Values(
        StoredTextsCase{"ShowsARingMember",
                        {{"P", {"Q"}}, edited("Q", {"Q", "U"}), {"U", {"Q"}}},
                        0,
                        {},
                        {"Q", "U"}},
        StoredTextsCase{"ShowsARingMemberThatLagsOnlyLater",
                        {{"P", {"Q", "V"}}, edited("Q", {}), {"T", {"Q", "V"}}, {"V", {"T"}}},
                        0,
                        {},
                        {"T", "V"}},
        StoredTextsCase{"ShowsOneThatLagsOnlyLaterWithoutARing",
                        {{"P", {"Q", "V"}}, edited("Q", {}), {"V", {"W"}}, {"W", {"Q"}}},
                        0,
                        {},
                        {}}),
    [](const auto &row) { return std::string(row.param.name); });

// A fetch of the texts the session never loaded that fails leaves the sync as it is: one line in
// the log, the page synced, the text still unloaded and as the server holds it.
TEST_F(SyncTest, AFailedFetchOfTextsNeverLoadedLeavesTheSyncAsItIs) {
    const QList<StoredText> texts{edited("Q", {"Q"}), unloaded("U", {"Q"})};
    start(storedTextsSpectrum(texts, false));
    app_test::FakeSpectrumServer held(server, *storedTextsSpectrum(texts, true),
                                      FlowScopes::followIdsAndOwnBlocks);
    server.replyAlways("problem", "getOwnedProblemContents", {.status = 500, .body = "down"});
    app_test::LogCapture log;
    edit();
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
    EXPECT_TRUE(session->state().remoteSynced());
    EXPECT_EQ(log.lines().filter("never loaded could not be read").size(), 1)
        << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(session->state().nodeById(idOf("U"))->problems[0]->content, nullptr);
    EXPECT_EQ(held.snapshots().size(), 1u) << "nothing sent again";
}

// The insert value of a flow block in one of the shapes stored texts hold it in.
enum class BlockShape { customText, customObject, bare };
nlohmann::ordered_json flowBlockInsert(BlockShape shape, const char *kind, const QString &ref) {
    const nlohmann::ordered_json payload{{"scopeKind", kind}, {"scopeRefId", ref.toStdString()}};
    switch (shape) {
    case BlockShape::customText:
        return {{"custom", nlohmann::ordered_json{{"solution_flow", payload.dump()}}.dump()}};
    case BlockShape::customObject:
        return {{"custom", {{"solution_flow", payload}}}};
    case BlockShape::bare:
        return {{"solution_flow", payload.dump()}};
    }
    return {};
}

// The block's scope reference, in whichever shape it stands.
std::string flowBlockRefOf(const nlohmann::ordered_json &insert) {
    nlohmann::ordered_json inner = insert.contains("custom") ? insert["custom"] : insert;
    if (inner.is_string())
        inner = nlohmann::ordered_json::parse(inner.get<std::string>());
    nlohmann::ordered_json payload = inner["solution_flow"];
    if (payload.is_string())
        payload = nlohmann::ordered_json::parse(payload.get<std::string>());
    return payload["scopeRefId"];
}

TEST(SolutionFlowBlockRenames, OnlyProblemBlocksOfRenamedScopesChangeInEveryShape) {
    const node_editing::ProblemScopeRenames renames{{textOf(idOf("old")), textOf(idOf("new"))},
                                                    {QStringLiteral("temp-1"), textOf(idOf("x"))}};
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    ops.push_back({{"insert", "a\n"}});
    // Named in capitals and braces; a section's block of a renamed text (a section is keyed by
    // its node); blanks around the reference; a scope nobody renamed.
    ops.push_back({{"insert", flowBlockInsert(BlockShape::customText, "problem",
                                              "{" + textOf(idOf("old")).toUpper() + "}")}});
    ops.push_back({{"insert", flowBlockInsert(BlockShape::customObject, "section", "temp-1")}});
    ops.push_back({{"insert", flowBlockInsert(BlockShape::bare, "problem", " temp-1 ")}});
    ops.push_back({{"insert", flowBlockInsert(BlockShape::customObject, "problem", "other")}});
    ops.push_back({{"insert", "\n"}});
    const nlohmann::ordered_json document{{"ops", ops}};

    const auto renamed =
        node_editing::renameFlowBlockScopes(QString::fromStdString(document.dump()), renames);
    ASSERT_TRUE(renamed.has_value());
    const auto after = nlohmann::ordered_json::parse(renamed->toStdString())["ops"];
    ASSERT_EQ(after.size(), 6u);
    EXPECT_EQ(flowBlockRefOf(after[1]["insert"]), textOf(idOf("new")).toStdString());
    EXPECT_EQ(flowBlockRefOf(after[2]["insert"]), "temp-1");
    EXPECT_EQ(flowBlockRefOf(after[3]["insert"]), textOf(idOf("x")).toStdString());
    EXPECT_EQ(flowBlockRefOf(after[4]["insert"]), "other");
    EXPECT_TRUE(after[1]["insert"]["custom"].is_string()) << "each block keeps its shape";
    EXPECT_TRUE(after[3]["insert"]["solution_flow"].is_string());
    EXPECT_EQ(after[0], ops[0]);

    EXPECT_EQ(node_editing::renameFlowBlockScopes(R"([{"insert":"solution_flow\n"}])", renames),
              std::nullopt)
        << "a text that only mentions the name";
    EXPECT_EQ(node_editing::renameFlowBlockScopes("not json solution_flow", renames), std::nullopt);

    // The scopes the blocks show, as renames compare them: problem blocks only, normalised.
    EXPECT_EQ(
        node_editing::problemFlowBlockScopes(QString::fromStdString(document.dump())),
        (QSet<QString>{textOf(idOf("old")), QStringLiteral("temp-1"), QStringLiteral("other")}));
    EXPECT_TRUE(node_editing::problemFlowBlockScopes("not json solution_flow").isEmpty());
}

struct FailureCase {
    const char *name;
    std::int64_t serverVersion;
    std::optional<std::function<void(protocol::SyncResult &)>> reply;  // none: not called
    QString toast;
    bool passedOn;
};

class SyncFailureTest : public SyncTest, public ::testing::WithParamInterface<FailureCase> {};

// Every refusal ends the sync with its message: nothing of the reply is applied, `onloading` is
// cleared and the history and the draft stay as they were.
TEST_P(SyncFailureTest, EndsWithAMessageAndKeepsTheWork) {
    const FailureCase &row = GetParam();
    edit();
    media().registerUpload(
        pending("e1", protocol::DeltaType::problemContent, PendingMediaStatus::awaitingSync));
    const HistoryPtr before = session->state().historyPtr();
    const int length = session->state().historyLength();
    scriptVersion(row.serverVersion);
    if (row.reply)
        server.reply("node", "sync", {.body = syncReply([&](protocol::SyncResult &result) {
                                          (*row.reply)(result);
                                          result.pendingUploads = {};
                                          result.problemMappings = {link("t1", idOf("X"))};
                                      })});
    const auto error = runSync();
    EXPECT_EQ(error != nullptr, row.passedOn);
    EXPECT_EQ(toastTitles(), QStringList{row.toast});
    EXPECT_EQ(calls().contains("node.sync"), row.reply.has_value());
    const EditMindmapState &state = session->state();
    EXPECT_FALSE(state.onloading());
    EXPECT_EQ(state.historyPtr(), before);
    EXPECT_EQ(state.historyLength(), length);
    EXPECT_FALSE(state.remoteSynced());
    EXPECT_EQ(session->container()->read(pasteBoardProvider).nodeIds, idsOf({"B"}));
    EXPECT_EQ(mediaMap().find("e1")->status, PendingMediaStatus::awaitingSync);
    EXPECT_TRUE(session->container()->read(problemIdMappingProvider).isEmpty());
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->spectrum->nodes.size(), 4);
}

using Result = protocol::SyncResult;
using Code = protocol::SyncErrorCode;

INSTANTIATE_TEST_SUITE_P(
    Rows, SyncFailureTest,
    ::testing::Values(
        FailureCase{"VersionMoved", 5, std::nullopt,
                    "检测到快照已过期、编辑会话失效，或存在不合法子节点引用（服务端版本 "
                    "5），请刷新并修复后重试同步",
                    false},
        FailureCase{"StaleSnapshot", 3,
                    [](Result &r) {
                        r.errorCode = Code::staleSnapshot;
                        r.spectrumVersion = 9;
                    },
                    "检测到快照已过期、编辑会话失效，或存在不合法子节点引用（服务端版本 "
                    "9），请刷新并修复后重试同步",
                    false},
        FailureCase{"InvalidTagFormat", 3, [](Result &r) { r.errorCode = Code::invalidTagFormat; },
                    "标签格式错误，请使用“维度:值”后重试同步", false},
        FailureCase{"InsufficientBalanceWithoutView", 3,
                    [](Result &r) {
                        r.errorCode = Code::insufficientBalance;
                        r.requiredPoints = 30;
                    },
                    "余额不足，请充值后重试同步", false},
        FailureCase{"UploadTooLarge", 3, [](Result &r) { r.errorCode = Code::uploadTooLarge; },
                    "同步失败: 同步失败：SyncErrorCode.uploadTooLarge", true},
        FailureCase{"UnknownCode", 3, [](Result &r) { r.errorCode = Code::unknown; },
                    "同步失败: 同步失败：SyncErrorCode.unknown", true},
        FailureCase{"NoViolationMarkers", 3, [](Result &r) { r.violationMarkers = std::nullopt; },
                    "同步失败: 同步协议版本不匹配：服务端未返回 "
                    "solutionFlows/violationMarkers，请升级服务端后重试",
                    true},
        FailureCase{"NoSolutionFlows", 3, [](Result &r) { r.solutionFlows = std::nullopt; },
                    "同步失败: 同步协议版本不匹配：服务端未返回 "
                    "solutionFlows/violationMarkers，请升级服务端后重试",
                    true}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- replies that contradict themselves ----

const QString kT1 = textOf(idOf("t1"));
const QString kT2 = textOf(idOf("t2"));
const QUuid kX = idOf("X");
const QUuid kY = idOf("Y");
const QUuid kC1v2 = idOf("C1 version 2");

// New problems A (t1) and B (t2), a changed stored problem C (C1) and an unchanged one D (C2);
// with flows: steps for A, C and D, none for B, and steps for a problem no longer in the map.
EditSpectrumPtr replySpectrum(bool withFlows) {
    auto c = makeNode("C", {}, {problemWith(idOf("C1"), "改过")});
    c->problems[0]->needUpdate = true;
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    if (withFlows) {
        flows = {oneStepFlow(kT1), oneStepFlow(kT2), oneStepFlow(textOf(idOf("C1"))),
                 oneStepFlow(textOf(idOf("C2"))), oneStepFlow(textOf(idOf("gone")))};
        flows[1]->segments.clear();
    }
    return makeEditSpectrum({makeNode("A", {}, {problemWith(std::nullopt, "新一", kT1)}),
                             makeNode("B", {}, {problemWith(std::nullopt, "新二", kT2)}), c,
                             makeNode("D", {}, {problemWith(idOf("C2"), "原样")})},
                            idsOf({"A", "B", "C", "D"}), flows);
}

QList<std::shared_ptr<protocol::SolutionFlow>> flowsUnder(const QList<QUuid> &scopes) {
    QList<std::shared_ptr<protocol::SolutionFlow>> flows;
    for (const QUuid &scope : scopes)
        flows.append(oneStepFlow(textOf(scope)));
    return flows;
}

// A reply that gives A, B and C their ids, with the flows moved to them.
void consistentReply(Result &reply) {
    reply.problemMappings = {link(kT1, kX), link(kT2, kY)};
    reply.versionMappings = {link(textOf(idOf("C1")), kC1v2)};
    reply.solutionFlows = flowsUnder({kX, kC1v2, idOf("C2")});
}

struct ReplyCase {
    const char *name;
    std::function<void(Result &)> reply;
    const char *refusal = nullptr;  // none: the reply applies
    bool flowsSent = true;
};

class SyncReplyTest : public SyncTest, public ::testing::WithParamInterface<ReplyCase> {};

// A reply that cannot be applied without losing a problem or a flow is refused as a failed sync:
// nothing of it applied, the history and the draft as they were, the toast and the log say why.
// Its legitimate neighbours apply, and every flow with steps of a problem in the map stays in
// the view under the id the problem now has.
TEST_P(SyncReplyTest, AContradictingReplyIsRefusedAndAnyOtherLosesNoFlow) {
    const ReplyCase &row = GetParam();
    start(replySpectrum(row.flowsSent));
    edit();
    media().registerUpload(
        pending("e1", protocol::DeltaType::problemContent, PendingMediaStatus::awaitingSync));
    const HistoryPtr before = session->state().historyPtr();
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply([&](Result &reply) {
                                      consistentReply(reply);
                                      if (!row.flowsSent)
                                          reply.solutionFlows = flowsUnder({});
                                      row.reply(reply);
                                  })});
    app_test::LogCapture log;
    const auto error = runSync();
    const EditMindmapState &state = session->state();
    EXPECT_FALSE(state.onloading());
    if (row.refusal) {
        const QString why = QString::fromUtf8(row.refusal);
        EXPECT_NE(error, nullptr);
        EXPECT_EQ(toastTitles(),
                  QStringList{"同步失败: 同步结果自相矛盾（" + why + "），未应用，本地内容已保留"});
        QStringList failures;
        for (const QString &line : log.lines())
            if (line.startsWith("[sync] failed: "))
                failures.append(line);
        EXPECT_EQ(failures.size(), 1) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(failures.value(0).contains(why)) << failures.value(0).toStdString();
        EXPECT_EQ(state.historyPtr(), before);
        EXPECT_FALSE(state.remoteSynced());
        EXPECT_TRUE(session->container()->read(problemIdMappingProvider).isEmpty());
        EXPECT_EQ(mediaMap().find("e1")->status, PendingMediaStatus::awaitingSync);
        ASSERT_NE(draft(), nullptr);
        EXPECT_EQ(draft()->spectrum->nodes.size(), 5);
        EXPECT_EQ(
            draft()
                ->spectrum->solutionFlows.value_or(QList<std::shared_ptr<protocol::SolutionFlow>>{})
                .size(),
            row.flowsSent ? 5 : 0);
        return;
    }
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
    node_editing::SolutionFlowList flows;
    for (const auto &flow : session->history().solutionFlows)
        flows.append(std::const_pointer_cast<protocol::SolutionFlow>(flow));
    QSet<QUuid> ids;
    for (const char *name : {"A", "B", "C", "D"}) {
        const auto node = state.nodeById(idOf(name));
        ASSERT_TRUE(node && node->problems.size() == 1 && node->problems[0]->contentId) << name;
        ids.insert(*node->problems[0]->contentId);
        if (!row.flowsSent || QString(name) == "B")
            continue;
        const auto flow = node_editing::findSolutionFlowByScope(
            flows, protocol::SolutionFlowScopeKind::problem, textOf(*node->problems[0]->contentId));
        EXPECT_TRUE(flow && flow->segments.size() == 1) << "no flow under " << name;
    }
    EXPECT_EQ(ids.size(), 4) << "each problem its own content";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SyncReplyTest,
    ::testing::Values(
        ReplyCase{"TwoNewProblemsGetOneId",
                  [](Result &r) {
                      r.problemMappings = {link(kT1, kX), link(kT2, kX)};
                  },
                  "两个题目得到同一编号"},
        ReplyCase{"ANewProblemGetsAStoredId",
                  [](Result &r) {
                      r.problemMappings = {link(kT1, idOf("C2")), link(kT2, kY)};
                  },
                  "新编号与已有题目相同"},
        ReplyCase{"AVersionGetsAnotherProblemsId",
                  [](Result &r) { r.versionMappings = {link(textOf(idOf("C1")), idOf("C2"))}; },
                  "新编号与已有题目相同"},
        ReplyCase{"ANewIdIsReplacedInTheSameReply",
                  [](Result &r) { r.versionMappings.append(link(textOf(kX), idOf("X2"))); },
                  "新编号又被替换"},
        ReplyCase{"OneProblemGetsTwoIds",
                  [](Result &r) { r.problemMappings.append(link(kT1, idOf("X'"))); },
                  "一个题目得到两个编号"},
        ReplyCase{"EveryFlowLeftOut", [](Result &r) { r.solutionFlows = flowsUnder({}); },
                  "缺少仍在题谱中的逻辑脉络"},
        ReplyCase{"AFlowLeftOut",
                  [](Result &r) {
                      r.solutionFlows = flowsUnder({kX, kC1v2});
                  },
                  "缺少仍在题谱中的逻辑脉络"},
        // Legitimate: flows moved to the new ids, the flows of no steps and of a problem gone
        // left out; flows as sent; the temporary id kept as the id; an entry twice; an id the
        // snapshot did not send; no flows where none were sent.
        ReplyCase{"FlowsMovedToTheNewIds", [](Result &) {}},
        ReplyCase{"FlowsKeptAsSent",
                  [](Result &r) {
                      r.solutionFlows = {oneStepFlow(kT1), oneStepFlow(kT2),
                                         oneStepFlow(textOf(idOf("C1"))),
                                         oneStepFlow(textOf(idOf("C2")))};
                  }},
        ReplyCase{"TheTemporaryIdKeptAsTheId",
                  [](Result &r) {
                      r.problemMappings = {link(kT1, idOf("t1")), link(kT2, kY)};
                      r.solutionFlows = flowsUnder({idOf("t1"), kC1v2, idOf("C2")});
                  }},
        ReplyCase{"AnEntryTwice", [](Result &r) { r.problemMappings.append(link(kT1, kX)); }},
        ReplyCase{"AnIdNotSent",
                  [](Result &r) {
                      r.problemMappings.append(link(textOf(idOf("elsewhere")), idOf("Z")));
                  }},
        ReplyCase{"NoFlowsWhereNoneWereSent", [](Result &) {}, nullptr, false}),
    [](const auto &row) { return std::string(row.param.name); });

// A port that refuses, a reset or closed connection, a server error and a server that never
// answers: each gives a readable message, `onloading` cleared and the work kept. Lost
// connections and a silent server are told in the author's words; the transport's own text
// stays in the log.
struct FaultCase {
    const char *name;
    std::optional<Reply> reply;    // none: nothing listens on the port
    const char *toast = nullptr;   // none: the failure's own text
    const char *logged = nullptr;  // a part of the log line that keeps the technical text
};

constexpr char kSyncNetworkFaultToast[] = "同步失败: 网络连接出现问题，请检查网络后重试";

class SyncFaultTest : public SyncTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SyncFaultTest, NetworkFaultsLoseNothing) {
    const FaultCase &row = GetParam();
    if (!row.reply) {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
        closed.close();
        start(syncSpectrum(), url);
    } else {
        scriptVersion();
        server.reply("node", "sync", *row.reply);
    }
    edit();
    const HistoryPtr before = session->state().historyPtr();
    app_test::LogCapture log;
    const auto error = runSync();
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(session->toasts().size(), 1);
    const QString toast = session->toasts().first().title;
    EXPECT_TRUE(toast.startsWith("同步失败: ")) << toast.toStdString();
    EXPECT_GT(toast.size(), QString("同步失败: ").size() + 3) << toast.toStdString();
    if (row.toast) {
        EXPECT_EQ(toast, QString::fromUtf8(row.toast));
    }
    const QString logged = log.lines().join(u'\n');
    EXPECT_TRUE(logged.contains("[sync] failed: ")) << logged.toStdString();
    if (row.logged) {
        EXPECT_TRUE(logged.contains(QString::fromUtf8(row.logged))) << logged.toStdString();
    }
    EXPECT_FALSE(session->state().onloading());
    EXPECT_EQ(session->state().historyPtr(), before);
    EXPECT_TRUE(session->state().canUndo());
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->spectrum->nodes.size(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SyncFaultTest,
    ::testing::Values(
        FaultCase{"RefusedPort", std::nullopt, kSyncNetworkFaultToast, "refused"},
        FaultCase{"ClosedSocket", Reply{.drop = true}, kSyncNetworkFaultToast},
        FaultCase{"ResetAfterDelay", Reply{.delay = 50ms, .drop = true}, kSyncNetworkFaultToast},
        FaultCase{"ServerError", Reply{.status = 500, .body = "boom"}},
        FaultCase{"Silence", Reply{.silent = true}, "同步失败: 网络连接出现问题，请检查网络后重试",
                  "No reply from the server within 300 ms"}),
    [](const auto &row) { return std::string(row.param.name); });

// "同步失败: " is followed by the failure's own text, also where no rule gives it a user message.
TEST_F(SyncTest, AFailureNoRuleKnowsIsToastedWithItsOwnText) {
    scriptVersion();
    const QByteArray unknownClass =
        QJsonDocument(QJsonObject{{"className", "QuotaLedgerError"},
                                  {"data", QJsonObject{{"__className__", "QuotaLedgerError"},
                                                       {"message", "ledger is read-only"}}}})
            .toJson(QJsonDocument::Compact);
    server.reply("node", "sync", {.status = 502, .body = unknownClass});
    edit();
    ASSERT_NE(runSync(), nullptr);
    ASSERT_EQ(session->toasts().size(), 1);
    const QString toast = session->toasts().first().title;
    EXPECT_TRUE(toast.startsWith("同步失败: ")) << toast.toStdString();
    EXPECT_FALSE(toast.contains("发生错误，请稍后重试")) << toast.toStdString();
    EXPECT_TRUE(toast.contains("QuotaLedgerError")) << toast.toStdString();
}

TEST(RechargeDialogHook, WithoutADialogItAnswersNothingAndSaysSoInTheLog) {
    auto container = state::Container::root();
    app_test::LogCapture log;
    const ShowRechargeDialog show = container->read(showRechargeDialogProvider);
    EXPECT_EQ(awaitTask(show(nullptr, 30, 12, QStringLiteral("积分不足"))), std::nullopt);
    EXPECT_TRUE(
        log.contains(QStringLiteral("[recharge] no recharge dialog is installed: 积分不足")))
        << log.lines().join(u'\n').toStdString();
    container->dispose();
}

TEST_F(SyncTest, RechargeConfirmedRunsOneForcedSync) {
    QWidget view;
    *rechargeAnswer = true;
    edit();
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply([](Result &r) {
                                      r.errorCode = Code::insufficientBalance;
                                      r.requiredPoints = 30;
                                  })});
    server.reply("node", "sync", {.body = syncReply()});
    protocol::AuthorBalance balance;
    balance.balance = 12;
    server.reply("user", "getAuthorBalance", {.body = jsonText(balance.toJson())});

    ASSERT_EQ(runSync(&view), nullptr);
    ASSERT_EQ(recharges->size(), 1);
    EXPECT_EQ(recharges->first().requiredPoints, 30);
    EXPECT_EQ(recharges->first().balance, 12);
    EXPECT_EQ(recharges->first().reason,
              "同步需要消耗制作积分（每月免费 200 积分，超出部分按最终定价收取）");
    EXPECT_EQ(calls().count("node.sync"), 2);
    EXPECT_TRUE(session->state().remoteSynced());
    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
}

// The view that asked went while the dialog was open: no retry, only the message.
TEST_F(SyncTest, RechargeConfirmedAfterTheViewWentDoesNotRetry) {
    auto *view = new QWidget;
    *rechargeAnswer = true;
    *whileDialogOpen = [view] { delete view; };
    edit();
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply([](Result &r) {
                                      r.errorCode = Code::insufficientBalance;
                                      r.requiredPoints = 30;
                                  })});
    server.reply("user", "getAuthorBalance", {.body = "null"});
    ASSERT_EQ(runSync(view), nullptr);
    EXPECT_EQ(recharges->size(), 1);
    EXPECT_EQ(calls().count("node.sync"), 1);
    EXPECT_EQ(toastTitles(), QStringList{"余额不足，请充值后重试同步"});
    EXPECT_FALSE(session->state().remoteSynced());
}

TEST_F(SyncTest, ForceSynchronisesASyncedMap) {
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply()});
    ASSERT_EQ(runSync({}, true), nullptr);
    EXPECT_EQ(calls(), (QStringList{"spectrum.getEditSpectrumVersion", "node.sync"}));
    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
    // Nothing needed a local save before it; after it the draft is the synced map.
    const auto record = awaitTask(repository->read(7));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->spectrumVersion, 4);
    EXPECT_EQ(record->sync, MindmapDraftSync::matchesServer);
}

TEST_F(SyncTest, RechargeDeclinedNamesThePoints) {
    QWidget view;
    *rechargeAnswer = false;
    edit();
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply([](Result &r) {
                                      r.errorCode = Code::insufficientBalance;
                                      r.requiredPoints = 30;
                                  })});
    // The balance cannot be read: the dialog opens without it.
    server.reply("user", "getAuthorBalance", {.status = 500, .body = "x"});
    ASSERT_EQ(runSync(&view), nullptr);
    ASSERT_EQ(recharges->size(), 1);
    EXPECT_EQ(recharges->first().balance, std::nullopt);
    EXPECT_EQ(toastTitles(), QStringList{"余额不足（需 30 积分），同步已中断"});
    EXPECT_EQ(calls().count("node.sync"), 1);
    EXPECT_FALSE(session->state().onloading());
}

TEST_F(SyncTest, NoRequiredPointsGivesThePlainMessage) {
    QWidget view;
    edit();
    scriptVersion();
    server.reply("node", "sync",
                 {.body = syncReply([](Result &r) { r.errorCode = Code::insufficientBalance; })});
    server.reply("user", "getAuthorBalance", {.body = "null"});
    ASSERT_EQ(runSync(&view), nullptr);
    EXPECT_EQ(toastTitles(), QStringList{"余额不足，同步已中断"});
}

// While the sync call is in flight every history step, undo and redo is refused, and so is a
// second sync; what the author did before is what gets synchronised.
TEST_F(SyncTest, EditsWaitWhileASyncRuns) {
    edit();
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply(), .held = true});
    auto running = saveService().sync();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    ASSERT_TRUE(session->state().onloading());
    const HistoryPtr during = session->state().historyPtr();

    notifier().addNode(makeNode("Late"), 1);
    notifier().undo();
    notifier().redo();
    RecycleBinOperations::of(*session->container())
        .deleteNodeWithOptions(session->state().nodeById(idOf("B")),
                               session->state().nodeById(idOf("A")),
                               {.addToRecycleBin = true, .wholeBranch = true});
    awaitTask(saveService().sync());
    EXPECT_EQ(session->state().historyPtr(), during);
    EXPECT_EQ(toastTitles(), QStringList(5, "同步进行中，请稍候"));

    server.releaseHeld();
    awaitTask(std::move(running));
    EXPECT_FALSE(session->state().onloading());
    EXPECT_TRUE(session->state().remoteSynced());
    notifier().addNode(makeNode("After"), 1);
    EXPECT_TRUE(session->state().canUndo());
}

TEST_F(SyncTest, SaveLocalWritesTheMarkersTheEditorShows) {
    edit();
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply()});
    ASSERT_EQ(runSync(), nullptr);
    edit();
    awaitTask(saveService().saveLocal(false));
    const auto written = draft();
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(written->violationMarkers.size(), 1);
    EXPECT_EQ(written->violationMarkers.first()->field, "fromSync");
    EXPECT_EQ(written->spectrum->nodes.size(), 5);
    EXPECT_EQ(written->spectrum->spectrumVersion, 4);
    EXPECT_EQ(written->spectrumId, 7);
    EXPECT_EQ(written->id, 70);
    EXPECT_EQ(written->pastedNodes, idsOf({"B"}));
    EXPECT_TRUE(session->state().localSaved());
    EXPECT_EQ(toastTitles().last(), "已保存到本地");
}

// An open editor whose node differs from the map is committed by the sync itself (the one step
// let through while it runs), saved silently, and sent; an editor of a node that left the map
// loses its pending transaction.
TEST_F(SyncTest, PendingEditorDraftsAreCommittedBeforeTheSnapshot) {
    auto &stack = session->container()->notifier(node_editing::nodeEditSessionStackProvider);
    subscriptions.push_back(session->container()->listen(node_editing::nodeEditSessionStackProvider,
                                                         [](const auto *, const auto &) {}));
    const auto opened = session->state().nodeById(idOf("B"));
    auto editor = std::make_shared<node_editing::NodeEditSessionContext>();
    editor->transaction = std::make_shared<node_editing::NodeEditTransaction>();
    editor->node = opened;
    editor->currentNodeSnapshot = [opened] {
        auto edited = std::make_shared<ServerNode>(*opened);
        edited->title = QStringLiteral("B edited");
        return edited;
    };
    auto gone = std::make_shared<node_editing::NodeEditSessionContext>();
    gone->transaction = std::make_shared<node_editing::NodeEditTransaction>();
    gone->transaction->addChildLink(opened, makeNode("Orphan"), 1);
    gone->node = makeNode("Gone");
    gone->currentNodeSnapshot = [] { return makeNode("Gone"); };
    stack.push(gone);
    stack.push(editor);
    notifier().recordUserEdit(idOf("B"));
    ASSERT_TRUE(session->state().remoteSynced());

    scriptVersion();
    server.reply("node", "sync", {.body = syncReply()});
    ASSERT_EQ(runSync(), nullptr);

    QStringList sentTitles;
    const auto snapshot = lastSnapshot();
    for (const auto &node : snapshot["nodes"])
        sentTitles.append(QString::fromStdString(node["title"].get<std::string>()));
    EXPECT_TRUE(sentTitles.contains("B edited"));
    EXPECT_EQ(session->state().nodeById(idOf("B"))->title, "B edited");
    EXPECT_TRUE(session->state().remoteSynced());
    EXPECT_FALSE(gone->transaction->hasOperations());
    EXPECT_TRUE(notifier().userEditedNodeIds.isEmpty());
    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->spectrum->nodes[1]->title, "B edited");
}

// ---- editors open across a sync ----

// One kind of id a sync assigns, reaching the node "A" an editor holds open: the map as the
// editor and the server see it before the sync.
struct FollowCase {
    const char *name;
    std::function<EditSpectrumPtr()> local;
    std::function<EditSpectrumPtr()> held;
    // The editor's transaction holds a draft of the flow of A's first problem, which the sync
    // commits; typed into, the editor gets another step of it meanwhile.
    bool flowDraft = false;
};

void PrintTo(const FollowCase &row, std::ostream *out) {
    *out << row.name;
}

EditSpectrumPtr newProblemIn(const QString &node, const QString &tempId,
                             const QStringList &blocks = {}) {
    auto problem = problemWith(std::nullopt, textShowingFlows("新题", blocks), tempId);
    problem->needUpdate = true;
    return makeEditSpectrum({makeNode(node, {}, {problem})}, idsOf({node}));
}

const QString kFollowedTempId = textOf(idOf("temporary id of A's problem"));

const FollowCase kFollowCases[] = {
    {"ATemporaryIdMapped", [] { return newProblemIn("A", kFollowedTempId); },
     [] { return makeEditSpectrum({}, {}); }},
    {"AVersionMapped",
     [] {
         auto changed = problemWith(idOf("C1"), textShowingFlows("改过的旧题"));
         changed->content->id = idOf("C1");
         changed->needUpdate = true;
         return makeEditSpectrum({makeNode("A", {}, {changed})}, idsOf({"A"}));
     },
     [] {
         auto stored = problemWith(idOf("C1"), textShowingFlows("旧题"));
         stored->content->id = idOf("C1");
         return makeEditSpectrum({makeNode("A", {}, {stored})}, idsOf({"A"}));
     }},
    {"ABlockOfAnotherProblemRenamed",
     [] {
         auto shows = problemWith(idOf("C3"), textShowingFlows("旧题", {kFollowedTempId}));
         shows->content->id = idOf("C3");
         auto local = newProblemIn("P", kFollowedTempId);
         local->spectrum->nodes.append(makeNode("A", {}, {shows}));
         local->spectrum->rootNodeOrder = idsOf({"P", "A"});
         return local;
     },
     [] {
         auto shows = problemWith(idOf("C3"), textShowingFlows("旧题", {kFollowedTempId}));
         shows->content->id = idOf("C3");
         return makeEditSpectrum({makeNode("A", {}, {shows})}, idsOf({"A"}));
     }},
    {"AFlowScopeRenamed", [] { return newProblemIn("A", kFollowedTempId, {kFollowedTempId}); },
     [] { return makeEditSpectrum({}, {}); }, true},
};

class OpenEditorFollowsTheSyncTest
    : public SyncTest,
      public ::testing::WithParamInterface<std::tuple<FollowCase, bool>> {
protected:
    const FollowCase &row() const { return std::get<0>(GetParam()); }
    // The author types into the editor while the sync's reply is awaited.
    bool typedDuringTheSync() const { return std::get<1>(GetParam()); }

    // The problems' ids and the flow blocks of their texts.
    static std::string idsAndBlocksOf(const ServerNode &node) {
        std::string shown;
        for (const auto &problem : node.problems) {
            shown += "[" + textOf(problem->contentId.value_or(QUuid())).toStdString() + " after " +
                     textOf(problem->previousContentId.value_or(QUuid())).toStdString();
            if (problem->content)
                for (const QString &block : flowBlockRefsIn(problem->content->content))
                    shown += " block " + block.toStdString();
            shown += "]";
        }
        return shown;
    }
};

// What a sync assigns reaches the editor open on A: its session's opened node, its transaction's
// flow drafts and, through the editor's own following, what it shows and will commit. Untouched,
// it holds no draft because of the sync; typed into while the reply was awaited, it holds that
// edit, on the ids the sync gave. Its commit keeps them, the flows stay on the synced scopes,
// and the next sync sends no content as a new one.
TEST_P(OpenEditorFollowsTheSyncTest, AndItsCommitKeepsTheIdsBlocksAndFlowsTheSyncGave) {
    start(row().local());
    app_test::FakeSpectrumServer spectrumServer(server, *row().held());
    auto &stack = session->container()->notifier(node_editing::nodeEditSessionStackProvider);
    subscriptions.push_back(session->container()->listen(node_editing::nodeEditSessionStackProvider,
                                                         [](const auto *, const auto &) {}));
    const auto opened = session->state().nodeById(idOf("A"));
    auto shown = std::make_shared<std::shared_ptr<ServerNode>>(opened->copyWith({}));
    auto editor = std::make_shared<node_editing::NodeEditSessionContext>();
    editor->transaction = std::make_shared<node_editing::NodeEditTransaction>();
    if (row().flowDraft)
        editor->transaction->setSolutionFlowDrafts({oneStepFlow(kFollowedTempId)});
    editor->node = opened;
    editor->currentNodeSnapshot = [shown] { return (*shown)->copyWith({}); };
    // An editor that holds its node as a record, and takes the ids into it.
    editor->followSync = [shown](const node_editing::SyncedIds &ids) {
        if (auto synced = node_editing::syncedNode(**shown, ids))
            *shown = std::move(synced);
    };
    stack.push(editor);
    if (typedDuringTheSync())
        spectrumServer.watchCalls([&](const QString &method, auto moment) {
            if (method == QStringLiteral("sync") &&
                moment == app_test::FakeSpectrumServer::Moment::received) {
                (*shown)->title = QStringLiteral("A typed meanwhile");
                notifier().recordUserEdit(idOf("A"));
                if (row().flowDraft) {
                    auto steps = oneStepFlow(kFollowedTempId);
                    steps->segments.append(std::make_shared<protocol::SolutionSegment>());
                    editor->transaction->setSolutionFlowDrafts({steps});
                }
            }
            return true;
        });

    edit();
    ASSERT_EQ(runSync(), nullptr);
    spectrumServer.watchCalls({});
    const auto synced = session->state().nodeById(idOf("A"));
    ASSERT_NE(idsAndBlocksOf(*synced), idsAndBlocksOf(*opened)) << "the sync assigned nothing";
    const auto followed = node_editing::sessionForNode(stack.state(), idOf("A"));
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(idsAndBlocksOf(*followed->node), idsAndBlocksOf(*synced));
    QStringList heldScopes;
    for (const auto &flow : session->history().solutionFlows)
        heldScopes.append(flow->scopeRefId);
    for (const auto &draft : editor->transaction->solutionFlowDrafts())
        EXPECT_EQ(draft->scopeRefId, textOf(*synced->problems[0]->contentId));
    EXPECT_EQ(DraftDetector(notifier(), stack).hasPendingEditorDrafts(), typedDuringTheSync());

    awaitTask(saveService().saveAllNodes(true));
    const auto committed = session->state().nodeById(idOf("A"));
    EXPECT_EQ(idsAndBlocksOf(*committed), idsAndBlocksOf(*synced));
    EXPECT_EQ(committed->title,
              typedDuringTheSync() ? QStringLiteral("A typed meanwhile") : synced->title);
    QStringList scopes;
    for (const auto &flow : session->history().solutionFlows) {
        scopes.append(flow->scopeRefId);
        if (row().flowDraft && typedDuringTheSync())
            EXPECT_EQ(flow->segments.size(), 2) << "the step added meanwhile";
    }
    EXPECT_EQ(scopes, heldScopes) << "the flows stay on the scopes the sync gave";

    notifier().addNode(makeNode("later"), 1);
    ASSERT_EQ(runSync(), nullptr);
    for (const auto &content : spectrumServer.snapshots().back()->newProblemContents)
        EXPECT_TRUE(content->id.has_value()) << "a content sent as a new one";
    if (!typedDuringTheSync())
        EXPECT_TRUE(spectrumServer.snapshots().back()->newProblemContents.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(EachKindOfId, OpenEditorFollowsTheSyncTest,
                         ::testing::Combine(::testing::ValuesIn(kFollowCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FollowCase, bool>> &info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "TypedDuringTheSync" : "Untouched");
                         });

// The editor of a new node, not on the map until the editor confirms it, keeps what it holds
// through a save: its child and its flow go onto the map with the node, not before.
TEST_F(SyncTest, ASaveLeavesANewNodesEditorItsChildrenAndFlows) {
    auto &stack = session->container()->notifier(node_editing::nodeEditSessionStackProvider);
    subscriptions.push_back(session->container()->listen(node_editing::nodeEditSessionStackProvider,
                                                         [](const auto *, const auto &) {}));
    const auto fresh = makeNode("New");
    auto added = std::make_shared<node_editing::NodeEditSessionContext>();
    added->transaction = std::make_shared<node_editing::NodeEditTransaction>();
    added->transaction->addChildLink(fresh, makeNode("Child"), 1);
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = QStringLiteral("new-problem");
    added->transaction->setSolutionFlowDrafts({flow});
    added->node = fresh;
    added->currentNodeSnapshot = [fresh] { return fresh->copyWith({}); };
    added->newToMap = true;
    stack.push(added);
    notifier().recordUserEdit(fresh->id);
    const int steps = session->state().historyLength();

    awaitTask(saveService().saveAllNodes());
    EXPECT_EQ(added->transaction->childLinks().size(), 1);
    EXPECT_EQ(added->transaction->solutionFlowDrafts().size(), 1);
    EXPECT_EQ(session->state().nodeById(fresh->id), nullptr) << "not on the map before its 确定";
    EXPECT_EQ(session->state().historyLength(), steps);
    EXPECT_EQ(stack.state(), node_editing::SessionList{added});
}

// An editor that cannot say what it shows keeps its edits uncommitted; one whose flow drafts
// fail to fold in still commits its node.
TEST_F(SyncTest, AFailingEditorIsSkippedAndTheOthersCommitted) {
    auto &stack = session->container()->notifier(node_editing::nodeEditSessionStackProvider);
    subscriptions.push_back(session->container()->listen(node_editing::nodeEditSessionStackProvider,
                                                         [](const auto *, const auto &) {}));
    const auto a = session->state().nodeById(idOf("A"));
    const auto b = session->state().nodeById(idOf("B"));
    auto broken = std::make_shared<node_editing::NodeEditSessionContext>();
    broken->transaction = std::make_shared<node_editing::NodeEditTransaction>();
    broken->node = a;
    broken->currentNodeSnapshot = []() -> node_editing::NodePtr {
        throw std::runtime_error("editor gone");
    };
    auto flowsFail = std::make_shared<node_editing::NodeEditSessionContext>();
    flowsFail->transaction = std::make_shared<node_editing::NodeEditTransaction>();
    flowsFail->node = b;
    flowsFail->commitAdditionalDrafts = [] { throw std::runtime_error("flow draft broken"); };
    flowsFail->currentNodeSnapshot = [b] {
        auto edited = std::make_shared<ServerNode>(*b);
        edited->title = QStringLiteral("B edited");
        return edited;
    };
    stack.push(broken);
    stack.push(flowsFail);
    notifier().recordUserEdit(idOf("A"));
    notifier().recordUserEdit(idOf("B"));

    awaitTask(saveService().saveAllNodes());
    EXPECT_EQ(session->state().nodeById(idOf("B"))->title, "B edited");
    EXPECT_EQ(session->state().historyLength(), 2);
    EXPECT_EQ(notifier().userEditedNodeIds, QSet<QUuid>{idOf("A")});
    EXPECT_EQ(toastTitles(), QStringList{"已保存到本地"});
    ASSERT_NE(draft(), nullptr);
}

TEST_F(SyncTest, SaveNodeImmediatelyInErrataModeWritesNoDraft) {
    subscriptions.push_back(session->container()->listen(app::routeMindmapEditorModeProvider,
                                                         [](const auto *, const auto &) {}));
    session->container()
        ->notifier(app::routeMindmapEditorModeProvider)
        .set(app::MindmapEditorMode::errata);
    auto edited = std::make_shared<ServerNode>(*session->state().nodeById(idOf("B")));
    edited->title = QStringLiteral("B now");
    notifier().recordUserEdit(idOf("B"));
    awaitTask(saveService().saveNodeImmediately(edited, {}, {}));
    EXPECT_EQ(session->state().nodeById(idOf("B"))->title, "B now");
    EXPECT_TRUE(notifier().userEditedNodeIds.isEmpty());
    EXPECT_EQ(draft(), nullptr);
}

// A node saved without the embed of one of its uploads drops that upload, which nothing could
// show or upload any more; its other uploads and another node's stay.
TEST_F(SyncTest, SavingANodeDropsTheUploadsOfEmbedsItLost) {
    media().registerUpload(pending("kept-m", protocol::DeltaType::problemContent));
    media().registerUpload(pending("lost-m", protocol::DeltaType::problemContent));
    media().registerUpload(pending("b-m", protocol::DeltaType::problemContent,
                                   PendingMediaStatus::readyToUpload, std::nullopt, "B"));
    auto edited = std::make_shared<ServerNode>(*session->state().nodeById(idOf("A")));
    auto problem = std::make_shared<protocol::Problem>(*edited->problems[0]);
    problem->content = std::make_shared<protocol::ProblemContent>(*problem->content);
    problem->content->content = R"([{"insert":{"custom":"{\"kept-m\":\"{}\"}"}}])";
    edited->problems[0] = problem;
    awaitTask(saveService().saveNodeImmediately(edited, {}, {}));
    EXPECT_EQ(mediaMap().keys(), (QStringList{"kept-m", "b-m"}));
}

TEST(SyncSnapshot, DirtyProblemContentsAreSentOncePerKey) {
    auto changed = problemWith(idOf("C1"), "changed");
    changed->needUpdate = true;
    auto changedTwice = problemWith(idOf("C1"), "changed again");
    changedTwice->needUpdate = true;
    auto section = makeNode("S", {}, {problemWith(std::nullopt, "in a section", "t9")});
    section->kind = protocol::ServerNodeKind::section;
    const QList<std::shared_ptr<ServerNode>> nodes{
        makeNode("A", {},
                 {problemWith(idOf("C0"), "stored"), changed,
                  problemWith(std::nullopt, "new", QStringLiteral("t1")),
                  problemWith(std::nullopt, "new twice", QStringLiteral("t1")),
                  problemWith(std::nullopt, "no key", QStringLiteral("")),
                  problemWith(std::nullopt)}),
        makeNode("B", {}, {changedTwice}), section};
    QStringList sent;
    for (const auto &content : authoring::detail::collectDirtyProblemContents(nodes))
        sent.append(content->content);
    EXPECT_EQ(sent, (QStringList{"changed", "new"}));
}

// A sync takes each content it sends once; the problems it came from no longer wait to be sent.
// Another problem under the same id but holding another text was not sent, and goes with the
// next sync, under the id the first sync gave: nothing of it is lost, and then all is settled.
TEST_F(SyncTest, WhatASyncSentNoLongerWaitsAndWhatItDidNotSendGoesNext) {
    auto changed = problemWith(idOf("C1"), "changed");
    changed->content->id = idOf("C1");
    changed->needUpdate = true;
    auto changedElsewhere = problemWith(idOf("C1"), "changed elsewhere");
    changedElsewhere->content->id = idOf("C1");
    changedElsewhere->needUpdate = true;
    auto fresh = problemWith(std::nullopt, "new", QStringLiteral("t1"));
    fresh->needUpdate = true;
    auto freshCopy = problemWith(std::nullopt, "new, then edited", QStringLiteral("t1"));
    freshCopy->needUpdate = true;
    auto stored = problemWith(idOf("C1"), "stored");
    stored->content->id = idOf("C1");
    start(makeEditSpectrum(
        {makeNode("A", {}, {changed, fresh}), makeNode("B", {}, {changedElsewhere, freshCopy})},
        idsOf({"A", "B"})));
    app_test::FakeSpectrumServer spectrumServer(
        server, *makeEditSpectrum({makeNode("A", {}, {stored})}, idsOf({"A"})));
    const auto sentTexts = [&](std::size_t sync) {
        QStringList texts;
        for (const auto &content : spectrumServer.snapshots().at(sync)->newProblemContents)
            texts.append(content->content);
        return texts;
    };
    const auto waiting = [&](const char *node) {
        QList<bool> flags;
        for (const auto &problem : session->state().nodeById(idOf(node))->problems)
            flags.append(problem->needUpdate);
        return flags;
    };

    edit();
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_EQ(sentTexts(0), (QStringList{"changed", "new"}));
    EXPECT_EQ(waiting("A"), (QList<bool>{false, false}));
    EXPECT_EQ(waiting("B"), (QList<bool>{true, true}));

    notifier().addNode(makeNode("second"), 1);
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_EQ(sentTexts(1), (QStringList{"changed elsewhere", "new, then edited"}));
    EXPECT_EQ(waiting("B"), (QList<bool>{false, false}));

    notifier().addNode(makeNode("third"), 1);
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_TRUE(sentTexts(2).isEmpty());
}

// ---- media ----

struct UploadCase {
    const char *name;
    std::function<void(FakeServer &, PendingMediaUpload &)> script;
    std::optional<QString> error;  // none: the item was confirmed and removed
};

class UploadTest : public SyncTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadTest, EachItemEndsConfirmedOrFailedWithItsReason) {
    const UploadCase &row = GetParam();
    auto item = pending("m", protocol::DeltaType::problemContent, PendingMediaStatus::readyToUpload,
                        idOf("P"));
    scriptUploadUrls("m");
    server.replyOnPath("/storage/m", {.status = 200, .body = ""});
    server.replyAlways("cos", "confirmUpload", {.body = confirmation(true)});
    row.script(server, item);
    media().registerUpload(item);

    const auto uploader = session->container()->read(deferredMediaUploaderProvider);
    awaitTask(uploader->flushReadyUploads());
    const PendingMediaUpload *after = mediaMap().find("m");
    if (!row.error) {
        EXPECT_EQ(after, nullptr);
        return;
    }
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->status, PendingMediaStatus::failed);
    ASSERT_TRUE(after->error.has_value());
    EXPECT_TRUE(after->error->contains(*row.error)) << after->error->toStdString();
    EXPECT_FALSE(after->error->contains("SECRET-SIG"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UploadTest,
    ::testing::Values(
        UploadCase{"Confirmed", [](FakeServer &, PendingMediaUpload &) {}, std::nullopt},
        UploadCase{"FromTheLocalFile",
                   [](FakeServer &, PendingMediaUpload &item) {
                       static QTemporaryDir dir;
                       QFile file(dir.filePath("m.png"));
                       file.open(QIODevice::WriteOnly);
                       file.write("file-bytes");
                       item.bytes.clear();
                       item.localPath = file.fileName();
                   },
                   std::nullopt},
        UploadCase{"NoUploadUrl",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyAlways("cos", "putSpectrumContentSignedUrl", {.body = "null"});
                   },
                   "获取上传地址失败"},
        UploadCase{"FileGone",
                   [](FakeServer &, PendingMediaUpload &item) {
                       item.bytes.clear();
                       item.localPath = "/nonexistent/m.png";
                   },
                   "本地文件不存在或已被清理"},
        UploadCase{"StoredFileGoneIsNotReplacedByThePickedOne",
                   [](FakeServer &, PendingMediaUpload &item) {
                       static QTemporaryDir dir;
                       QFile file(dir.filePath("original.png"));
                       file.open(QIODevice::WriteOnly);
                       file.write("uncompressed original");
                       item.bytes.clear();
                       item.localPath = file.fileName();
                       item.storedPath = dir.filePath("gone.bin");
                   },
                   "本地文件不存在或已被清理"},
        UploadCase{"PutRefused",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyOnPath("/storage/m", {.status = 403, .body = "denied"});
                   },
                   "HTTP 403"},
        UploadCase{"PutStalled",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyOnPath("/storage/m", {.silent = true});
                   },
                   "上传超时"},
        UploadCase{"PutConnectionClosed",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyOnPath("/storage/m", {.drop = true});
                   },
                   "上传失败"},
        UploadCase{"PutPortRefused",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       QTcpServer closed;
                       closed.listen(QHostAddress::LocalHost);
                       const QString url =
                           QStringLiteral("http://127.0.0.1:%1/storage/m?signature=SECRET-SIG")
                               .arg(closed.serverPort());
                       closed.close();
                       fake.replyAlways("cos", "putSpectrumContentSignedUrl", {.body = text(url)});
                   },
                   "无法连接存储服务"},
        UploadCase{"UploadUrlCallSilent",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyAlways("cos", "putSpectrumContentSignedUrl", {.silent = true});
                   },
                   ""},
        UploadCase{"UploadUrlCallReset",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyAlways("cos", "putSpectrumContentSignedUrl", {.drop = true});
                   },
                   ""},
        UploadCase{"ReadUrlFails",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyAlways("cos", "getSpectrumContentSignedUrl",
                                        {.status = 500, .body = "x"});
                   },
                   ""},
        UploadCase{"ConfirmationRefused",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyAlways("cos", "confirmUpload", {.body = confirmation(false)});
                   },
                   "上传确认失败"},
        UploadCase{"TooLarge",
                   [](FakeServer &fake, PendingMediaUpload &) {
                       fake.replyAlways("cos", "confirmUpload",
                                        {.body = confirmation(false, Code::uploadTooLarge)});
                   },
                   "文件过大，已禁止上传"}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(SyncTest, UploadPutsTheBytesWithTheirTypeAndConfirmsTheirSize) {
    media().registerUpload(pending("s1", protocol::DeltaType::introBody));
    scriptUploadUrls("s1");
    server.replyOnPath("/storage/s1", {.status = 200, .body = ""});
    server.replyAlways("cos", "confirmSectionUpload", {.body = confirmation(true)});
    awaitTask(session->container()->read(deferredMediaUploaderProvider)->flushReadyUploads());
    QList<FakeServer::Request> puts;
    for (const auto &request : server.requests())
        if (request.verb == "PUT")
            puts.append(request);
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().body, "bytes-of-s1");
    EXPECT_EQ(puts.first().headers.value("content-type"), "image/png");
    EXPECT_EQ(calls().mid(0, 1), QStringList{"cos.putSectionContentSignedUrl"});
    const auto confirm = nlohmann::ordered_json::parse(server.requests().last().body.toStdString());
    EXPECT_EQ(confirm["fileSize"], 11);
    EXPECT_TRUE(mediaMap().empty());
}

// Three ready items, the second refused for want of balance: the first is done, the second is
// ready again, the third untouched, and the caller hears of it.
TEST_F(SyncTest, BalanceShortMidListStopsTheRun) {
    for (const char *id : {"m1", "m2", "m3"})
        media().registerUpload(pending(id, protocol::DeltaType::problemContent,
                                       PendingMediaStatus::readyToUpload, idOf("P")));
    scriptUploadUrls("m");
    for (const char *path : {"/storage/m", "/storage/m1", "/storage/m2", "/storage/m3"})
        server.replyOnPath(path, {.status = 200, .body = ""});
    server.reply("cos", "confirmUpload", {.body = confirmation(true)});
    server.reply("cos", "confirmUpload",
                 {.body = confirmation(false, Code::insufficientBalance, 5)});
    const auto uploader = session->container()->read(deferredMediaUploaderProvider);
    try {
        awaitTask(uploader->flushReadyUploads());
        ADD_FAILURE() << "no balance failure";
    } catch (const MediaUploadInsufficientBalance &error) {
        EXPECT_EQ(error.requiredPoints(), 5);
    }
    EXPECT_EQ(mediaMap().find("m1"), nullptr);
    EXPECT_EQ(mediaMap().find("m2")->status, PendingMediaStatus::readyToUpload);
    EXPECT_EQ(mediaMap().find("m3")->status, PendingMediaStatus::readyToUpload);
    EXPECT_EQ(calls().count("cos.confirmUpload"), 2);
}

// An item another run has taken meanwhile is not uploaded (nor paid for) a second time.
TEST_F(SyncTest, AnItemNoLongerReadyIsSkipped) {
    media().registerUpload(pending("m1", protocol::DeltaType::problemContent,
                                   PendingMediaStatus::readyToUpload, idOf("P")));
    media().registerUpload(pending("m2", protocol::DeltaType::problemContent,
                                   PendingMediaStatus::readyToUpload, idOf("P")));
    const QString url = server.url() + "storage/m?signature=SECRET-SIG";
    server.reply("cos", "putSpectrumContentSignedUrl", {.body = text(url), .held = true});
    server.replyAlways("cos", "getSpectrumContentSignedUrl", {.body = text(url)});
    server.replyOnPath("/storage/m", {.status = 200, .body = ""});
    server.replyAlways("cos", "confirmUpload", {.body = confirmation(true)});
    auto run = session->container()->read(deferredMediaUploaderProvider)->flushReadyUploads();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    media().markUploading("m2");
    server.releaseHeld();
    awaitTask(std::move(run));
    EXPECT_EQ(calls().count("cos.confirmUpload"), 1);
    EXPECT_EQ(mediaMap().find("m2")->status, PendingMediaStatus::uploading);
}

TEST_F(SyncTest, MediaBalanceShortAfterASyncOffersARechargeAndRetries) {
    QWidget view;
    *rechargeAnswer = true;
    edit();
    media().registerUpload(pending("m1", protocol::DeltaType::problemContent,
                                   PendingMediaStatus::readyToUpload, idOf("P")));
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply()});
    scriptUploadUrls("m1");
    server.replyOnPath("/storage/m1", {.status = 200, .body = ""});
    server.reply("cos", "confirmUpload",
                 {.body = confirmation(false, Code::insufficientBalance, 8)});
    server.reply("cos", "confirmUpload", {.body = confirmation(true)});
    server.replyAlways("user", "getAuthorBalance", {.body = "null"});
    ASSERT_EQ(runSync(&view), nullptr);
    ASSERT_EQ(recharges->size(), 1);
    EXPECT_EQ(recharges->first().requiredPoints, 8);
    EXPECT_EQ(recharges->first().reason, "媒体上传需要消耗积分");
    EXPECT_TRUE(mediaMap().empty());
    EXPECT_EQ(toastTitles(), QStringList{"同步成功"});
}

// Without a view to open the dialog on, the synced map stays synced and the author is told.
TEST_F(SyncTest, MediaBalanceShortWithoutAViewOnlyTells) {
    edit();
    media().registerUpload(pending("m1", protocol::DeltaType::problemContent,
                                   PendingMediaStatus::readyToUpload, idOf("P")));
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply()});
    scriptUploadUrls("m1");
    server.replyOnPath("/storage/m1", {.status = 200, .body = ""});
    server.reply("cos", "confirmUpload", {.body = confirmation(false, Code::insufficientBalance)});
    ASSERT_EQ(runSync(), nullptr);
    EXPECT_TRUE(recharges->isEmpty());
    EXPECT_EQ(toastTitles(), (QStringList{"同步成功", "媒体上传余额不足，请充值后重试"}));
    EXPECT_TRUE(session->state().remoteSynced());
    EXPECT_FALSE(session->state().onloading());
    EXPECT_EQ(mediaMap().find("m1")->status, PendingMediaStatus::readyToUpload);
}

// ---- permanent delete ----

EditSpectrumPtr afterDelete() {
    auto reply = makeEditSpectrum({makeNode("A"), makeNode("S")}, idsOf({"A", "S"}));
    reply->pastedNodes = idsOf({"S", "S"});
    reply->removedNodes = {};
    reply->violationMarkers = {marker("afterDelete")};
    return reply;
}

TEST_F(SyncTest, DeleteForeverOnASyncedMapReplacesTheHistory) {
    server.reply("node", "deleteNodeForever", {.body = jsonText(afterDelete()->toJson())});
    awaitTask(
        RemoteNodeDeletion(session->container()).deleteNode(session->state().nodeById(idOf("B"))));
    EXPECT_EQ(calls(), QStringList{"node.deleteNodeForever"});
    const auto body = nlohmann::ordered_json::parse(server.requests().first().body.toStdString());
    EXPECT_EQ(body["editSpectrumId"], 70);
    EXPECT_EQ(body["editorSessionId"], kSessionId.toStdString());
    EXPECT_EQ(body["nodeIds"].size(), 1u);
    const EditMindmapState &state = session->state();
    EXPECT_EQ(session->rootNames(), (QStringList{"A", "S"}));
    EXPECT_EQ(state.history().nodes.size(), 2);
    EXPECT_TRUE(state.remoteSynced());
    EXPECT_FALSE(state.onloading());
    EXPECT_EQ(state.violationMarkers().first()->field, "afterDelete");
    EXPECT_EQ(session->container()->read(pasteBoardProvider).nodeIds, idsOf({"S"}));
    ASSERT_NE(draft(), nullptr);
    EXPECT_EQ(draft()->spectrum->nodes.size(), 2);
}

// The server's copy after the delete lists no root order, its every root being in the bin: none
// of them comes back to the tree, also once the author adds a node.
TEST_F(SyncTest, DeleteForeverLeavingOnlyTheBinLeavesNoRoots) {
    auto reply = makeEditSpectrum({makeNode("A"), makeNode("S")}, {});
    reply->removedNodes = idsOf({"A", "S"});
    server.reply("node", "deleteNodeForever", {.body = jsonText(reply->toJson())});
    awaitTask(
        RemoteNodeDeletion(session->container()).deleteNode(session->state().nodeById(idOf("B"))));
    EXPECT_TRUE(session->rootNames().isEmpty());
    notifier().addNode(makeNode("N"), 1);
    EXPECT_EQ(session->rootNames(), QStringList{"N"});
}

// A sync that fails first leaves the unsynchronised work in place: nothing is deleted.
TEST_F(SyncTest, DeleteAfterAFailedSyncDeletesNothing) {
    edit();
    scriptVersion();
    server.reply("node", "sync", {.status = 500, .body = "boom"});
    const HistoryPtr before = session->state().historyPtr();
    EXPECT_ANY_THROW(awaitTask(
        RemoteNodeDeletion(session->container()).deleteNode(session->state().nodeById(idOf("B")))));
    EXPECT_FALSE(calls().contains("node.deleteNodeForever"));
    EXPECT_EQ(session->state().historyPtr(), before);
}

TEST_F(SyncTest, DeleteAfterASyncRefusedForBalanceDeletesNothing) {
    edit();
    scriptVersion();
    server.reply("node", "sync",
                 {.body = syncReply([](Result &r) { r.errorCode = Code::insufficientBalance; })});
    awaitTask(
        RemoteNodeDeletion(session->container()).deleteNode(session->state().nodeById(idOf("B"))));
    EXPECT_FALSE(calls().contains("node.deleteNodeForever"));
    EXPECT_EQ(toastTitles(), QStringList{"余额不足，请充值后重试同步"});
    EXPECT_TRUE(session->state().canUndo());
}

// While the delete call runs edits are refused; a failed call says so and keeps the map.
TEST_F(SyncTest, DeleteHoldsEditsOffAndReportsAFailure) {
    server.reply("node", "deleteNodeForever", {.status = 500, .body = "boom", .held = true});
    auto running =
        RemoteNodeDeletion(session->container()).deleteNode(session->state().nodeById(idOf("B")));
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    notifier().addNode(makeNode("Late"), 1);
    EXPECT_FALSE(session->state().canUndo());
    server.releaseHeld();
    EXPECT_ANY_THROW(awaitTask(std::move(running)));
    ASSERT_EQ(session->toasts().size(), 2);
    EXPECT_EQ(session->toasts()[0].title, "同步进行中，请稍候");
    EXPECT_TRUE(session->toasts()[1].title.startsWith("删除失败: "));
    EXPECT_FALSE(session->state().onloading());
    EXPECT_EQ(session->state().history().nodes.size(), 3);
    EXPECT_EQ(draft(), nullptr);
}

}  // namespace

// ---- the paste board's server-side operations ----

// Taking a node off the board syncs a map with unsynchronised work, forced, and leaves a synced
// map alone.
TEST_F(SyncTest, TakingANodeOffTheBoardSyncsOnlyAnUnsyncedMap) {
    QWidget view;
    auto &board = session->container()->notifier(pasteBoardProvider);
    board.overwritePasteBoard(idsOf({"B", "A", "S"}));
    board.removeFromPasteBoard(*session->state().nodeById(idOf("A")), &view);
    test_support::drainEvents();
    EXPECT_EQ(board.state().nodeIds, idsOf({"B", "S"}));
    EXPECT_TRUE(calls().isEmpty());

    edit();
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply()});
    board.removeFromPasteBoard(*session->state().nodeById(idOf("B")), &view);
    EXPECT_EQ(board.state().nodeIds, idsOf({"S"})) << "taken off before the sync runs";
    ASSERT_TRUE(test_support::waitUntil([&] { return session->state().remoteSynced(); }));
    EXPECT_TRUE(calls().contains("node.sync"));
}

// A node copied before a sync, and one copied while its reply is on the way, are both still on
// the board after it.
TEST_F(SyncTest, NodesCopiedBeforeOrDuringASyncStayOnTheBoard) {
    auto &board = session->container()->notifier(pasteBoardProvider);
    edit();
    EXPECT_TRUE(board.copyNode(*session->state().nodeById(idOf("A"))));
    scriptVersion();
    server.reply("node", "sync", {.body = syncReply(), .held = true});
    auto running = saveService().sync({}, false);
    ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
    EXPECT_TRUE(board.copyNode(*session->state().nodeById(idOf("S"))));
    server.releaseHeld();
    awaitTask(std::move(running));
    EXPECT_TRUE(session->state().remoteSynced());
    EXPECT_EQ(board.state().nodeIds, idsOf({"B", "A", "S"}));
    EXPECT_EQ(lastSnapshot()["pastedNodes"].size(), 2u) << "the copy made during it was not sent";
}

TEST_F(SyncTest, DeletingFromTheBoardDeletesForGoodAndTakesTheServersList) {
    server.reply("node", "deleteNodeForever", {.status = 500, .body = "boom"});
    server.reply("node", "deleteNodeForever", {.body = jsonText(afterDelete()->toJson())});
    auto &board = session->container()->notifier(pasteBoardProvider);
    EXPECT_ANY_THROW(awaitTask(board.deleteFromPasteBoard(session->state().nodeById(idOf("B")))))
        << "the failure reaches the caller";
    EXPECT_EQ(board.state().nodeIds, idsOf({"B"})) << "unchanged by a failure";
    ASSERT_FALSE(toastTitles().isEmpty());
    EXPECT_TRUE(toastTitles().last().startsWith("删除失败: "))
        << toastTitles().last().toStdString();
    EXPECT_NE(session->state().nodeById(idOf("B")), nullptr);

    awaitTask(board.deleteFromPasteBoard(session->state().nodeById(idOf("B"))));
    EXPECT_EQ(calls(), (QStringList{"node.deleteNodeForever", "node.deleteNodeForever"}));
    EXPECT_EQ(board.state().nodeIds, idsOf({"S"}));
    EXPECT_EQ(session->state().nodeById(idOf("B")), nullptr);
}
