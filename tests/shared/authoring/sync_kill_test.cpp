// Syncs killed wherever the last of them has got to, and the spectrum opened again: nothing is
// set aside where the server holds everything, and nothing is lost.
//
// The test binary runs again as the editor: with SPECTRUM_SYNC_KILL_DIR set, this environment's
// set-up opens spectrum 7 from the fake server at SPECTRUM_SYNC_KILL_SERVER with its drafts in
// that folder and synchronises SPECTRUM_SYNC_KILL_SYNCS times, saying "synced" at the end: first
// a new problem whose statement shows its own flow of one step and the stored problem's
// statement changed to show it too; then a plain node; then the new statement changed. The
// other stored problem is never opened. With SPECTRUM_SYNC_KILL_STOP_AT set, once the last
// sync's reply is applied it may not make a file longer than that many bytes (RLIMIT_FSIZE): the
// rewrite of the draft stops inside, says "stopped" from the signal handler and waits to be
// killed. The other points are the server's: the kill lands when the last sync's version is
// asked, when it arrives (the server then never takes it), or once the server has taken it and
// before its reply leaves.

#include "app_fakes.h"
#include "server_editing_session.h"
#include "services/node_editing/solution_flow_scope.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/fake_spectrum_server.h"
#include "support/stop_inside_write.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace sync_kill_test {
namespace {

using namespace edit_mindmap_test;
using app_test::FakeSpectrumServer;
using namespace std::chrono_literals;

constexpr char dirVariable[] = "SPECTRUM_SYNC_KILL_DIR";
constexpr char serverVariable[] = "SPECTRUM_SYNC_KILL_SERVER";
constexpr char stopAtVariable[] = "SPECTRUM_SYNC_KILL_STOP_AT";
constexpr char syncsVariable[] = "SPECTRUM_SYNC_KILL_SYNCS";

const QUuid kUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000e7"));
const QString kTempId = QStringLiteral("5b0f3c1e-7d2a-4c4e-9a61-0d8e2f7a9b33");
const QString kNewStatement = QStringLiteral("新题：解方程 x+1=3");
const QString kChangedStatement = QStringLiteral("改过的旧题");
const QString kMoreStatement = QStringLiteral("，x 为整数");

// Which flows the stored problems show first.
enum class StoredFlows {
    none,
    // Q has a flow of one step, and U's statement shows it.
    unopenedShowsTheOther,
};

QString scopeOf(const char *contentId) {
    return idOf(contentId).toString(QUuid::WithoutBraces);
}

// A problem flow of one step after the stem's analysis, as the flow editor makes it.
std::shared_ptr<protocol::SolutionFlow> flowOfOneStep(const QString &scopeRefId,
                                                      const QString &step) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = scopeRefId;
    auto stem = std::make_shared<protocol::SolutionSegment>();
    stem->type = protocol::SolutionSegmentType::logical;
    stem->stepKey = QStringLiteral("stem-analysis:") + scopeRefId;
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->type = protocol::SolutionSegmentType::logical;
    segment->derivationDelta = textShowingFlows(step);
    auto link = std::make_shared<protocol::SolutionSegmentEdge>();
    link->fromSegmentId = stem->id;
    link->toSegmentId = segment->id;
    flow->segments = {stem, segment};
    flow->edges = {link};
    return flow;
}

// As the server holds it first: the root Q with one stored problem, a child R, and the root U
// with another stored problem.
EditSpectrumPtr heldSpectrum(StoredFlows flows = StoredFlows::none) {
    const bool shown = flows == StoredFlows::unopenedShowsTheOther;
    const auto stored = [](const char *name, QStringList children, const char *contentId,
                           const QString &text) {
        auto node = makeNode(name, children, {problemWith(idOf(contentId), text)});
        node->problems[0]->content->id = idOf(contentId);
        node->problems[0]->content->authUserId = kUserId;
        return node;
    };
    auto spectrum = makeEditSpectrum(
        {stored("Q", {"R"}, "C1", textShowingFlows(QStringLiteral("旧题"))), makeNode("R"),
         stored("U", {}, "C3",
                textShowingFlows(QStringLiteral("没打开的题"),
                                 shown ? QStringList{scopeOf("C1")} : QStringList{}))},
        idsOf({"Q", "U"}),
        shown ? QList{flowOfOneStep(scopeOf("C1"), QStringLiteral("q 的一步"))}
              : QList<std::shared_ptr<protocol::SolutionFlow>>{});
    spectrum->ownerId = kUserId;
    return spectrum;
}

// A section N without a body.
std::shared_ptr<protocol::ServerNode> plainNode() {
    auto node = makeNode("N");
    node->kind = protocol::ServerNodeKind::section;
    node->title = QStringLiteral("小节");
    return node;
}

// The problem of a node with its text, as its editor has it; the child ends without it.
std::shared_ptr<protocol::Problem> withText(const protocol::Problem &problem,
                                            protocol::Client &client) {
    auto loaded = problemWithText(problem, client);
    if (!loaded)
        ::_exit(5);
    return loaded;
}

class SyncingEditorChild : public ::testing::Environment {
public:
    void SetUp() override {
        const QByteArray folder = qgetenv(dirVariable);
        if (folder.isEmpty())
            return;
        EditingSession session(QString::fromLocal8Bit(qgetenv(serverVariable)),
                               QString::fromLocal8Bit(folder),
                               QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), kUserId);
        if (!session.loaded())
            ::_exit(3);
        auto &notifier = session.root->notifier(editMindmapProvider);
        const auto saveService = session.root->read(mindmapSaveServiceProvider);
        const int syncs = qEnvironmentVariableIntValue(syncsVariable);
        for (int sync = 1; sync <= syncs; ++sync) {
            if (sync == 1)
                addANewProblemShownByTheStoredOne(notifier, *session.client);
            else if (sync == 2)
                notifier.addNode(plainNode(), 2);
            else
                changeTheNewStatement(notifier, *session.client);
            const QByteArray stopAt = qgetenv(stopAtVariable);
            if (sync == syncs && !stopAt.isEmpty()) {
                // The reply applied is the moment the draft's rewrite begins.
                session.holds.push_back(session.root->listen(
                    editMindmapProvider, [limit = stopAt.toULongLong()](auto, const auto &next) {
                        if (next.hasValue() && next.value()->remoteSynced())
                            test_support::stopWritesPast(limit);
                    }));
            }
            try {
                test_support::awaitTask(saveService->sync({}, false), 60s);
            } catch (...) {
                ::_exit(4);
            }
        }
        test_support::sayLine("synced\n");
        ::_exit(0);
    }

private:
    // A new problem whose statement shows its own flow of one step, and the stored problem's
    // statement changed to show that flow too.
    static void addANewProblemShownByTheStoredOne(EditMindmapNotifier &notifier,
                                                  protocol::Client &client) {
        auto p = makeNode("P");
        p->title = QStringLiteral("一元一次方程");
        auto problem = std::make_shared<protocol::Problem>();
        problem->content = std::make_shared<protocol::ProblemContent>();
        problem->content->tempId = kTempId;
        problem->content->content = textShowingFlows(kNewStatement, {kTempId});
        problem->content->answer = textShowingFlows(QStringLiteral("x=2"));
        problem->content->authUserId = kUserId;
        problem->needUpdate = true;
        p->problems = {problem};
        notifier.addNode(p, 1);
        notifier.upsertSolutionFlowsForNode({flowOfOneStep(kTempId, QStringLiteral("x=3-1"))},
                                            p->id);

        auto q = std::make_shared<protocol::ServerNode>(*notifier.current().nodeById(idOf("Q")));
        auto changed = withText(*q->problems[0], client);
        changed->content->content = textShowingFlows(kChangedStatement, {kTempId});
        changed->needUpdate = true;
        q->problems = {changed};
        notifier.editContent(q);
    }

    // The new problem's statement made longer, its flow block as the map holds it now.
    static void changeTheNewStatement(EditMindmapNotifier &notifier, protocol::Client &client) {
        auto p = std::make_shared<protocol::ServerNode>(*notifier.current().nodeById(idOf("P")));
        auto changed = withText(*p->problems[0], client);
        changed->content->content.replace(kNewStatement, kNewStatement + kMoreStatement);
        changed->needUpdate = true;
        p->problems = {changed};
        notifier.editContent(p);
    }
};

[[maybe_unused]] const auto *const syncingEditorChild =
    ::testing::AddGlobalTestEnvironment(new SyncingEditorChild);

enum class KillPoint {
    atTheVersionCheck,
    beforeTheServerTakesIt,
    afterTheServerTookIt,
    insideTheDraftsRewrite,
    afterTheEnd
};

const char *pointName(KillPoint point) {
    switch (point) {
    case KillPoint::atTheVersionCheck:
        return "at the version check";
    case KillPoint::beforeTheServerTakesIt:
        return "before the server takes the sync";
    case KillPoint::afterTheServerTookIt:
        return "after the server took it, before its reply";
    case KillPoint::insideTheDraftsRewrite:
        return "inside the draft's rewrite after the reply";
    case KillPoint::afterTheEnd:
        return "after the end";
    }
    return "?";
}

using FlowScopes = FakeSpectrumServer::FlowScopes;

// The server's stored copy of the problem of a node.
std::shared_ptr<const protocol::ProblemContent> storedText(const FakeSpectrumServer &server,
                                                           const char *node) {
    const auto opened = server.opened();
    for (const auto &held : opened->spectrum->nodes)
        if (held->id == idOf(node) && !held->problems.isEmpty())
            return server.contents().value(held->problems[0]->contentId.value_or(QUuid()));
    return nullptr;
}

// Whether every flow block of the stored statements of those nodes' problems names a flow the
// server holds: readers find the flow under the block's name.
bool showOnlyHeldFlows(const FakeSpectrumServer &server, const QList<const char *> &nodes) {
    QSet<QString> held;
    const auto opened = server.opened();
    for (const auto &flow :
         opened->spectrum->solutionFlows.value_or(QList<std::shared_ptr<protocol::SolutionFlow>>{}))
        if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem)
            held.insert(node_editing::normalizedScopeRef(flow->scopeRefId));
    for (const char *node : nodes) {
        const auto text = storedText(server, node);
        if (!text)
            return false;
        for (const QString &ref : flowBlockRefsIn(text->content))
            if (!held.contains(node_editing::normalizedScopeRef(ref)))
                return false;
    }
    return true;
}

// How many syncs the editor makes; the kill lands in the last of them.
class SyncKilled : public testing::TestWithParam<int> {};

TEST_P(SyncKilled, NothingIsSetAsideWhereTheServerHoldsEverythingAndNothingIsLost) {
    const int syncs = GetParam();
    std::mt19937 random(20261218 + syncs);
    std::uniform_int_distribution<int> stopAtByte(1, 1200);
    int stoppedInsideTheRewrite = 0;
    // What the server does with the ids it gives, and whether it sends its problems' texts with
    // the nodes or apart.
    for (FlowScopes flowScopes :
         {FlowScopes::asSent, FlowScopes::followIds, FlowScopes::followIdsAndBlocks,
          FlowScopes::followIdsAndOwnBlocks})
        for (bool textsInOpenings : {true, false})
            for (KillPoint point : {KillPoint::atTheVersionCheck, KillPoint::beforeTheServerTakesIt,
                                    KillPoint::afterTheServerTookIt,
                                    KillPoint::insideTheDraftsRewrite, KillPoint::afterTheEnd}) {
                SCOPED_TRACE(testing::Message()
                             << pointName(point) << " of sync " << syncs << ", the server's flows "
                             << int(flowScopes) << ", texts in openings " << textsInOpenings);
                test_support::FakeServer server;
                for (const char *method : {"touchEditSpectrumLock", "releaseEditSpectrumLock",
                                           "ackEditSpectrumLockProbe"})
                    server.replyAlways("spectrum", method, {.body = "true"});
                FakeSpectrumServer spectrumServer(server, *heldSpectrum(), flowScopes);
                if (!textsInOpenings)
                    spectrumServer.leaveTextsOutOfOpenings();
                QTemporaryDir folder;
                ASSERT_TRUE(folder.isValid());

                ChildEditor editor;
                using Moment = FakeSpectrumServer::Moment;
                int versionChecks = 0;
                // The calls of the last "同步" since its version check: its snapshot, then any
                // text it sends again.
                int syncsOfTheLast = 0;
                std::int64_t versionBeforeTheLast = 0;
                spectrumServer.watchCalls([&](const QString &method, Moment at) {
                    // The load asks the version first, then each "同步" once.
                    if (method == QStringLiteral("getEditSpectrumVersion") &&
                        at == Moment::received && ++versionChecks == syncs + 1)
                        versionBeforeTheLast = spectrumServer.version();
                    if (method == QStringLiteral("sync") && at == Moment::received &&
                        versionChecks == syncs + 1)
                        ++syncsOfTheLast;
                    const bool kill =
                        (point == KillPoint::atTheVersionCheck && versionChecks == syncs + 1 &&
                         method == QStringLiteral("getEditSpectrumVersion") &&
                         at == Moment::received) ||
                        (method == QStringLiteral("sync") && syncsOfTheLast == 1 &&
                         ((point == KillPoint::beforeTheServerTakesIt && at == Moment::received) ||
                          (point == KillPoint::afterTheServerTookIt && at == Moment::taken)));
                    if (kill)
                        editor.kill();  // SIGKILL
                    return !kill;
                });
                QList<std::pair<QString, QString>> variables{
                    {QString::fromLatin1(dirVariable), folder.path()},
                    {QString::fromLatin1(serverVariable), server.url()},
                    {QString::fromLatin1(syncsVariable), QString::number(syncs)}};
                if (point == KillPoint::insideTheDraftsRewrite)
                    variables.append(
                        {QString::fromLatin1(stopAtVariable), QString::number(stopAtByte(random))});
                ASSERT_TRUE(editor.start(variables));
                ASSERT_TRUE(editor.runToItsEnd()) << editor.said();
                if (editor.stoppedInsideAWrite())
                    ++stoppedInsideTheRewrite;
                if (point == KillPoint::afterTheEnd)
                    ASSERT_EQ(editor.exitCode(), 0) << editor.said();
                else
                    ASSERT_TRUE(editor.crashed())
                        << "exit code " << editor.exitCode() << ": " << editor.said();
                const std::int64_t heldVersion = *heldSpectrum()->spectrum->spectrumVersion;
                const bool taken = spectrumServer.version() > versionBeforeTheLast;
                EXPECT_EQ(taken, point != KillPoint::atTheVersionCheck &&
                                     point != KillPoint::beforeTheServerTakesIt);
                EXPECT_GE(versionBeforeTheLast, heldVersion + syncs - 1)
                    << "the syncs before the last one";

                // Opened again, by another session of the same author.
                app_test::LogCapture log;
                EditingSession again(server.url(), folder.path(),
                                     QStringLiteral("1b2c3d4e-5f60-4b7c-8d9e-0f1a2b3c4d5e"),
                                     kUserId);
                const EditSpectrumPtr opened = again.loaded();
                ASSERT_NE(opened, nullptr);
                EXPECT_FALSE(again.root->read(mindmapReplacedDraftNoticeProvider).has_value())
                    << log.lines().join('\n').toStdString();
                EXPECT_TRUE(QDir(folder.path() + QStringLiteral("/mindmap_local_cache"))
                                .entryList({QStringLiteral("*replaced*")}, QDir::Files)
                                .isEmpty());

                // Nothing lost: the new problem with its statement as last changed and its
                // flow's step, the changed statement, the child, the plain node, the problem
                // never opened.
                const EditMindmapState &state = *again.root->read(editMindmapProvider).value();
                const auto p = state.nodeById(idOf("P"));
                const auto q = state.nodeById(idOf("Q"));
                const auto u = state.nodeById(idOf("U"));
                ASSERT_TRUE(p && q && u && state.nodeById(idOf("R")));
                EXPECT_EQ(state.nodeById(idOf("N")) != nullptr, syncs >= 2) << "the plain node";
                ASSERT_EQ(p->problems.size(), 1);
                // The statement as its editor shows it: fetched where the nodes came without it.
                const auto statementOf = [&](const std::shared_ptr<protocol::Problem> &problem) {
                    if (problem->content)
                        return problem->content->content;
                    const auto texts = test_support::awaitTask(
                        again.client->problem.getOwnedProblemContents({problem}, 7));
                    return texts.size() == 1 && texts[0]->content ? texts[0]->content->content
                                                                  : QString();
                };
                const QString statement = statementOf(p->problems[0]);
                EXPECT_TRUE(
                    statement.contains(syncs >= 3 ? kNewStatement + kMoreStatement : kNewStatement))
                    << statement.toStdString();
                EXPECT_TRUE(statementOf(q->problems[0]).contains(kChangedStatement));
                EXPECT_TRUE(statementOf(u->problems[0]).contains(QStringLiteral("没打开的题")));
                node_editing::SolutionFlowList flows;
                for (const auto &flow : state.history().solutionFlows)
                    flows.append(std::const_pointer_cast<protocol::SolutionFlow>(flow));
                QStringList shownScopes = flowBlockRefsIn(statement);
                shownScopes.append(
                    node_editing::resolveProblemFlowScopeRef(*p->problems[0]).value_or(""));
                bool stepKept = false;
                for (const QString &scope : shownScopes)
                    if (const auto flow = node_editing::findSolutionFlowByScope(
                            flows, protocol::SolutionFlowScopeKind::problem, scope))
                        stepKept = stepKept || flow->segments.size() == 2;
                EXPECT_TRUE(stepKept) << "the flow's step";
                // Where the server took the sync but moved only the flows, Q's stored statement
                // still shows P's flow under the id the reply replaced, which the editor never
                // applied: the server lacks the renamed block.
                const bool heldWhole = taken && showOnlyHeldFlows(spectrumServer, {"Q"});
                EXPECT_EQ(state.remoteSynced(), heldWhole)
                    << "the draft says what the server lacks";
            }
    RecordProperty("stoppedInsideTheRewrite", stoppedInsideTheRewrite);
    EXPECT_GT(stoppedInsideTheRewrite, 0);
}

std::string syncsName(const testing::TestParamInfo<int> &row) {
    switch (row.param) {
    case 1:
        return "OneSync";
    case 2:
        return "TwoSyncs";
    default:
        return "ThreeSyncs";
    }
}

INSTANTIATE_TEST_SUITE_P(InTheLastOf, SyncKilled, testing::Values(1, 2, 3), syncsName);

// ---- A sync whose reply the editor never applied ----

// How the editor misses the reply of a sync the server took.
enum class MissedReply { lost, killed };

// The editor of SyncKilled makes its syncs, and the server takes the last one, but its reply
// never comes (a server error in its place) or the editor is killed once the server took it. The
// reply gave the new problem P a content id (in the third sync, P's changed text a new version)
// and, in the first, the changed Q a new version; there U's statement, which the editor never
// opens, shows Q's flow. A server that moves flows but not the blocks of other contents then
// keeps Q's statement showing P's flow, and U's showing Q's, under ids it moved those flows
// from; only the draft knows what the ids stood for. At the reopening those blocks follow the
// ids and the map opens not synced; one "同步" makes the server hold every block under a flow it
// holds, and two more send nothing. Where the server left nothing behind, the map opens synced.
class ReplyNeverApplied : public testing::TestWithParam<int> {};

TEST_P(ReplyNeverApplied, TheReopeningMendsTheBlocksItLeftAndOneSyncSendsThem) {
    const int syncs = GetParam();
    for (FlowScopes flowScopes :
         {FlowScopes::asSent, FlowScopes::followIds, FlowScopes::followIdsAndBlocks,
          FlowScopes::followIdsAndOwnBlocks})
        for (bool textsInOpenings : {true, false})
            for (MissedReply missed : {MissedReply::lost, MissedReply::killed}) {
                SCOPED_TRACE(testing::Message()
                             << (missed == MissedReply::lost ? "lost" : "killed")
                             << " reply of sync " << syncs << ", the server's flows "
                             << int(flowScopes) << ", texts in openings " << textsInOpenings);
                test_support::FakeServer server;
                for (const char *method : {"touchEditSpectrumLock", "releaseEditSpectrumLock",
                                           "ackEditSpectrumLockProbe"})
                    server.replyAlways("spectrum", method, {.body = "true"});
                FakeSpectrumServer spectrumServer(
                    server,
                    *heldSpectrum(syncs == 1 ? StoredFlows::unopenedShowsTheOther
                                             : StoredFlows::none),
                    flowScopes);
                if (!textsInOpenings)
                    spectrumServer.leaveTextsOutOfOpenings();
                QTemporaryDir folder;
                ASSERT_TRUE(folder.isValid());

                ChildEditor editor;
                using Moment = FakeSpectrumServer::Moment;
                int versionChecks = 0;
                int syncsOfTheLast = 0;
                std::int64_t versionBeforeTheLast = 0;
                spectrumServer.watchCalls([&](const QString &method, Moment at) {
                    // The load asks the version first, then each "同步" once.
                    if (method == QStringLiteral("getEditSpectrumVersion") &&
                        at == Moment::received && ++versionChecks == syncs + 1)
                        versionBeforeTheLast = spectrumServer.version();
                    if (method == QStringLiteral("sync") && at == Moment::received &&
                        versionChecks == syncs + 1)
                        ++syncsOfTheLast;
                    const bool missing = method == QStringLiteral("sync") && at == Moment::taken &&
                                         syncsOfTheLast == 1;
                    if (missing && missed == MissedReply::killed)
                        editor.kill();  // SIGKILL
                    return !missing;
                });
                ASSERT_TRUE(
                    editor.start({{QString::fromLatin1(dirVariable), folder.path()},
                                  {QString::fromLatin1(serverVariable), server.url()},
                                  {QString::fromLatin1(syncsVariable), QString::number(syncs)}}));
                ASSERT_TRUE(editor.runToItsEnd()) << editor.said();
                if (missed == MissedReply::killed)
                    ASSERT_TRUE(editor.crashed())
                        << "exit code " << editor.exitCode() << ": " << editor.said();
                else
                    ASSERT_EQ(editor.exitCode(), 4) << "the last sync failed: " << editor.said();
                spectrumServer.watchCalls({});
                ASSERT_EQ(spectrumServer.version(), versionBeforeTheLast + 1)
                    << "the server took the last sync's snapshot";
                const bool leftBehind = !showOnlyHeldFlows(spectrumServer, {"Q", "U"});
                if (flowScopes == FlowScopes::followIds ||
                    flowScopes == FlowScopes::followIdsAndOwnBlocks)
                    ASSERT_TRUE(leftBehind) << "the server moved flows from under blocks";

                EditingSession again(server.url(), folder.path(),
                                     QStringLiteral("1b2c3d4e-5f60-4b7c-8d9e-0f1a2b3c4d5e"),
                                     kUserId);
                ASSERT_NE(again.loaded(), nullptr);
                EXPECT_FALSE(again.root->read(mindmapReplacedDraftNoticeProvider).has_value());
                EXPECT_TRUE(QDir(folder.path() + QStringLiteral("/mindmap_local_cache"))
                                .entryList({QStringLiteral("*replaced*")}, QDir::Files)
                                .isEmpty());
                EXPECT_EQ(again.state().remoteSynced(), !leftBehind)
                    << "what the server lacks is there to send";

                const auto syncOnce = [&] {
                    const qsizetype before = again.toasts->size();
                    test_support::awaitTask(again.saveService().sync({}, false), 60s);
                    return again.toasts->mid(before);
                };
                if (leftBehind) {
                    EXPECT_TRUE(syncOnce().contains(QStringLiteral("同步成功")))
                        << again.toasts->join(u'|').toStdString();
                    EXPECT_TRUE(again.state().remoteSynced());
                }
                EXPECT_TRUE(showOnlyHeldFlows(spectrumServer, {"Q", "U"}))
                    << "the stored statements of Q and U show flows the server holds";
                // Where the server moves flows with the ids it gives, to P's content id.
                if (flowScopes == FlowScopes::followIds ||
                    flowScopes == FlowScopes::followIdsAndOwnBlocks) {
                    const auto q = storedText(spectrumServer, "Q");
                    const auto pNode = again.state().nodeById(idOf("P"));
                    ASSERT_TRUE(q && pNode && pNode->problems[0]->contentId);
                    EXPECT_TRUE(flowBlockRefsIn(q->content)
                                    .contains(pNode->problems[0]->contentId->toString(
                                        QUuid::WithoutBraces)))
                        << "Q shows P's flow under P's content id: " << q->content.toStdString();
                }

                for (const char *plain : {"M1", "M2"}) {
                    const std::size_t snapshots = spectrumServer.snapshots().size();
                    const auto versions = spectrumServer.contents().size();
                    auto node = makeNode(plain);
                    node->kind = protocol::ServerNodeKind::section;
                    again.notifier().addNode(node, 1);
                    EXPECT_TRUE(syncOnce().contains(QStringLiteral("同步成功"))) << plain;
                    ASSERT_EQ(spectrumServer.snapshots().size(), snapshots + 1) << plain;
                    EXPECT_TRUE(spectrumServer.snapshots().back()->newProblemContents.isEmpty())
                        << plain << ": contents sent";
                    EXPECT_EQ(spectrumServer.contents().size(), versions)
                        << plain << ": versions made";
                }
            }
}

INSTANTIATE_TEST_SUITE_P(InTheLastOf, ReplyNeverApplied, testing::Values(1, 3), syncsName);

}  // namespace
}  // namespace sync_kill_test
