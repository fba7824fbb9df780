// The editing session: the lock it holds (load touch, heartbeat, probes, release), the choice
// between the local draft and the server's nodes, errata sessions, stale loads, and the
// network faults of every call of the load, all against the fake server.

#include "app_fakes.h"
#include "edit_mindmap_session.h"
#include "lock_test_support.h"
#include "protocol/features/spectrum/production/production.h"
#include "protocol/serializer/protocol.h"
#include "services/config/route_providers.h"
#include "services/session/session_manager.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/session/errata_session_loader.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/authoring/session/mindmap_open_lock_guard.h"
#include "shared/authoring/sync/mindmap_sync_coordinator.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_clock.h"
#include "support/fake_spectrum_server.h"
#include "widget_test_helpers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace edit_mindmap_test {
namespace {

using protocol::SolutionFlow;
using protocol::SolutionSegment;
using protocol::SolutionSegmentEdge;
using namespace std::chrono_literals;
using test_support::awaitTask;
using test_support::drainEvents;
using test_support::FakeServer;
using test_support::waitUntil;

// A full-length id whose first eight characters are what the release log lines are expected to
// show.
const QString kSessionId = QStringLiteral("6f9619ff-8b86-4011-b42d-00c04fc964ff");
const QUuid kUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000d4"));

// ---- Flows ------------------------------------------------------------------------------------

std::shared_ptr<SolutionSegment>
segment(const QString &name, std::optional<QString> stepKey = {},
        protocol::SolutionSegmentType type = protocol::SolutionSegmentType::logical) {
    // The id comes from the name alone, so an edge made with the same name meets this segment
    // without either holding the other.
    auto made = std::make_shared<SolutionSegment>();
    made->id = idOf(name);
    made->stepKey = std::move(stepKey);
    made->type = type;
    return made;
}

// The names need not belong to a segment of the flow: an edge from "x" serves as one that comes
// from outside.
std::shared_ptr<SolutionSegmentEdge> edge(const QString &from, const QString &to) {
    auto made = std::make_shared<SolutionSegmentEdge>();
    made->fromSegmentId = idOf(from);
    made->toSegmentId = idOf(to);
    return made;
}

// Flows made here share one id and one scope reference. A map that holds several flows side by
// side needs scopedFlow, which sets both.
std::shared_ptr<SolutionFlow> flow(protocol::SolutionFlowScopeKind kind,
                                   QList<std::shared_ptr<SolutionSegment>> segments,
                                   QList<std::shared_ptr<SolutionSegmentEdge>> edges) {
    auto made = std::make_shared<SolutionFlow>();
    made->id = idOf(QStringLiteral("flow"));
    made->scopeKind = kind;
    made->scopeRefId = QStringLiteral("ref");
    made->segments = std::move(segments);
    made->edges = std::move(edges);
    return made;
}

using Kind = protocol::SolutionFlowScopeKind;

// The edge points at s2, so s1 is the one segment without an incoming edge and thereby the root;
// it is logical and its step key begins with stem-analysis.
std::shared_ptr<SolutionFlow> goodProblemFlow() {
    return flow(Kind::problem, {segment("s1", "stem-analysis:1"), segment("s2")},
                {edge("s1", "s2")});
}

// Nothing points at s1 or s3, so both are roots. Each would do as a root by its key and type,
// which leaves their number as the only thing wrong.
std::shared_ptr<SolutionFlow> twoRootFlow() {
    return flow(Kind::problem,
                {segment("s1", "stem-analysis:1"), segment("s2"), segment("s3", "stem-analysis:2")},
                {edge("s1", "s2")});
}

// Without edges each of the three segments is a root of its own.
std::shared_ptr<SolutionFlow> threeSegmentsNoEdges() {
    return flow(Kind::section, {segment("s1"), segment("s2"), segment("s3")}, {});
}

// The flows are optional because a spectrum without a flow list and one with an empty list are
// separate cases.
struct FlowCase {
    const char *name;
    std::optional<QList<std::shared_ptr<SolutionFlow>>> flows;
    bool valid;
};

// The cases fix the rule for a problem flow: without segments it passes, otherwise it needs
// exactly one root, and that root must be a logical stem analysis. Edges count only between
// segments of the flow, so one from outside takes no root away, while s1 and s2 pointing at each
// other leave none.
TEST(ValidateCachedFlowStructure, AcceptsOnlyFlowsTheEditorCanOpen) {
    const std::vector<FlowCase> cases{
        {"no flow list", std::nullopt, true},
        {"empty flow list", QList<std::shared_ptr<SolutionFlow>>{}, true},
        {"problem flow led by its stem analysis", QList{goodProblemFlow()}, true},
        {"problem flow without segments", QList{flow(Kind::problem, {}, {})}, true},
        {"one section segment without edges", QList{flow(Kind::section, {segment("s1")}, {})},
         true},
        {"two roots", QList{goodProblemFlow(), twoRootFlow()}, false},
        {"three segments without edges", QList{threeSegmentsNoEdges()}, false},
        {"root is not a stem analysis",
         QList{flow(Kind::problem, {segment("s1", "step:1"), segment("s2")}, {edge("s1", "s2")})},
         false},
        {"stem-analysis root that is narrative",
         QList{flow(Kind::problem,
                    {segment("s1", "stem-analysis:1", protocol::SolutionSegmentType::narrative),
                     segment("s2")},
                    {edge("s1", "s2")})},
         false},
        {"a cycle leaves no root",
         QList{flow(Kind::problem, {segment("s1", "stem-analysis:1"), segment("s2")},
                    {edge("s1", "s2"), edge("s2", "s1")})},
         false},
        {"an edge to a foreign segment does not count",
         QList{flow(Kind::problem, {segment("s1", "stem-analysis:1"), segment("s2")},
                    {edge("s1", "s2"), edge("x", "s1")})},
         true},
    };
    for (const auto &row : cases) {
        auto editSpectrum = makeEditSpectrum({}, {}, row.flows);
        EXPECT_EQ(validateCachedFlowStructure(*editSpectrum), row.valid) << row.name;
    }
    // An edit spectrum that holds no spectrum has no flows to object to and passes.
    protocol::EditSpectrum withoutSpectrum;
    EXPECT_TRUE(validateCachedFlowStructure(withoutSpectrum));
}

// ---- The session ------------------------------------------------------------------------------

// The local drafts in memory: what was read, written and set aside.
struct FakeDrafts {
    std::map<std::int64_t, EditSessionDraft> readable;
    // Ids whose draft exists but cannot be decoded: exists says yes while read gives nothing,
    // which is how the session can tell them from ids without a draft.
    std::set<std::int64_t> unreadable;
    int reads = 0;
    // One entry for each successful write, with -1 for a draft that has no version.
    QList<std::int64_t> writtenVersions;
    QStringList setAside;
    bool failWrites = false;

    // Each function holds the drafts by shared pointer. A session that is still ending keeps its
    // own FakeDrafts alive and cannot touch the new one a test has put in its place.
    static EditSessionDraftStore storeOf(std::shared_ptr<FakeDrafts> self) {
        EditSessionDraftStore store;
        store.read = [self](std::int64_t id) -> QCoro::Task<std::optional<EditSessionDraft>> {
            ++self->reads;
            std::optional<EditSessionDraft> draft;
            if (self->readable.count(id))
                draft = self->readable.at(id);
            co_return draft;
        };
        store.exists = [self](std::int64_t id) {
            return self->readable.count(id) > 0 || self->unreadable.count(id) > 0;
        };
        // The failure comes before anything is recorded, so a failed write leaves the earlier
        // draft and the list of versions as they were.
        store.write = [self](std::int64_t id, EditSessionDraft draft) -> QCoro::Task<> {
            if (self->failWrites)
                throw std::runtime_error("disk full");
            self->writtenVersions.push_back(draft.spectrumVersion.value_or(-1));
            // A successful write replaces an undecodable draft, so the id moves from one
            // collection to the other.
            self->unreadable.erase(id);
            self->readable[id] = std::move(draft);
            co_return;
        };
        // Takes the draft away whether it was readable or not and returns a name with a fixed time
        // in it, so that the tests can compare the whole name.
        store.setAside = [self](std::int64_t id) {
            self->readable.erase(id);
            self->unreadable.erase(id);
            const QString name =
                QStringLiteral("spectrum_%1.replaced-20260310-140509.json").arg(id);
            self->setAside.push_back(name);
            return name;
        };
        return store;
    }
};

QByteArray editSpectrumJson(const EditSpectrumPtr &editSpectrum) {
    return app_test::jsonText(editSpectrum->toJson());
}

// The server's map is A over B. Only the version and the flows vary, so two of these with
// different versions differ in no node.
EditSpectrumPtr serverSpectrum(std::int64_t version,
                               std::optional<QList<std::shared_ptr<SolutionFlow>>> flows = {}) {
    auto made = makeEditSpectrum({makeNode("A", {"B"}), makeNode("B")}, idsOf({"A"}), flows);
    made->spectrum->spectrumVersion = version;
    return made;
}

// The author's map: C is added under A, which makes its content differ from serverSpectrum at any
// version.
EditSpectrumPtr editedSpectrum(std::int64_t version) {
    auto made =
        makeEditSpectrum({makeNode("A", {"B", "C"}), makeNode("B"), makeNode("C")}, idsOf({"A"}));
    made->spectrum->spectrumVersion = version;
    return made;
}

// The defaults describe a signed-in author editing spectrum 7. A test names only what it changes.
struct SessionOptions {
    app::MindmapEditorMode mode = app::MindmapEditorMode::editable;
    std::optional<std::int64_t> spectrumId = 7;
    std::optional<std::int64_t> productId;
    std::optional<QString> sessionId = kSessionId;
    // A minute on the fake clock, so a test that does not advance the clock sees no touch but the
    // load's own.
    std::chrono::milliseconds heartbeat{60'000};
    bool signedIn = true;
    std::optional<QString> url;  // another server address (a closed port)
    // Drafts in real files through this repository instead of the fake store.
    std::shared_ptr<const MindmapLocalCacheRepository> repository;
};

// Runs the real session providers against a fake server, clock and session manager. A test sets
// the answers with serve, calls start, and reads the outcome through value or errorText; end or
// finishCalls closes the session, which sends the release of the lock.
class EditSession : public ::testing::Test {
protected:
    // Can be called again within a test once the earlier session is closed. The server, its log of
    // requests and the clock carry over; the client, the session manager and the container are
    // new.
    void start(SessionOptions options = {}) {
        client = clientOn(options.url.value_or(server.url()));
        sessions = std::make_shared<app_test::FakeSessionManager>();
        if (options.signedIn)
            sessions->signIn(kUserId);
        // Short delays for reopening the probe stream: 50 ms for the first, and a limit of 120 ms
        // that a doubled delay reaches at the third.
        MindmapLockTimings timings;
        timings.heartbeatInterval = options.heartbeat;
        timings.probeReopenFirstDelay = std::chrono::milliseconds(50);
        timings.probeReopenMaxDelay = std::chrono::milliseconds(120);
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::clockProvider.overrideWithValue(&clock),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            mindmapLockTimingsProvider.overrideWithValue(timings),
            editMindmapToastPresenterProvider.overrideWithValue(
                [toasts = toasts](const QPointer<QWidget> &, const QString &title,
                                  const std::optional<QString> &description) {
                    toasts->push_back({title, description});
                }),
            options.repository
                ? mindmapLocalCacheRepositoryProvider.overrideWithValue(options.repository)
                : editSessionDraftStoreProvider.overrideWithValue(FakeDrafts::storeOf(drafts)),
        });
        // These listeners ignore what they are told. They keep a subscription on each route
        // provider while the values are set below and while the session reads them.
        holds.push_back(root->listen(app::routeMindmapEditorModeProvider, [](auto, auto &) {}));
        holds.push_back(root->listen(app::routeSpectrumIdProvider, [](auto, auto &) {}));
        holds.push_back(root->listen(app::routeSpectrumProductIdProvider, [](auto, auto &) {}));
        holds.push_back(root->listen(app::routeEditorSessionIdProvider, [](auto, auto &) {}));
        // The callback writes to a member declared after holds and so destroyed before it;
        // finishCalls clears the holds while the vector still exists.
        holds.push_back(root->listen(
            mindmapLockHeartbeatProvider,
            [this](auto, const MindmapLockHeartbeatState &next) { heartbeats.push_back(next); }));
        // The route values are set before the session is listened to, because that listener starts
        // the load and a null spectrum id makes the load fail.
        root->notifier(app::routeMindmapEditorModeProvider).set(options.mode);
        root->notifier(app::routeSpectrumIdProvider).set(options.spectrumId);
        root->notifier(app::routeSpectrumProductIdProvider).set(options.productId);
        root->notifier(app::routeEditorSessionIdProvider).setEditorSessionId(options.sessionId);
        session = root->listen(editMindmapInitProvider, [](auto, auto &) {});
    }

    // The release of the last session reaches this test's server, not a later test's log.
    void TearDown() override { finishCalls(); }

    // Ends the session and waits until every call it started has ended: each one holds the
    // client, so the client goes with the last of them.
    void finishCalls() {
        // The order matters: the session is closed first, which starts the release call, then the
        // container goes, and the fixture's own client reference is dropped last. From then on
        // only running calls hold the client.
        session.close();
        holds.clear();
        root.reset();
        // Before the first start, and on a second call in a row, the client is null; the weak
        // pointer then counts as expired and the wait below ends at once.
        const std::weak_ptr<protocol::Client> calling = client;
        client.reset();
        drainEvents();
        EXPECT_TRUE(waitUntil([&] { return calling.expired(); })) << "a call never ended";
    }

    // Waits for the first value or error of the session.
    const state::AsyncValue<EditSpectrumPtr> &loaded() {
        // An EXPECT, because ASSERT cannot be used in a function that returns a value. After a
        // timeout the caller gets the state as it is, still loading.
        EXPECT_TRUE(waitUntil([&] { return !root->read(editMindmapInitProvider).isLoading(); }));
        return root->read(editMindmapInitProvider);
    }
    // For loads that should succeed: the value is dereferenced without asking whether there is an
    // error.
    EditSpectrumPtr value() { return *loaded().value(); }
    // Empty when the load did not fail. The error is held as an exception pointer, so it has to be
    // thrown again to read its text.
    QString errorText() {
        const auto &current = loaded();
        if (!current.hasError())
            return {};
        try {
            std::rethrow_exception(current.error());
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }
    // Closes the session alone and leaves the container and the other listeners, so that a test
    // can watch the release go out. Unlike finishCalls it does not wait for the calls to finish.
    void end() {
        session.close();
        drainEvents();
    }
    // Counts over the whole life of the server. A test with several sessions takes the count
    // before a step and compares with it.
    int calls(const QString &method) const { return int(callsOf(server, method).size()); }
    QStringList methods() const {
        QStringList names;
        for (const auto &request : server.requests())
            names.push_back(request.method);
        return names;
    }
    // Sets the answers of a lock that is granted and a load that succeeds. The version is answered
    // apart from the nodes, as the session asks for it first to judge the draft. A test that wants
    // one call to fail sets that answer after this.
    void serve(std::int64_t version, const EditSpectrumPtr &nodes) {
        server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true"});
        server.replyAlways("spectrum", "getEditSpectrumVersion",
                           {.body = QByteArray::number(qlonglong(version))});
        server.replyAlways("spectrum", "findEditSpectrumNodes", {.body = editSpectrumJson(nodes)});
        server.replyAlways("spectrum", "releaseEditSpectrumLock", {.body = "true"});
        server.replyAlways("spectrum", "ackEditSpectrumLockProbe", {.body = "true"});
    }
    std::optional<MindmapReplacedDraftNotice> notice() {
        return root->read(mindmapReplacedDraftNoticeProvider);
    }

    app_test::LogCapture log;
    FakeServer server;
    test_support::FakeClock clock;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    // Tests put a new object here for a new case; a store handed out earlier keeps the one it was
    // made with.
    std::shared_ptr<FakeDrafts> drafts = std::make_shared<FakeDrafts>();
    std::shared_ptr<state::Container> root;
    std::vector<state::Subscription> holds;
    state::Subscription session;
    std::vector<MindmapLockHeartbeatState> heartbeats;
    // Shared with the toast override, which captures the pointer, so the list outlives either
    // owner.
    std::shared_ptr<QList<Toast>> toasts = std::make_shared<QList<Toast>>();
};

// The states a local draft can be in when a session opens, told against a server that is at
// version 5.
enum class DraftKind {
    none,
    current,
    stale,
    staleButSameContent,
    staleAndSynced,
    twoRoots,
    noEdges,
    unreadable,
    noVersion
};

// At most one of the two flags is set: a draft is opened, or kept aside under another name, or,
// with both false, there was nothing in it to keep.
struct LoadCase {
    const char *name;
    DraftKind draft;
    bool usesDraft;
    bool keptAside;
};

// Runs the nine kinds of draft through a complete load each. A draft is opened only if its version
// is the server's and its flows are whole; otherwise the server's nodes are opened and written as
// the new draft, and the old draft is kept only if it may hold work the server lacks.
TEST_F(EditSession, TakesTheDraftOnlyWhenItIsCurrentAndWhole) {
    const std::vector<LoadCase> cases{
        {"current draft", DraftKind::current, true, false},
        {"stale draft with edits", DraftKind::stale, false, true},
        {"stale draft as the server has it", DraftKind::staleButSameContent, false, false},
        // Synced, then another editor synced over it: the server has all it holds.
        {"stale synced draft", DraftKind::staleAndSynced, false, false},
        {"two root segments", DraftKind::twoRoots, false, true},
        {"three segments without edges", DraftKind::noEdges, false, true},
        {"undecodable draft", DraftKind::unreadable, false, true},
        {"draft without version", DraftKind::noVersion, false, true},
        {"no draft", DraftKind::none, false, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // Ends the previous case's session before its drafts are exchanged, since the loop reuses
        // one fixture.
        session.close();
        holds.clear();
        QCoreApplication::processEvents();
        drafts = std::make_shared<FakeDrafts>();
        toasts->clear();
        const auto fromServer = serverSpectrum(5);
        switch (row.draft) {
        case DraftKind::none:
            break;
        case DraftKind::current:
            // The content differs from the server's, so the comparison below can tell which of the
            // two was opened.
            drafts->readable[7] = {5, editedSpectrum(5)};
            break;
        case DraftKind::stale:
            drafts->readable[7] = {4, editedSpectrum(4), true};
            break;
        case DraftKind::staleButSameContent:
            // The nodes are the server's and only the version number is older. The comparison must
            // look past the version, or every stale draft would be set aside.
            drafts->readable[7] = {4, serverSpectrum(4), true};
            break;
        case DraftKind::staleAndSynced:
            // The same old draft as in the stale case except for the last value: false says that
            // it held no unsynced work, and that alone keeps it from being set aside.
            drafts->readable[7] = {4, editedSpectrum(4), false};
            break;
        case DraftKind::twoRoots:
            // Versions match here, so it is the check of the flows that turns the draft down.
            drafts->readable[7] = {5, serverSpectrum(5, QList{twoRootFlow()}), true};
            break;
        case DraftKind::noEdges:
            drafts->readable[7] = {5, serverSpectrum(5, QList{threeSegmentsNoEdges()}), true};
            break;
        case DraftKind::unreadable:
            drafts->unreadable.insert(7);
            break;
        case DraftKind::noVersion:
            // Without a version the draft cannot be shown to be current, though its spectrum
            // inside says 5.
            drafts->readable[7] = {std::nullopt, editedSpectrum(5), true};
            break;
        }
        const auto before = server.requests().size();
        serve(5, fromServer);
        start();
        const EditSpectrumPtr loadedValue = value();
        ASSERT_NE(loadedValue, nullptr);
        QStringList calledNow;
        // The probe subscription and the release are left out because their place in the log is
        // not fixed: the release of the previous case may arrive while this one is loading.
        for (auto i = before; i < server.requests().size(); ++i)
            if (server.requests()[i].method != "subscribeEditLockProbe" &&
                server.requests()[i].method != "releaseEditSpectrumLock")
                calledNow.push_back(server.requests()[i].method);
        // The lock is touched first and the version asked next, whatever the draft. Only the fetch
        // of the nodes depends on it.
        const QStringList expectedCalls =
            row.usesDraft ? QStringList{"touchEditSpectrumLock", "getEditSpectrumVersion"}
                          : QStringList{"touchEditSpectrumLock", "getEditSpectrumVersion",
                                        "findEditSpectrumNodes"};
        EXPECT_EQ(calledNow, expectedCalls);
        EXPECT_EQ(drafts->reads, 1);
        if (row.usesDraft) {
            // Compares pointers: the session opens the very object the store gave, not a rebuilt
            // one.
            EXPECT_EQ(loadedValue, drafts->readable.at(7).editSpectrum);
            EXPECT_TRUE(drafts->writtenVersions.isEmpty()) << "the draft is not rewritten";
        } else {
            EXPECT_EQ(loadedValue->toJson(), fromServer->toJson());
            // The fetched nodes become the new draft even where there was no draft before.
            EXPECT_EQ(drafts->writtenVersions, QList<std::int64_t>{5});
        }
        // For an undecodable draft this is the only trace of its content, since the write above
        // has taken its place.
        EXPECT_EQ(drafts->setAside.size(), row.keptAside ? 1 : 0);
        // The notice is the editing page's to show, once: the session toasts nothing itself.
        EXPECT_TRUE(toasts->isEmpty());
        if (row.keptAside) {
            ASSERT_TRUE(notice().has_value());
            EXPECT_EQ(notice()->path, "spectrum_7.replaced-20260310-140509.json");
            EXPECT_EQ(notice()->spectrumId, 7);
            EXPECT_TRUE(log.lines().join('\n').contains(notice()->path)) << "the log names it";
        } else {
            EXPECT_FALSE(notice().has_value());
        }
        // The log also holds the touches of earlier cases; the clock stands still, so the last one
        // belongs to this load.
        const auto touches = callsOf(server, "touchEditSpectrumLock");
        EXPECT_EQ(argumentOf(touches.last(), "editorSessionId"), kSessionId);
    }
}

// With the drafts in real files: a stale draft holding edits is kept under its replaced name
// beside the fresh draft, and the notice names it; a second opening, now current, keeps quiet.
TEST_F(EditSession, AReplacedDraftIsKeptOnDiskAndNamed) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto repository = std::make_shared<const MindmapLocalCacheRepository>(folder.path());
    // Version 4 with unsynced work against a server at 5: old enough to be replaced and different
    // enough to be kept.
    awaitTask(repository->write(editedSpectrum(4), 7, 4, MindmapDraftSync::unsynced));
    serve(5, serverSpectrum(5));
    start({.repository = repository});
    EXPECT_EQ(value()->toJson(), serverSpectrum(5)->toJson());

    const QStringList replaced = repository->replacedDraftPaths(7);
    ASSERT_EQ(replaced.size(), 1);
    ASSERT_TRUE(notice().has_value());
    EXPECT_EQ(notice()->path, replaced[0]);
    EXPECT_TRUE(QFileInfo(replaced[0]).fileName().startsWith("spectrum_7.replaced-"));
    // The usual file now holds the server's version, while the edits live on in the replaced file
    // beside it.
    const auto kept = awaitTask(repository->read(7));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->spectrumVersion, 5);

    // The first session must be over before the second opens the same folder. The count of fetches
    // is taken after it, so an increase could only come from the second opening.
    finishCalls();
    const int fetches = calls("findEditSpectrumNodes");
    start({.repository = repository});
    // Called for its wait: the checks below need a finished load.
    value();
    EXPECT_EQ(calls("findEditSpectrumNodes"), fetches) << "the draft is current now";
    // Still the one file from the first opening: the second one replaced nothing.
    EXPECT_EQ(repository->replacedDraftPaths(7).size(), 1);
    EXPECT_FALSE(notice().has_value());
}

// ---- A draft whose sync the server took --------------------------------------------------------

const QString kNewTempId = QStringLiteral("2f6c9a14-3b7e-4d21-8c5a-6e0b9d4f1a27");

// A chain that starts at a stem analysis, which makes it a valid problem flow. With steps = 2 the
// segments are stem, 1 and 2, and the edges stem to 1 and 1 to 2. At least one step is needed,
// because the first edge is replaced after the loop.
std::shared_ptr<SolutionFlow> scopedFlow(const QString &scopeRefId, int steps) {
    QList<std::shared_ptr<SolutionSegment>> segments{
        segment(scopeRefId + "/stem", "stem-analysis:" + scopeRefId)};
    QList<std::shared_ptr<SolutionSegmentEdge>> edges;
    for (int step = 1; step <= steps; ++step) {
        segments.append(segment(scopeRefId + "/" + QString::number(step)));
        edges.append(edge(scopeRefId + "/" + QString::number(step - 1 ? step - 1 : 0),
                          scopeRefId + "/" + QString::number(step)));
    }
    // The loop gives step 1 an edge from a segment 0 that does not exist; this puts the stem in
    // its place, so the stem is the single root.
    edges.first() = edge(scopeRefId + "/stem", scopeRefId + "/1");
    auto made = flow(Kind::problem, segments, edges);
    // The flow's id and those of its segments come from the scope reference given here. A later
    // change of scopeRefId leaves them alone, which is how a flow keeps its identity when it moves
    // to a new id.
    made->id = idOf(scopeRefId + "/flow");
    made->scopeRefId = scopeRefId;
    return made;
}

// The ids the edited map knows its two problems by: the new P by its temporary id and the
// changed Q by C1 until a sync's reply gives P a content id and Q's text a new version.
struct ProblemNames {
    std::optional<QUuid> pContent;  // none: P waits for its first sync
    QUuid q = idOf("C1");
    std::optional<QUuid> qBefore;  // the id Q's text had before its last version

    // The name that blocks and flows use for P: its content id once there is one, before that the
    // temporary id.
    QString p() const { return pContent ? pContent->toString(QUuid::WithoutBraces) : kNewTempId; }
    QString qRef() const { return q.toString(QUuid::WithoutBraces); }
};

// The spectrum as the server holds it (a stored problem Q, a section S, a stored problem U that
// no edit touches, its statement showing Q's flow), or as the author edited it: a new problem P
// whose statement shows its own flow and whose answer shows Q's, Q changed to show P's flow too,
// S's body showing P's. Under `names` after a sync's reply, as the reply left it: the blocks and
// flows moved to the ids given, the texts no longer waiting for a sync.
EditSpectrumPtr beforeAndAfterTheEdit(bool edited, const ProblemNames &names = {}) {
    // A content id for P exists only after a sync, so its presence stands for the whole state
    // after the reply.
    const bool synced = names.pContent.has_value();
    auto qNode = makeNode(
        "Q", {},
        {problemWith(names.q, textShowingFlows(edited ? "改过的旧题" : "旧题", {names.qRef()}))});
    qNode->problems[0]->content->id = names.q;
    qNode->problems[0]->previousContentId = names.qBefore;
    if (edited) {
        // Q's answer shows P's flow, so this reference has to change as well when P gets its
        // content id, though it sits in another problem.
        qNode->problems[0]->content->answer = textShowingFlows("答", {names.p()});
        // Marks a text that still waits to be sent; after the reply it is false though the text
        // itself is the edited one.
        qNode->problems[0]->needUpdate = !synced;
    }
    auto s = makeNode("S");
    s->kind = protocol::ServerNodeKind::section;
    s->introBody = textShowingFlows("小节", edited ? QStringList{names.p()} : QStringList{});
    // U's block names C1 even when the names say that Q has moved on, because the reply of a sync
    // leaves texts alone that the edit did not touch.
    auto uNode = makeNode(
        "U", {},
        {problemWith(idOf("C3"),
                     textShowingFlows("另一道旧题", {idOf("C1").toString(QUuid::WithoutBraces)}))});
    uNode->problems[0]->content->id = idOf("C3");
    QList<std::shared_ptr<ServerNode>> nodes{qNode, s, uNode};
    // A flow keeps its steps when a sync moves it: only its scope follows the id.
    const auto movedTo = [](std::shared_ptr<SolutionFlow> flow, const QString &scope) {
        flow->scopeRefId = scope;
        return flow;
    };
    // Built from C1 and then moved, so that the segments have the same ids before and after Q gets
    // a new one. Building it from the new id would give a different flow.
    QList<std::shared_ptr<SolutionFlow>> flows{
        movedTo(scopedFlow(idOf("C1").toString(QUuid::WithoutBraces), 1), names.qRef())};
    if (edited) {
        // P is known by its temporary id or by its content id, not by both: the temporary one goes
        // when the other arrives.
        auto p = makeNode("P", {},
                          {problemWith(names.pContent, textShowingFlows("新题", {names.p()}),
                                       synced ? std::nullopt : std::optional(kNewTempId))});
        p->problems[0]->content->id = names.pContent;
        p->problems[0]->content->answer = textShowingFlows("x=2", {names.qRef()});
        p->problems[0]->needUpdate = !synced;
        nodes.prepend(p);
        // P's flow is put first, and the row that shortens it by a step relies on finding it
        // there.
        flows.prepend(movedTo(scopedFlow(kNewTempId, 2), names.p()));
    }
    auto made = makeEditSpectrum(
        nodes, edited ? idsOf({"P", "Q", "S", "U"}) : idsOf({"Q", "S", "U"}), flows);
    made->spectrum->spectrumVersion = 3;
    return made;
}

// Returns the slot in the list, not a copy of the pointer, so a caller can put another node there.
// An unknown name throws, as it would be a mistake in the test.
std::shared_ptr<protocol::ServerNode> &nodeIn(protocol::EditSpectrum &map, const char *name) {
    for (auto &node : map.spectrum->nodes)
        if (node->id == idOf(name))
            return node;
    throw std::logic_error(std::string("no node ") + name);
}

// A node without problems added at the root.
void addPlainNode(protocol::EditSpectrum &map, const char *name) {
    // The node goes into the list and the root order alike, so that it stands in the map as a
    // root.
    map.spectrum->nodes.append(makeNode(name));
    map.spectrum->rootNodeOrder.append(idOf(name));
}

// The problems as a session holds them that never opened their nodes, where the server sent
// the nodes without the texts.
void dropTextsOf(protocol::EditSpectrum &map, const QStringList &names) {
    for (const QString &name : names) {
        auto &node = nodeIn(map, name.toUtf8().constData());
        // The node and its problems are copied before the text is dropped. Another map may share
        // them, and it must keep its texts.
        node = std::make_shared<protocol::ServerNode>(*node);
        for (auto &problem : node->problems) {
            problem = std::make_shared<protocol::Problem>(*problem);
            problem->content = nullptr;
        }
    }
}

// The author's draft saved for a sync, the server took the sync, and the program ended before it
// rewrote the draft: at the next opening the server's copy holds all of the draft under the ids
// it gave, whatever it does with flows and blocks, and nothing is set aside. A draft holding
// anything more than what was sent is. The syncs: the first of a new problem and a changed one;
// a second one, of a plain node, after the first one's reply; a plain node added to a map whose
// problems the session never opened.
TEST_F(EditSession, ADraftWhoseSyncTheServerTookIsSetAsideOnlyForWorkBeyondIt) {
    using FlowScopes = app_test::FakeSpectrumServer::FlowScopes;
    enum class Stage { firstSync, secondSync, unopenedProblems };
    const char *const stageNames[] = {"the first sync", "the second sync",
                                      "a plain node beside problems never opened"};
    // An empty beyondTheSync leaves the draft as it was sent. The function gets the names too,
    // since after a first sync P and Q are known by other ids.
    struct Row {
        const char *name;
        std::vector<Stage> stages;
        std::function<void(protocol::EditSpectrum &, const ProblemNames &)> beyondTheSync;
        bool keptAside;
    };
    // An edit of a problem's text, as its editor makes it: the text waits for a sync again.
    const auto editText = [](protocol::EditSpectrum &draft, const char *node,
                             const std::function<void(protocol::ProblemContent &)> &edit) {
        // Copies the node, the problem and the text in turn and changes only the copies. The draft
        // shares all three with the map that was sent, which has to stay as sent.
        auto &shown = nodeIn(draft, node);
        shown = std::make_shared<protocol::ServerNode>(*shown);
        auto problem = std::make_shared<protocol::Problem>(*shown->problems[0]);
        problem->content = std::make_shared<protocol::ProblemContent>(*problem->content);
        edit(*problem->content);
        problem->needUpdate = true;
        shown->problems[0] = problem;
    };
    // The rows that change P or Q's text use these two stages: with the problems unopened there is
    // no P, and Q has no text to edit.
    const std::vector<Stage> synced{Stage::firstSync, Stage::secondSync};
    const std::vector<Stage> every{Stage::firstSync, Stage::secondSync, Stage::unopenedProblems};
    const std::vector<Row> rows{
        {"as sent", every, {}, false},
        {"one more character in the new statement", synced,
         [&](protocol::EditSpectrum &draft, const ProblemNames &names) {
             editText(draft, "P", [&](protocol::ProblemContent &text) {
                 text.content = textShowingFlows("新题。", {names.p()});
             });
         },
         true},
        {"the changed answer showing its own flow instead", synced,
         [&](protocol::EditSpectrum &draft, const ProblemNames &names) {
             editText(draft, "Q", [&](protocol::ProblemContent &text) {
                 text.answer = textShowingFlows("答", {names.qRef()});
             });
         },
         true},
        {"the new statement showing the changed problem's flow instead", synced,
         [&](protocol::EditSpectrum &draft, const ProblemNames &names) {
             editText(draft, "P", [&](protocol::ProblemContent &text) {
                 text.content = textShowingFlows("新题", {names.qRef()});
             });
         },
         true},
        {"a step less in the new problem's flow", synced,
         [](protocol::EditSpectrum &draft, const ProblemNames &names) {
             // One step instead of two, built from the temporary id so that the flow and its first
             // segments keep their ids. The scope is then set to the name P goes by at this stage.
             draft.spectrum->solutionFlows->first() = scopedFlow(kNewTempId, 1);
             draft.spectrum->solutionFlows->first()->scopeRefId = names.p();
         },
         true},
        {"a plain node more", every,
         [](protocol::EditSpectrum &draft, const ProblemNames &) { addPlainNode(draft, "M"); },
         true},
    };
    // The server's copy holds its problems' texts, or leaves them to be fetched apart; when
    // they cannot be had, a draft holding texts is kept.
    enum class Texts { inOpening, apart, unavailable };
    // Four ways with flows, three with texts, and fourteen pairs of row and stage (three each for
    // the first and last row, two for each of the four between) make 168 openings.
    for (FlowScopes scopes : {FlowScopes::asSent, FlowScopes::followIds,
                              FlowScopes::followIdsAndBlocks, FlowScopes::followIdsAndOwnBlocks})
        for (Texts texts : {Texts::inOpening, Texts::apart, Texts::unavailable})
            for (const Row &row : rows)
                for (Stage stage : row.stages) {
                    SCOPED_TRACE(testing::Message() << row.name << ", " << stageNames[int(stage)]
                                                    << ", the server's flows " << int(scopes)
                                                    << ", its texts " << int(texts));
                    // Ends the previous round's session, or does nothing much in the first round,
                    // before the drafts and the server's answers change.
                    finishCalls();
                    drafts = std::make_shared<FakeDrafts>();
                    serve(3, beforeAndAfterTheEdit(false));
                    app_test::FakeSpectrumServer held(server, *beforeAndAfterTheEdit(false),
                                                      scopes);
                    if (texts != Texts::inOpening)
                        held.leaveTextsOutOfOpenings();
                    if (texts == Texts::unavailable)
                        server.replyWith("problem", "getOwnedProblemContents",
                                         [](const FakeServer::Request &) {
                                             return FakeServer::Reply{.status = 500, .body = "{}"};
                                         });
                    // Sends a map as an editor's sync would, through a client of its own, before
                    // the session under test is started. It claims the version the server has now,
                    // and only texts marked as waiting go along as new contents.
                    const auto sync = [&](const protocol::EditSpectrum &sent) {
                        auto snapshot = std::make_shared<protocol::EditSpectrumSnapshot>();
                        snapshot->editSpectrumId = *sent.id;
                        snapshot->clientSpectrumVersion = held.version();
                        snapshot->editorSessionId = kSessionId;
                        snapshot->nodes = sent.spectrum->nodes;
                        snapshot->rootNodeOrder = sent.spectrum->rootNodeOrder;
                        snapshot->solutionFlows = sent.spectrum->solutionFlows;
                        snapshot->newProblemContents =
                            detail::collectDirtyProblemContents(sent.spectrum->nodes);
                        return awaitTask(clientOn(server.url())->node.sync(snapshot));
                    };

                    ProblemNames names;
                    EditSpectrumPtr sent = beforeAndAfterTheEdit(true);
                    // The unedited map without any problem texts; N is the only thing this sync
                    // has to bring.
                    if (stage == Stage::unopenedProblems) {
                        sent = beforeAndAfterTheEdit(false);
                        dropTextsOf(*sent, {"Q", "U"});
                        addPlainNode(*sent, "N");
                    } else {
                        // The author did not open U either, so its text is absent from the draft
                        // while the server has it. That gap must not count as a difference.
                        dropTextsOf(*sent, {"U"});
                    }
                    // Carries out the first sync for real and takes over the ids from its reply,
                    // so that the draft of the second sync names P and Q as an editor would by
                    // then.
                    if (stage == Stage::secondSync) {
                        const auto reply = sync(*sent);
                        // One mapping for P, which had a temporary id, and one for Q, whose
                        // changed text became a new version.
                        ASSERT_EQ(reply->problemMappings.size(), 1);
                        ASSERT_EQ(reply->versionMappings.size(), 1);
                        names.pContent = reply->problemMappings[0]->problemId;
                        names.q = reply->versionMappings[0]->problemId;
                        // Q came from C1, and the rebuilt map records that as the previous content
                        // id.
                        names.qBefore = idOf("C1");
                        sent = beforeAndAfterTheEdit(true, names);
                        dropTextsOf(*sent, {"U"});
                        addPlainNode(*sent, "N");
                    }
                    // Taken before the sync, which raises the server's version by one. The draft
                    // is therefore always one version behind when it is opened.
                    const std::int64_t draftVersion = held.version();
                    sync(*sent);
                    ASSERT_EQ(held.version(), draftVersion + 1);

                    // The draft as saved before that sync, and whatever was done after it.
                    const auto draft = std::make_shared<protocol::EditSpectrum>(*sent);
                    // A new spectrum in a new edit spectrum, so that version, node list and flows
                    // can change without touching what was sent. The nodes inside are still
                    // shared.
                    draft->spectrum = std::make_shared<protocol::Spectrum>(*sent->spectrum);
                    draft->spectrum->spectrumVersion = draftVersion;
                    if (row.beyondTheSync)
                        row.beyondTheSync(*draft, names);
                    // Marked as unsynced, because the program ended before it could note the
                    // server's answer. The session has to find out by comparison that the work
                    // arrived.
                    drafts->readable[7] = {draftVersion, draft, true};
                    const int fetches = calls("findEditSpectrumNodes");
                    start();
                    ASSERT_NE(value(), nullptr);
                    EXPECT_EQ(calls("findEditSpectrumNodes"), fetches + 1)
                        << "the server's copy opens";
                    // Only texts the draft holds need the server's.
                    const bool keptAside = row.keptAside || (texts == Texts::unavailable &&
                                                             stage != Stage::unopenedProblems);
                    // Counted in this round's own drafts, so one entry at most is expected.
                    EXPECT_EQ(drafts->setAside.size(), keptAside ? 1 : 0);
                    EXPECT_EQ(notice().has_value(), keptAside);
                }
}

// A draft saved after edits the server never received (a refused sync, then the program ended)
// opens as saved but not synced, so the author can still send it; one that matches the server
// opens as synced.
TEST_F(EditSession, AnUnsyncedDraftOpensAsSavedButNotSynced) {
    struct Row {
        const char *name;
        MindmapDraftSync sync;
        bool remoteSynced;
    };
    // Both drafts hold the same edited nodes and the server's own version. Only the recorded sync
    // state differs, so that alone must decide how the editor opens.
    for (const Row &row : {Row{"unsynced", MindmapDraftSync::unsynced, false},
                           Row{"matching the server", MindmapDraftSync::matchesServer, true}}) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        auto repository = std::make_shared<const MindmapLocalCacheRepository>(folder.path());
        awaitTask(repository->write(editedSpectrum(5), 7, 5, row.sync));
        const auto reread = awaitTask(repository->read(7));
        ASSERT_TRUE(reread.has_value());
        EXPECT_EQ(reread->sync, row.sync);

        serve(5, serverSpectrum(5));
        start({.repository = repository});
        EXPECT_EQ(value()->toJson(), editedSpectrum(5)->toJson());
        // Listening to the editor's provider builds the editing state from the loaded session,
        // which the checks below then read.
        auto editing = root->listen(editMindmapProvider, [](auto, auto &) {});
        ASSERT_TRUE(waitUntil([&] { return root->read(editMindmapProvider).hasValue(); }));
        const EditMindmapState &state = *root->read(editMindmapProvider).value();
        EXPECT_EQ(state.remoteSynced(), row.remoteSynced);
        // The base of the history must agree with the state, so that the first entry tells the
        // same about the server as the editor does.
        EXPECT_EQ(state.historyBaseRemoteSynced(), row.remoteSynced);
        EXPECT_TRUE(state.localSaved());
        EXPECT_FALSE(state.editorDirty());
        // finishCalls closes the session and the holds but does not know of this subscription.
        editing.close();
        finishCalls();
    }
}

// A refresh with true goes straight to the server's nodes, even though the draft is current and
// would have been opened by an ordinary load.
TEST_F(EditSession, AForcedRefreshFetchesWithoutReadingTheDraftOrTheVersion) {
    serve(5, serverSpectrum(5));
    // Version 5 on both sides, so the first load opens the draft and fetches nothing; the single
    // fetch counted later is the refresh's.
    drafts->readable[7] = {5, serverSpectrum(5)};
    start();
    value();
    EXPECT_EQ(calls("findEditSpectrumNodes"), 0);
    const int readsBefore = drafts->reads;
    const int versionsBefore = calls("getEditSpectrumVersion");
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = editSpectrumJson(serverSpectrum(6))});
    const EditSpectrumPtr refreshed =
        awaitTask(root->notifier(editMindmapInitProvider).refresh(true));
    EXPECT_EQ(refreshed->spectrum->spectrumVersion, 6);
    // The refresh hands its caller the same object that becomes the session's state.
    EXPECT_EQ(value(), refreshed);
    EXPECT_EQ(calls("getEditSpectrumVersion"), versionsBefore);
    EXPECT_EQ(calls("findEditSpectrumNodes"), 1);
    EXPECT_EQ(drafts->writtenVersions, QList<std::int64_t>{6});
    EXPECT_EQ(drafts->reads, readsBefore + 1) << "read once more only to see what it replaces";
    EXPECT_TRUE(drafts->setAside.isEmpty()) << "the draft was the server's own state";
    // One request for the first load and one for the refresh.
    EXPECT_EQ(root->notifier(editMindmapInitProvider).requestCount(), 2);
}

TEST_F(EditSession, OnlyTheLatestRefreshBecomesTheState) {
    serve(5, serverSpectrum(5));
    start();
    value();
    // The answers go out in the order they are set: the first fetch gets version 6 but is held
    // back, the second gets version 7 at once.
    server.replyAlways("spectrum", "findEditSpectrumNodes",
                       {.body = editSpectrumJson(serverSpectrum(6)), .held = true});
    server.reply("spectrum", "findEditSpectrumNodes",
                 {.body = editSpectrumJson(serverSpectrum(7))});
    auto &init = root->notifier(editMindmapInitProvider);
    auto older = init.refresh(true);
    // Waits until the server has the older request in hand. Otherwise the newer one might arrive
    // first and take the held answer.
    ASSERT_TRUE(waitUntil([&] { return server.heldReplies() == 1; }));
    auto newer = init.refresh(true);
    EXPECT_EQ(awaitTask(std::move(newer))->spectrum->spectrumVersion, 7);
    // Lets the older answer arrive after the newer one has become the state, which is the order
    // that could overwrite it.
    server.releaseHeld();
    EXPECT_EQ(awaitTask(std::move(older))->spectrum->spectrumVersion, 6)
        << "the stale value is still returned to its caller";
    EXPECT_EQ(value()->spectrum->spectrumVersion, 7);
}

// The draft is a copy of what was just fetched, so an error in writing it must not cost the author
// the loaded map.
TEST_F(EditSession, WritingTheDraftMayFail) {
    serve(5, serverSpectrum(5));
    drafts->failWrites = true;
    start();
    EXPECT_EQ(value()->spectrum->spectrumVersion, 5);
}

// The message may be empty, for faults whose wording the test leaves open. An empty string is
// contained in any text, so the test checks apart that there is some text.
struct LoadFailureCase {
    const char *name;
    QString method;  // the call that fails
    FakeServer::Reply reply;
    QString message;  // part of the error's text
};

TEST_F(EditSession, EveryFailedCallFailsTheLoadAndKeepsTheDraft) {
    const std::vector<LoadFailureCase> cases{
        {"touch refused",
         "touchEditSpectrumLock",
         {.status = 500, .body = serverException("锁不匹配", "InvalidOperationError")},
         "锁不匹配"},
        {"version fails", "getEditSpectrumVersion", faultReply(NetworkFault::http500), ""},
        {"nodes null",
         "findEditSpectrumNodes",
         {.body = "null"},
         "findEditSpectrumNodes returned null for spectrumId=7"},
        {"nodes reset", "findEditSpectrumNodes", faultReply(NetworkFault::reset), ""},
        {"nodes silence", "findEditSpectrumNodes", faultReply(NetworkFault::silence), ""},
        {"version closed socket", "getEditSpectrumVersion", faultReply(NetworkFault::closedSocket),
         ""},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        session.close();
        holds.clear();
        QCoreApplication::processEvents();
        drafts = std::make_shared<FakeDrafts>();
        // The draft is stale on purpose. With a current one the load would end after the version
        // call, and the cases in which the nodes fail would not reach their call.
        drafts->readable[7] = {4, editedSpectrum(4)};
        const auto kept = drafts->readable[7].editSpectrum;
        serve(5, serverSpectrum(5));
        // Set after serve, so that it takes the place of the good answer for this one method.
        server.replyAlways("spectrum", row.method, row.reply);
        start();
        EXPECT_TRUE(loaded().hasError());
        EXPECT_FALSE(errorText().isEmpty());
        EXPECT_TRUE(errorText().contains(row.message)) << errorText().toStdString();
        // The same object as before the load: a failed fetch must neither replace the draft nor
        // set it aside, for it may be the only copy of the edits.
        EXPECT_EQ(drafts->readable.at(7).editSpectrum, kept);
        EXPECT_TRUE(drafts->writtenVersions.isEmpty());
        EXPECT_TRUE(drafts->setAside.isEmpty());
    }
}

// The touch of the lock is the first call, so with nobody listening on the port the load ends
// before the draft is read.
TEST_F(EditSession, ARefusedPortFailsTheLoad) {
    start({.url = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())});
    EXPECT_TRUE(loaded().hasError());
    EXPECT_EQ(drafts->reads, 0) << "the lock comes first";
}

TEST_F(EditSession, RouteValuesMissingFailTheLoad) {
    start({.spectrumId = std::nullopt});
    EXPECT_EQ(errorText(), "routeSpectrumIdProvider is null - route parameter not set");
    session.close();
    holds.clear();
    // In errata mode the product id is what the load needs. The spectrum id has its default here
    // and does not help.
    start({.mode = app::MindmapEditorMode::errata, .productId = std::nullopt});
    EXPECT_EQ(errorText(),
              "routeSpectrumProductIdProvider is null - errata route parameter not set");
    // Covers both starts: the route values are checked before any call, so not even the lock is
    // touched.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EditSession, TheHeartbeatReportsEveryTouch) {
    serve(5, serverSpectrum(5));
    // The load's own touch, then one per tick.
    server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true"});
    // The answers are used in the order set: the load's touch gets true, then the four beats get
    // false, a refusal, a plain HTTP 500 and true.
    server.reply("spectrum", "touchEditSpectrumLock", {.body = "false"});
    server.reply("spectrum", "touchEditSpectrumLock",
                 {.status = 500, .body = serverException("held", "InvalidOperationError")});
    server.reply("spectrum", "touchEditSpectrumLock", faultReply(NetworkFault::http500));
    server.reply("spectrum", "touchEditSpectrumLock", {.body = "true"});
    start({.heartbeat = 250ms});
    value();
    EXPECT_TRUE(heartbeats.empty()) << "the load's touch leaves the state alone";
    // One millisecond short of the interval. The first turn of the loop adds the last one, and the
    // later turns a whole interval each.
    clock.advance(249ms);
    drainEvents();
    EXPECT_TRUE(heartbeats.empty()) << "no beat before the interval";
    EXPECT_EQ(calls("touchEditSpectrumLock"), 1);
    for (std::size_t beat = 1; beat <= 4; ++beat) {
        clock.advance(beat == 1 ? 1ms : 250ms);
        // Each beat reports twice, checking and then its result. Waiting for both keeps the next
        // advance from overtaking a touch that is still on its way.
        ASSERT_TRUE(waitUntil([&] { return heartbeats.size() == 2 * beat; })) << beat;
    }
    using S = MindmapLockHeartbeatState;
    // An answer of false still counts as healthy; the refusal by the server is the conflict, and a
    // 500 without such an exception stays an unknown error.
    const std::vector<S> expected{S::checking, S::healthy,      S::checking, S::conflict,
                                  S::checking, S::unknownError, S::checking, S::healthy};
    EXPECT_EQ(heartbeats, expected);
    // The load's touch and four beats.
    EXPECT_EQ(calls("touchEditSpectrumLock"), 5);
    for (const auto &touch : callsOf(server, "touchEditSpectrumLock"))
        EXPECT_EQ(argumentOf(touch, "editorSessionId"), kSessionId);
}

TEST_F(EditSession, TheHeartbeatSeesALostConnection) {
    serve(5, serverSpectrum(5));
    server.replyAlways("spectrum", "touchEditSpectrumLock", {.body = "true"});
    // The load gets true and the first beat meets a reset connection, which is reported apart from
    // a conflict or an unknown error.
    server.reply("spectrum", "touchEditSpectrumLock", faultReply(NetworkFault::reset));
    start({.heartbeat = 250ms});
    value();
    clock.advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return heartbeats.size() == 2; }));
    EXPECT_EQ(heartbeats[0], MindmapLockHeartbeatState::checking);
    EXPECT_EQ(heartbeats[1], MindmapLockHeartbeatState::networkError);
}

// After a failed load no timer may remain. The test checks the alarms directly, then moves the
// clock far past both the 60 ms beat and the longest delay for reopening.
TEST_F(EditSession, AFailedLoadStopsTheHeartbeatAndTheProbes) {
    serve(5, serverSpectrum(5));
    server.replyAlways("spectrum", "touchEditSpectrumLock",
                       {.status = 500, .body = serverException("held", "InvalidOperationError")});
    start({.heartbeat = 60ms});
    EXPECT_TRUE(loaded().hasError());
    const int opens = int(server.streamOpens().size());
    // A probe stream still followed would see its socket close and wait to reopen.
    server.closeSocket();
    drainEvents();
    EXPECT_EQ(clock.pendingAlarms(), 0) << "neither a beat nor a reopening is still due";
    clock.advance(10min);
    drainEvents();
    EXPECT_EQ(calls("touchEditSpectrumLock"), 1) << "only the load's own touch";
    EXPECT_TRUE(heartbeats.empty());
    EXPECT_EQ(int(server.streamOpens().size()), opens) << "no probe stream reopened";
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.startsWith("[mindmap-lock] probe stream closed")) << line.toStdString();
    end();
    // The lock is released at the end even though the load failed.
    ASSERT_TRUE(waitUntil([&] { return calls("releaseEditSpectrumLock") == 1; }));
}

// Wraps the event in the protocol's envelope, the form in which a value arrives on the stream.
QByteArray probe(std::int64_t spectrumId, const QString &probeId) {
    protocol::EditLockProbeEvent event;
    event.spectrumId = spectrumId;
    event.probeId = probeId;
    return app_test::jsonText(protocol::Protocol::instance().wrapInEnvelope(event));
}

TEST_F(EditSession, AnswersTheProbesAddressedToIt) {
    serve(5, serverSpectrum(5));
    start();
    value();
    // A probe can only be sent on an open stream, and the opening carries what sendValue needs to
    // address it.
    ASSERT_TRUE(waitUntil([&] { return !server.streamOpens().isEmpty(); }));
    const QJsonObject open = server.streamOpens().first();
    EXPECT_EQ(open.value("m").toString(), "subscribeEditLockProbe");
    // Three probes of which one deserves an answer: the first has a blank id, the second names
    // another spectrum, and the third is for this one, with spaces that must be trimmed before it
    // is acknowledged.
    server.sendValue(open, probe(7, "   "));
    server.sendValue(open, probe(8, "p-other"));
    server.sendValue(open, probe(7, "  p-1 "));
    ASSERT_TRUE(waitUntil([&] { return calls("ackEditSpectrumLockProbe") == 1; }));
    // An answer to the first two would have left before p-1's; p-2's leaves a round trip later.
    server.sendValue(open, probe(7, "p-2"));
    ASSERT_TRUE(waitUntil([&] { return calls("ackEditSpectrumLockProbe") >= 2; }));
    drainEvents();
    const auto acks = callsOf(server, "ackEditSpectrumLockProbe");
    // Exactly two: an answer to the blank or the foreign probe would show as a third.
    ASSERT_EQ(acks.size(), 2);
    EXPECT_EQ(argumentOf(acks[0], "probeId"), "p-1");
    EXPECT_EQ(argumentOf(acks[0], "spectrumId"), "7");
    EXPECT_EQ(argumentOf(acks[0], "editorSessionId"), kSessionId);
    EXPECT_EQ(argumentOf(acks[1], "probeId"), "p-2");
}

TEST_F(EditSession, AClosedProbeStreamReopensWithBackOff) {
    serve(5, serverSpectrum(5));
    start();
    value();
    // Reads the delays from the log: the second word from the end of each closing line is the
    // number.
    const auto pauses = [&] {
        QStringList logged;
        for (const QString &line : log.lines())
            if (line.startsWith("[mindmap-lock] probe stream closed"))
                logged.push_back(line.section(' ', -2, -2));
        return logged;
    };
    ASSERT_TRUE(waitUntil([&] { return server.streamOpens().size() == 1; }));
    // The delay doubles from 50 to 100, and the next doubling to 200 is cut to the limit of 120.
    const std::vector<std::chrono::milliseconds> expected{50ms, 100ms, 120ms};
    for (std::size_t closed = 1; closed <= expected.size(); ++closed) {
        SCOPED_TRACE(closed);
        server.closeSocket();
        // The logged line shows that the closing was noticed. Moving the clock earlier could pass
        // the moment before the alarm for it is set.
        ASSERT_TRUE(waitUntil([&] { return std::size_t(pauses().size()) == closed; }));
        // Stops one millisecond before the delay is over to show that the stream is not reopened
        // early; the next advance completes it.
        clock.advance(expected[closed - 1] - 1ms);
        drainEvents();
        EXPECT_EQ(std::size_t(server.streamOpens().size()), closed) << "not before the pause";
        clock.advance(1ms);
        ASSERT_TRUE(
            waitUntil([&] { return std::size_t(server.streamOpens().size()) == closed + 1; }));
    }
    EXPECT_EQ(pauses(), (QStringList{"50", "100", "120"}));
    // Probes are answered on the reopened stream.
    server.sendValue(server.streamOpens().last(), probe(7, "p-2"));
    ASSERT_TRUE(waitUntil([&] { return calls("ackEditSpectrumLockProbe") == 1; }));
}

// The line is the whole text expected in the log, and an empty one means that the release must
// leave no line.
struct ReleaseCase {
    const char *name;
    QString sessionId;
    FakeServer::Reply reply;
    QString line;  // empty: none
};

// A released lock is not logged; a refusal and a failure are, each with the session id cut to
// eight characters and dots. An id of three characters appears as it is.
TEST_F(EditSession, TheEndReleasesTheLockAndLogsAMaskedIdOnlyOnTrouble) {
    const std::vector<ReleaseCase> cases{
        {"released", kSessionId, {.body = "true"}, ""},
        {"refused",
         kSessionId,
         {.body = "false"},
         "[mindmap-lock] release returned false spectrumId=7 sessionId=6f9619ff..."},
        {"failed", kSessionId, faultReply(NetworkFault::http500),
         "[mindmap-lock] release failed spectrumId=7 sessionId=6f9619ff..."},
        {"short id",
         "abc",
         {.body = "false"},
         "[mindmap-lock] release returned false spectrumId=7 sessionId=abc"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        session.close();
        holds.clear();
        QCoreApplication::processEvents();
        // A capture for this case alone, so lines of earlier cases do not enter the comparison.
        app_test::LogCapture lines;
        serve(5, serverSpectrum(5));
        server.replyAlways("spectrum", "releaseEditSpectrumLock", row.reply);
        // The log of requests spans all cases, so the release of this one is recognised by the
        // rise of the count.
        const int before = calls("releaseEditSpectrumLock");
        start({.sessionId = row.sessionId});
        value();
        end();
        ASSERT_TRUE(waitUntil([&] { return calls("releaseEditSpectrumLock") > before; }));
        const auto release = callsOf(server, "releaseEditSpectrumLock").last();
        EXPECT_EQ(argumentOf(release, "editorSessionId"), row.sessionId);
        finishCalls();  // the release logs once its answer is in
        QStringList releaseLines;
        for (const QString &line : lines.lines())
            if (line.startsWith("[mindmap-lock] release"))
                releaseLines.push_back(line);
        EXPECT_EQ(releaseLines, row.line.isEmpty() ? QStringList{} : QStringList{row.line});
        for (const QString &line : lines.lines())
            EXPECT_FALSE(line.contains(kSessionId)) << "never the whole id";
    }
}

// Spaces around the route's id are trimmed. An id of spaces alone counts as none, and a random
// UUID takes its place.
TEST_F(EditSession, TheSessionIdComesFromTheRouteOrIsMadeUp) {
    serve(5, serverSpectrum(5));
    start({.sessionId = QStringLiteral("  route-id  ")});
    value();
    EXPECT_EQ(root->read(editMindmapSessionIdProvider), "route-id");
    session.close();
    holds.clear();
    start({.sessionId = QStringLiteral("   ")});
    value();
    const QString made = root->read(editMindmapSessionIdProvider);
    EXPECT_FALSE(QUuid::fromString(made).isNull());
    EXPECT_EQ(QUuid::fromString(made).version(), QUuid::Random);
    // The made-up id must also be the one the lock is taken with, or the later release would name
    // another session.
    EXPECT_EQ(argumentOf(callsOf(server, "touchEditSpectrumLock").last(), "editorSessionId"), made);
}

// ---- Errata sessions ----------------------------------------------------------------------------

QByteArray productJson(std::optional<std::int64_t> spectrumId, bool withSpectrum = true) {
    // Builds the server's answer for a published product, or one with a gap: withSpectrum false
    // leaves the spectrum out, and an empty spectrumId leaves it without an id.
    protocol::SpectrumProduct product;
    product.id = 5;
    if (withSpectrum) {
        auto spectrum = makeEditSpectrum({makeNode("A")}, idsOf({"A"}))->spectrum;
        spectrum->id = spectrumId;
        // No flow list at all, so that the errata test can see the loader put an empty one in its
        // place.
        spectrum->solutionFlows = std::nullopt;
        product.spectrum = spectrum;
    }
    return app_test::jsonText(product.toJson());
}

// An errata session works on the published product: the load is one call, and there is no lock,
// heartbeat, probe stream or local draft around it.
TEST_F(EditSession, AnErrataSessionLoadsThePublishedProductWithoutLock) {
    server.replyAlways("spectrumProduct", "findProductSpectrumNodes", {.body = productJson(11)});
    start({.mode = app::MindmapEditorMode::errata,
           .spectrumId = std::nullopt,
           .productId = 5,
           .heartbeat = std::chrono::milliseconds(50)});
    const EditSpectrumPtr loadedValue = value();
    // The spectrum id is taken from the product's spectrum, not from the route, which has none
    // here. The edit spectrum itself has no id, and its owner is the signed-in user.
    EXPECT_EQ(loadedValue->spectrumId, 11);
    EXPECT_FALSE(loadedValue->id.has_value());
    EXPECT_EQ(loadedValue->ownerId, kUserId);
    ASSERT_TRUE(loadedValue->spectrum->solutionFlows.has_value());
    EXPECT_TRUE(loadedValue->spectrum->solutionFlows->isEmpty());
    EXPECT_EQ(loadedValue->spectrum->nodes.size(), 1);
    EXPECT_EQ(clock.pendingAlarms(), 0) << "no heartbeat to set";
    // Three heartbeat intervals of 50 ms go by, so a beat that had been set after all would show
    // up among the calls.
    clock.advance(150ms);
    end();
    finishCalls();
    EXPECT_EQ(methods(), QStringList{"findProductSpectrumNodes"}) << "no lock call of any kind";
    EXPECT_TRUE(server.streamOpens().isEmpty());
    EXPECT_EQ(drafts->reads, 0);
    EXPECT_TRUE(drafts->writtenVersions.isEmpty());
    for (auto state : heartbeats)
        EXPECT_EQ(state, MindmapLockHeartbeatState::idle);
}

// No reply means that the load must fail before it asks the server.
struct ErrataFailureCase {
    const char *name;
    bool signedIn;
    std::optional<QByteArray> reply;
    QString message;
};

TEST_F(EditSession, ErrataLoadsFailClearly) {
    const std::vector<ErrataFailureCase> cases{
        {"signed out", false, std::nullopt, "当前未登录，无法创建勘误会话"},
        {"no product", true, QByteArray("null"), "未查到已发布题谱"},
        {"no spectrum", true, productJson(11, false), "未查到已发布题谱"},
        {"no spectrum id", true, productJson(std::nullopt),
         "已发布题谱缺少题谱 ID，无法创建勘误会话"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        session.close();
        holds.clear();
        QCoreApplication::processEvents();
        const auto before = server.requests().size();
        // The answer replaces the one of the case before. The signed-out case comes first and sets
        // none.
        if (row.reply)
            server.replyAlways("spectrumProduct", "findProductSpectrumNodes", {.body = *row.reply});
        start({.mode = app::MindmapEditorMode::errata, .productId = 5, .signedIn = row.signedIn});
        EXPECT_EQ(errorText(), row.message);
        if (!row.reply) {
            // The sign-in is checked before the product is fetched.
            EXPECT_EQ(server.requests().size(), before) << "no server call";
        }
    }
}

}  // namespace
}  // namespace edit_mindmap_test
