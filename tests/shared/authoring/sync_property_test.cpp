// The sync's rules as a property: random sequences of what an author does, against each mode of
// the fake spectrum server. A sequence adds new problems with flows, shows one problem's flow in
// another's statement, edits texts and steps, deletes nodes, adds plain nodes, syncs, loses a
// sync's request or reply, has the editor killed inside a sync or inside the draft's rewrite
// after it, and reopens. The test keeps what the author made, by node names, and checks:
// - every edit reached the server: after each sync that succeeds, the server's copy reads as
//   the author's map (blocks and flows named through any id their problem has had);
// - the sync settles: at the end, two further syncs, each of a plain node, send no content and
//   make no version;
// - a reopening sets the draft aside, and says so, exactly when the draft holds something the
//   server lacks; the editor then shows what the author made, less what was set aside;
// - where the server moves at least a content's own blocks, every block of its stored texts
//   names a flow it holds, but for problems that show each other's flows round a ring.
//
// Each sequence draws from a std::mt19937 seeded with its mode's seed and its number; a failure
// names the mode, the seed, the step and the sequence so far. SPECTRUM_SYNC_PROPERTY_SEED=<seed>
// runs only the sequence of that seed; SPECTRUM_PROPERTY_SCALE draws more sequences.
//
// The editor that is killed is this binary run again: with SPECTRUM_SYNC_PROPERTY_DIR set, the
// environment below opens spectrum 7 from the server at SPECTRUM_SYNC_PROPERTY_SERVER with its
// drafts in that folder and syncs once; with SPECTRUM_SYNC_PROPERTY_STOP_AT set, once the reply
// is applied no file may grow past that many bytes, so the draft's rewrite stops inside.

#include "protocol/values/json.h"
#include "server_editing_session.h"
#include "services/node_editing/solution_flow_scope.h"
#include "services/node_editing/stem_analysis.h"
#include "shared/authoring/editing/recycle_bin_operations.h"
#include "shared/authoring/session/edit_mindmap_init.h"
#include "shared/authoring/session/mindmap_local_cache_repository.h"
#include "shared/authoring/sync/mindmap_save_service.h"
#include "support/await_task.h"
#include "support/fake_server.h"
#include "support/fake_spectrum_server.h"
#include "support/property_scale.h"
#include "support/stop_inside_write.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

namespace sync_property_test {
namespace {

using namespace edit_mindmap_test;
using app_test::FakeSpectrumServer;
using FlowScopes = FakeSpectrumServer::FlowScopes;
using Moment = FakeSpectrumServer::Moment;
using namespace std::chrono_literals;

constexpr char dirVariable[] = "SPECTRUM_SYNC_PROPERTY_DIR";
constexpr char serverVariable[] = "SPECTRUM_SYNC_PROPERTY_SERVER";
constexpr char stopAtVariable[] = "SPECTRUM_SYNC_PROPERTY_STOP_AT";
constexpr char seedVariable[] = "SPECTRUM_SYNC_PROPERTY_SEED";

const QUuid kUserId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000000e8"));
const QString kSynced = QStringLiteral("同步成功");
const QString kNothingToSync = QStringLiteral("暂无需要同步的内容");

// ---- the editor that is killed --------------------------------------------------------------

class KilledEditorChild : public ::testing::Environment {
public:
    void SetUp() override {
        const QByteArray folder = qgetenv(dirVariable);
        if (folder.isEmpty())
            return;
        EditingSession session(QString::fromLocal8Bit(qgetenv(serverVariable)),
                               QString::fromLocal8Bit(folder),
                               QStringLiteral("2c3d4e5f-6071-4c8d-9eaf-b0c1d2e3f405"), kUserId);
        if (!session.loaded())
            ::_exit(3);
        if (const QByteArray stopAt = qgetenv(stopAtVariable); !stopAt.isEmpty())
            // The reply applied is the moment the draft's rewrite begins.
            session.holds.push_back(session.root->listen(
                editMindmapProvider, [limit = stopAt.toULongLong()](auto, const auto &next) {
                    if (next.hasValue() && next.value()->remoteSynced())
                        test_support::stopWritesPast(limit);
                }));
        try {
            test_support::awaitTask(session.saveService().sync({}, false), 60s);
        } catch (...) {
            ::_exit(4);
        }
        test_support::sayLine("synced\n");
        ::_exit(0);
    }
};

[[maybe_unused]] const auto *const killedEditorChild =
    ::testing::AddGlobalTestEnvironment(new KilledEditorChild);

// ---- rich texts and flows -------------------------------------------------------------------

// The text of a rich text, without its line feeds and embeds.
QString plainTextOf(const QString &deltaText) {
    protocol::Json ops = protocol::parseJson(deltaText.toStdString());
    if (ops.is_object() && ops.contains("ops"))
        ops = ops.at("ops");
    QString text;
    if (ops.is_array())
        for (const auto &op : ops)
            if (op.is_object() && op.contains("insert") && op.at("insert").is_string())
                text += QString::fromStdString(op.at("insert").get<std::string>());
    return text.remove(QLatin1Char('\n'));
}

// The rich text with its first run of text replaced, its blocks kept, as a typed edit leaves it.
QString withTextReplaced(const QString &deltaText, const QString &text) {
    protocol::Json ops = protocol::parseJson(deltaText.toStdString());
    for (auto &op : ops)
        if (op.contains("insert") && op.at("insert").is_string()) {
            op["insert"] = (text + QLatin1Char('\n')).toStdString();
            break;
        }
    return QString::fromStdString(protocol::dumpJson(ops));
}

// The rich text with a block showing the problem flow of `scopeRefId` pasted at its end.
QString withBlockAppended(const QString &deltaText, const QString &scopeRefId) {
    protocol::Json ops = protocol::parseJson(deltaText.toStdString());
    const protocol::Json block =
        protocol::parseJson(textShowingFlows(QString(), {scopeRefId}).toStdString());
    for (std::size_t at = 1; at < block.size(); ++at)
        ops.push_back(block[at]);
    return QString::fromStdString(protocol::dumpJson(ops));
}

void appendStep(protocol::SolutionFlow &flow, const QString &text) {
    auto step = std::make_shared<protocol::SolutionSegment>();
    step->type = protocol::SolutionSegmentType::logical;
    step->derivationDelta = textShowingFlows(text);
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = flow.segments.last()->id;
    edge->toSegmentId = step->id;
    flow.segments.append(step);
    flow.edges.append(edge);
}

// A problem's flow as the flow editor makes it: opened on the stem's analysis, then the steps.
std::shared_ptr<protocol::SolutionFlow> flowOf(const QString &scopeRefId,
                                               const QStringList &steps) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = scopeRefId;
    auto stem = std::make_shared<protocol::SolutionSegment>();
    stem->type = protocol::SolutionSegmentType::logical;
    stem->stepKey = node_editing::stemAnalysisStepKeyPrefix.toString() + scopeRefId;
    flow->segments = {stem};
    for (const QString &text : steps)
        appendStep(*flow, text);
    return flow;
}

QStringList stepsOf(const protocol::SolutionFlow &flow) {
    QStringList steps;
    for (const auto &segment : flow.segments)
        if (!node_editing::isStemAnalysisStepKey(segment->stepKey))
            steps.append(plainTextOf(segment->derivationDelta.value_or(QString())));
    return steps;
}

// ---- what the author made -------------------------------------------------------------------

struct AuthoredProblem {
    QString statement;
    // The problems whose flows the statement shows, by node name, in order.
    QStringList shows;
    // The steps of its flow after the stem's analysis.
    QStringList steps;
    friend bool operator==(const AuthoredProblem &, const AuthoredProblem &) = default;
};

struct AuthoredMap {
    // The root nodes by name, in order: problem nodes and plain ones.
    QStringList roots;
    // The nodes deleted into the recycle bin, in order.
    QStringList bin;
    // The problems of the problem nodes, in the tree or in the bin.
    std::map<QString, AuthoredProblem> problems;
    friend bool operator==(const AuthoredMap &, const AuthoredMap &) = default;
};

std::string describe(const AuthoredMap &map) {
    QStringList parts{QStringLiteral("roots ") + map.roots.join(u' '),
                      QStringLiteral("bin ") + map.bin.join(u' ')};
    for (const auto &[name, problem] : map.problems)
        parts.append(
            QStringLiteral("%1 {「%2」 shows [%3] steps [%4]}")
                .arg(name, problem.statement, problem.shows.join(u' '), problem.steps.join(u' ')));
    return parts.join(QStringLiteral("; ")).toStdString();
}

// Whether `from` reaches `to` through the flows the statements show.
bool showsOnTheWay(const AuthoredMap &map, const QString &from, const QString &to) {
    QStringList queue{from};
    QSet<QString> seen{from};
    while (!queue.isEmpty()) {
        const auto found = map.problems.find(queue.takeFirst());
        if (found == map.problems.end())
            continue;
        for (const QString &next : found->second.shows) {
            if (next == to)
                return true;
            if (!seen.contains(next)) {
                seen.insert(next);
                queue.append(next);
            }
        }
    }
    return false;
}

// One copy of the map to read: the editor's or the server's.
struct CopyToRead {
    QList<QUuid> roots;
    QList<QUuid> bin;
    // Every node, in the tree or not.
    QList<std::shared_ptr<const protocol::ServerNode>> nodes;
    QList<std::shared_ptr<const protocol::SolutionFlow>> flows;
    // The text of a problem: its own, or the one stored under its content id.
    std::function<std::shared_ptr<const protocol::ProblemContent>(const protocol::Problem &)> text;
};

// ---- the modes ------------------------------------------------------------------------------

struct Mode {
    const char *name;
    FlowScopes flowScopes;
    bool textsInOpenings;
    std::uint32_t seed;
};

void PrintTo(const Mode &mode, std::ostream *out) {
    *out << mode.name;
}

// The server moves at least a content's own blocks with the ids it gives.
bool movesBlocks(FlowScopes scopes) {
    return scopes == FlowScopes::followIdsAndBlocks || scopes == FlowScopes::followIdsAndOwnBlocks;
}

// ---- one sequence ---------------------------------------------------------------------------

class Sequence {
public:
    Sequence(const Mode &mode, std::uint32_t seed)
        : mode_(mode)
        , seed_(seed)
        , random_(seed)
        , held_(server_, *heldSpectrum(), mode.flowScopes) {
        for (const char *method :
             {"touchEditSpectrumLock", "releaseEditSpectrumLock", "ackEditSpectrumLockProbe"})
            server_.replyAlways("spectrum", method, {.body = "true"});
        if (!mode.textsInOpenings)
            held_.leaveTextsOutOfOpenings();
        held_.watchCalls(
            [this](const QString &method, Moment at) { return !onCall_ || onCall_(method, at); });
        author_.roots = {QStringLiteral("Q"), QStringLiteral("U")};
        author_.problems[QStringLiteral("Q")] = {
            QStringLiteral("旧题"), {QStringLiteral("Q")}, {QStringLiteral("q 的一步")}};
        author_.problems[QStringLiteral("U")] = {
            QStringLiteral("没打开的题"), {QStringLiteral("Q")}, {QStringLiteral("u 的一步")}};
        for (const char *name : {"Q", "U"}) {
            names_.insert(idOf(name), QString::fromLatin1(name));
            aliases_.insert(contentIdOf(name), QString::fromLatin1(name));
        }
    }

    // Draws and runs `steps` steps, then the end; stops at the first failure.
    void run(int steps) {
        ASSERT_TRUE(folder_.isValid());
        ASSERT_TRUE(open()) << "the first opening";
        for (int step = 1; step <= steps && !::testing::Test::HasFailure(); ++step)
            runStep(step, [&] { drawnStep(); });
        if (!::testing::Test::HasFailure())
            runStep(steps + 1, [&] { end(); });
    }

    int kills() const { return kills_; }

private:
    static QString contentIdOf(const char *name) {
        return idOf(QStringLiteral("content of ") + name).toString(QUuid::WithoutBraces);
    }

    // As the server holds it first: the problems Q and U, each with its flow of one step; Q's
    // statement shows its own flow, U's shows Q's.
    static EditSpectrumPtr heldSpectrum() {
        const auto stored = [](const char *name, const QString &statement) {
            const QUuid id(contentIdOf(name));
            auto node = makeNode(
                name, {}, {problemWith(id, textShowingFlows(statement, {contentIdOf("Q")}))});
            node->kind = protocol::ServerNodeKind::problem;
            auto &content = *node->problems[0]->content;
            content.id = id;
            content.answer = textShowingFlows(QStringLiteral("答"));
            content.authUserId = kUserId;
            return node;
        };
        auto spectrum = makeEditSpectrum(
            {stored("Q", QStringLiteral("旧题")), stored("U", QStringLiteral("没打开的题"))},
            idsOf({"Q", "U"}),
            QList<std::shared_ptr<protocol::SolutionFlow>>{
                flowOf(contentIdOf("Q"), {QStringLiteral("q 的一步")}),
                flowOf(contentIdOf("U"), {QStringLiteral("u 的一步")})});
        spectrum->ownerId = kUserId;
        return spectrum;
    }

    void runStep(int step, const std::function<void()> &body) {
        const qsizetype before = done_.size();
        body();
        if (!::testing::Test::HasFailure())
            return;
        // The steps drawn so far name what failed: the last one is this step's.
        ADD_FAILURE() << "mode " << mode_.name << ", seed " << seed_ << ", step " << step << " ("
                      << (done_.size() > before ? done_.last() : QStringLiteral("?")).toStdString()
                      << "), the sequence: " << done_.join(QStringLiteral(" → ")).toStdString();
    }

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

    QStringList problemsInTree() const {
        QStringList names;
        for (const auto &[name, problem] : author_.problems)
            if (author_.roots.contains(name))
                names.append(name);
        return names;
    }

    // One step drawn by weight from those that can be taken now.
    void drawnStep() {
        const QStringList problems = problemsInTree();
        struct Choice {
            int weight;
            std::function<void()> take;
        };
        // A kill runs a child process: one step in about forty.
        std::vector<Choice> choices{
            {problems.size() < 6 ? 6 : 0, [&] { addProblem(); }},
            {problems.size() >= 2 ? 4 : 0, [&] { showAnotherFlow(); }},
            {problems.isEmpty() ? 0 : 6, [&] { editStatement(); }},
            {problems.isEmpty() ? 0 : 4, [&] { editSteps(); }},
            {author_.roots.isEmpty() ? 0 : 2, [&] { deleteNode(); }},
            {2, [&] { addPlainNode(); }},
            {8, [&] { sync(); }},
            {stale_ ? 0 : 4, [&] { loseASync(); }},
            {stale_ ? 0 : 1, [&] { killInsideASync(); }},
            {2, [&] { reopen(true); }},
        };
        int total = 0;
        for (const auto &choice : choices)
            total += choice.weight;
        int drawn = below(total);
        for (const auto &choice : choices) {
            if (drawn < choice.weight) {
                choice.take();
                break;
            }
            drawn -= choice.weight;
        }
        if (!::testing::Test::HasFailure() && session_)
            expectTheEditorShowsTheAuthorsMap();
    }

    // ---- sessions ----

    bool open() {
        session_.reset();
        const QString sessionId = QUuid::createUuidV5(QUuid(), QString::number(++sessions_))
                                      .toString(QUuid::WithoutBraces);
        session_ =
            std::make_unique<EditingSession>(server_.url(), folder_.path(), sessionId, kUserId);
        return session_->loaded() != nullptr;
    }

    int draftsSetAside() const {
        return QDir(folder_.path() + QStringLiteral("/mindmap_local_cache"))
            .entryList({QStringLiteral("*replaced*")}, QDir::Files)
            .size();
    }

    // ---- the author's edits ----

    // The problem of a problem node in the editor; null (a failure) when the editor lost it.
    std::shared_ptr<const protocol::Problem> editorProblem(const QString &name) {
        const auto node = session_->state().nodeById(idOf(name));
        EXPECT_TRUE(node && !node->problems.isEmpty()) << "the editor lost " << name.toStdString();
        return node && !node->problems.isEmpty() ? node->problems[0] : nullptr;
    }

    void addProblem() {
        const QString name = QStringLiteral("P%1").arg(++problems_);
        const bool showsItsOwn = below(2) == 0;
        done_.append(QStringLiteral("new %1%2").arg(name, showsItsOwn ? " showing its flow" : ""));
        const QString tempId = QUuid::createUuidV5(QUuid(), QStringLiteral("temporary ") + name)
                                   .toString(QUuid::WithoutBraces);
        auto node = makeNode(name);
        node->kind = protocol::ServerNodeKind::problem;
        auto problem =
            problemWith(std::nullopt,
                        textShowingFlows(name + QStringLiteral("的题"),
                                         showsItsOwn ? QStringList{tempId} : QStringList{}),
                        tempId);
        problem->content->answer = textShowingFlows(QStringLiteral("答"));
        problem->content->authUserId = kUserId;
        problem->needUpdate = true;
        node->problems = {problem};
        const QString step = nextStepText();
        session_->notifier().addNode(node, int(author_.roots.size()) + 1);
        session_->notifier().upsertSolutionFlowsForNode({flowOf(tempId, {step})}, node->id);
        names_.insert(node->id, name);
        aliases_.insert(tempId, name);
        author_.roots.append(name);
        author_.problems[name] = {
            name + QStringLiteral("的题"), showsItsOwn ? QStringList{name} : QStringList{}, {step}};
    }

    // The statement of a problem as its editor commits it.
    void commitStatement(const QString &name, const std::function<QString(const QString &)> &edit) {
        const auto shown = session_->state().nodeById(idOf(name));
        if (!editorProblem(name))
            return;
        auto node = std::make_shared<protocol::ServerNode>(*shown);
        auto problem = problemWithText(*node->problems[0], *session_->client);
        ASSERT_NE(problem, nullptr) << "the text of " << name.toStdString();
        problem->content->content = edit(problem->content->content);
        problem->needUpdate = true;
        node->problems = {problem};
        session_->notifier().editContent(node);
    }

    void showAnotherFlow() {
        const QStringList problems = problemsInTree();
        const QString shower = problems[below(int(problems.size()))];
        QStringList shown = problems;
        shown.removeAll(shower);
        const QString flow = shown[below(int(shown.size()))];
        done_.append(QStringLiteral("%1 shows %2's flow").arg(shower, flow));
        const auto problem = editorProblem(flow);
        if (!problem)
            return;
        // The block as the flow's card copies it: named by the problem as the map holds it now.
        const auto scope = node_editing::resolveProblemFlowScopeRef(*problem);
        ASSERT_TRUE(scope.has_value());
        commitStatement(shower,
                        [&](const QString &text) { return withBlockAppended(text, *scope); });
        author_.problems[shower].shows.append(flow);
    }

    void editStatement() {
        const QStringList problems = problemsInTree();
        const QString name = problems[below(int(problems.size()))];
        const QString text = QStringLiteral("%1 改了第 %2 次").arg(name).arg(++edits_);
        done_.append(QStringLiteral("%1's statement").arg(name));
        commitStatement(name, [&](const QString &delta) { return withTextReplaced(delta, text); });
        author_.problems[name].statement = text;
    }

    // The problem's flow as the editor finds it: under the problem's scope, else under any id the
    // problem has had.
    std::shared_ptr<const protocol::SolutionFlow> flowInTheEditor(const QString &name) {
        const auto problem = editorProblem(name);
        if (!problem)
            return nullptr;
        const auto scope = node_editing::resolveProblemFlowScopeRef(*problem);
        std::shared_ptr<const protocol::SolutionFlow> found;
        for (const auto &flow : session_->state().history().solutionFlows) {
            if (flow->scopeKind != protocol::SolutionFlowScopeKind::problem)
                continue;
            const QString ref = node_editing::normalizedScopeRef(flow->scopeRefId);
            if (scope && ref == node_editing::normalizedScopeRef(*scope))
                return flow;
            if (aliases_.value(ref) == name)
                found = flow;
        }
        return found;
    }

    void editSteps() {
        const QStringList problems = problemsInTree();
        const QString name = problems[below(int(problems.size()))];
        const bool another = below(2) == 0;
        done_.append(
            QStringLiteral("%1's flow: %2").arg(name, another ? "a step more" : "its last step"));
        const auto flow = flowInTheEditor(name);
        ASSERT_NE(flow, nullptr) << "the editor lost the flow of " << name.toStdString();
        auto changed = std::make_shared<protocol::SolutionFlow>(*flow);
        const QString text = nextStepText();
        auto &steps = author_.problems[name].steps;
        if (another || changed->segments.size() < 2) {
            appendStep(*changed, text);
            steps.append(text);
        } else {
            auto last = std::make_shared<protocol::SolutionSegment>(*changed->segments.last());
            last->derivationDelta = textShowingFlows(text);
            changed->segments.last() = last;
            steps.last() = text;
        }
        session_->notifier().upsertSolutionFlowsForNode({changed}, idOf(name));
    }

    void deleteNode() {
        const QString name = author_.roots[below(int(author_.roots.size()))];
        done_.append(QStringLiteral("delete %1").arg(name));
        const auto node = session_->state().nodeById(idOf(name));
        ASSERT_NE(node, nullptr);
        RecycleBinOperations::of(*session_->root)
            .deleteNodeWithOptions(node, nullptr, {.addToRecycleBin = true, .wholeBranch = true});
        author_.roots.removeAll(name);
        author_.bin.append(name);
    }

    void addPlainNode() {
        const QString name = QStringLiteral("N%1").arg(++plainNodes_);
        done_.append(QStringLiteral("plain %1").arg(name));
        auto node = makeNode(name);
        node->kind = protocol::ServerNodeKind::section;
        session_->notifier().addNode(node, int(author_.roots.size()) + 1);
        names_.insert(node->id, name);
        author_.roots.append(name);
    }

    QString nextStepText() { return QStringLiteral("第 %1 步").arg(++stepTexts_); }

    // ---- syncs ----

    enum class Outcome { synced, nothingToSync, failed };

    Outcome runSync() {
        const qsizetype before = session_->toasts->size();
        try {
            test_support::awaitTask(session_->saveService().sync({}, false), 60s);
        } catch (const test_support::AwaitTimeout &) {
            return Outcome::failed;
        } catch (...) {
        }
        const QStringList toasts = session_->toasts->mid(before);
        if (toasts.contains(kSynced))
            return Outcome::synced;
        if (toasts.contains(kNothingToSync))
            return Outcome::nothingToSync;
        return Outcome::failed;
    }

    // The server's version as the session last had it.
    std::int64_t sessionsVersion() {
        const auto spectrum = session_->state().spectrum();
        return spectrum ? spectrum->spectrumVersion.value_or(0) : 0;
    }

    // What a sync left, however it ended: a server that took its snapshot holds what the author
    // made, and a sync that succeeded has left the server's copy whole. A server that moved past
    // the session makes it stale until a reopening.
    void afterASync(Outcome outcome, std::int64_t versionBefore) {
        stale_ = sessionsVersion() != held_.version();
        if (outcome != Outcome::failed && !stale_)
            expectTheSyncedServerHoldsTheAuthorsMap();
        else if (held_.version() != versionBefore)
            expectTheServerHoldsTheAuthorsMap();
    }

    void sync() {
        done_.append(QStringLiteral("sync"));
        const bool wasStale = stale_;
        const std::int64_t version = held_.version();
        const Outcome outcome = runSync();
        // A stale session is refused, where it has something to send: only a reopening helps.
        if (wasStale)
            EXPECT_NE(outcome, Outcome::synced);
        else
            EXPECT_NE(outcome, Outcome::failed) << session_->toasts->join(u'\n').toStdString();
        afterASync(outcome, version);
    }

    // So that a sync sends something.
    void ensureSomethingToSync() {
        if (session_->state().remoteSynced())
            addPlainNode();
    }

    // One call of a sync to the server: its version check, or its first call to "sync" (the
    // snapshot) or its second (the texts it sends again), as it arrives or once the server took
    // it. A sync calls "sync" a second time only when a text shows a flow the reply renamed.
    struct CallPoint {
        bool versionCheck = false;
        int syncCall = 1;
        Moment at = Moment::received;

        // The calls seen so far.
        int versionChecksSeen = 0;
        int syncCallsSeen = 0;

        // Whether the call now seen is this one, after `versionChecksBefore` version checks that
        // are not the sync's.
        bool reached(const QString &method, Moment moment, int versionChecksBefore) {
            if (method == QStringLiteral("getEditSpectrumVersion") && moment == Moment::received &&
                ++versionChecksSeen > versionChecksBefore)
                return versionCheck;
            if (method != QStringLiteral("sync") || versionCheck)
                return false;
            if (moment == Moment::received)
                ++syncCallsSeen;
            // The network layer sends a request again once when its connection drops: that one
            // is lost the same way.
            return moment == at &&
                   (at == Moment::received ? syncCallsSeen >= syncCall : syncCallsSeen == syncCall);
        }
        bool ofTheSnapshot() const { return versionCheck || syncCall == 1; }
        QString name() const {
            if (versionCheck)
                return QStringLiteral("the version check");
            return QStringLiteral("%1 %2").arg(
                at == Moment::received ? "before the server takes" : "after the server took",
                syncCall == 1 ? "the snapshot" : "the texts sent again");
        }
    };

    CallPoint drawnCallPoint() {
        const int drawn = below(5);
        if (drawn == 0)
            return {.versionCheck = true};
        return {.syncCall = drawn <= 2 ? 1 : 2,
                .at = drawn % 2 == 1 ? Moment::received : Moment::taken};
    }

    // A sync one of whose calls fails: dropped as it arrives, or answered with a server error
    // once the server took it.
    void loseASync() {
        CallPoint point = drawnCallPoint();
        ensureSomethingToSync();
        done_.append(QStringLiteral("sync, lost %1").arg(point.name()));
        bool lost = false;
        onCall_ = [&](const QString &method, Moment at) {
            if (!point.reached(method, at, 0))
                return true;
            lost = true;
            return false;
        };
        const std::int64_t version = held_.version();
        const Outcome outcome = runSync();
        onCall_ = nullptr;
        // A sync that lost a call says so, also where only a text it sends again was lost.
        EXPECT_EQ(outcome == Outcome::failed, lost) << session_->toasts->join(u'\n').toStdString();
        afterASync(outcome, version);
    }

    // The editor saves its draft and closes; another one opens it and syncs, and is killed on
    // the way; the author opens the spectrum again.
    void killInsideASync() {
        const bool inTheDraft = below(6) == 0;
        CallPoint point = drawnCallPoint();
        ensureSomethingToSync();
        done_.append(QStringLiteral("killed ") +
                     (inTheDraft ? QStringLiteral("inside the draft's rewrite after the sync")
                                 : point.name()));
        test_support::awaitTask(session_->saveService().saveAllNodes(true));
        session_.reset();
        ++kills_;

        ChildEditor editor;
        // The load asks the version before the sync does.
        onCall_ = [&](const QString &method, Moment at) {
            if (inTheDraft || !point.reached(method, at, 1))
                return true;
            editor.kill();
            return false;
        };
        QList<std::pair<QString, QString>> variables{
            {QString::fromLatin1(dirVariable), folder_.path()},
            {QString::fromLatin1(serverVariable), server_.url()}};
        if (inTheDraft)
            variables.append(
                {QString::fromLatin1(stopAtVariable), QString::number(1 + below(1200))});
        const bool ran = editor.start(variables) && editor.runToItsEnd();
        onCall_ = nullptr;
        ASSERT_TRUE(ran) << editor.said();
        // A sync sends no texts again where none shows a flow the reply renamed.
        ASSERT_TRUE(editor.crashed() ||
                    (!inTheDraft && !point.ofTheSnapshot() && editor.exitCode() == 0))
            << "not killed: exit code " << editor.exitCode() << ": " << editor.said();
        reopen(false);
    }

    // ---- reopenings ----

    void reopen(bool saveFirst) {
        if (saveFirst) {
            done_.append(QStringLiteral("reopen"));
            test_support::awaitTask(session_->saveService().saveAllNodes(true));
        }
        session_.reset();
        const auto draft =
            test_support::awaitTask(MindmapLocalCacheRepository(folder_.path()).read(7));
        ASSERT_TRUE(draft.has_value());
        // The draft holds what the author made; opened on an older version than the server's,
        // what it holds beyond the server's copy is set aside.
        const AuthoredMap held = serverMap();
        const bool beyondTheServer = draft->spectrumVersion != held_.version() && held != author_;
        const int setAside = draftsSetAside();
        ASSERT_TRUE(open()) << "the reopening";
        EXPECT_EQ(session_->root->read(mindmapReplacedDraftNoticeProvider).has_value(),
                  beyondTheServer)
            << "the author's map: " << describe(author_) << "\nthe server's: " << describe(held);
        EXPECT_EQ(draftsSetAside(), setAside + (beyondTheServer ? 1 : 0));
        if (beyondTheServer)
            author_ = held;
        stale_ = false;
    }

    // ---- the end ----

    void end() {
        if (stale_)
            reopen(true);
        if (::testing::Test::HasFailure())
            return;
        done_.append(QStringLiteral("last sync"));
        EXPECT_NE(runSync(), Outcome::failed) << session_->toasts->join(u'\n').toStdString();
        expectTheSyncedServerHoldsTheAuthorsMap();
        for (int further = 1; further <= 2 && !::testing::Test::HasFailure(); ++further) {
            const std::size_t snapshots = held_.snapshots().size();
            const auto versions = held_.contents().size();
            addPlainNode();
            done_.append(QStringLiteral("sync"));
            EXPECT_EQ(runSync(), Outcome::synced);
            for (std::size_t at = snapshots; at < held_.snapshots().size(); ++at)
                EXPECT_TRUE(held_.snapshots()[at]->newProblemContents.isEmpty())
                    << held_.snapshots()[at]->newProblemContents.size()
                    << " contents sent by further sync " << further;
            EXPECT_EQ(held_.contents().size(), versions)
                << "versions made by further sync " << further;
            expectTheSyncedServerHoldsTheAuthorsMap();
        }
    }

    // ---- reading the copies ----

    // The problem name an id stands for: any id a copy ever gave the problem's content.
    QString nameFor(const QString &ref) const {
        return aliases_.value(node_editing::normalizedScopeRef(ref),
                              QStringLiteral("?") + ref.left(8));
    }

    void learnIdsOf(const QString &name, const protocol::Problem &problem) {
        const auto learn = [&](const std::optional<QString> &id) {
            if (!id || id->trimmed().isEmpty())
                return;
            const QString ref = node_editing::normalizedScopeRef(*id);
            const QString known = aliases_.value(ref);
            EXPECT_TRUE(known.isEmpty() || known == name)
                << ref.toStdString() << " names both " << known.toStdString() << " and "
                << name.toStdString();
            aliases_.insert(ref, name);
        };
        const auto text = [](const std::optional<QUuid> &id) {
            return id ? std::optional(id->toString(QUuid::WithoutBraces)) : std::nullopt;
        };
        learn(text(problem.contentId));
        learn(text(problem.previousContentId));
        if (problem.content) {
            learn(text(problem.content->id));
            learn(problem.content->tempId);
        }
    }

    AuthoredMap read(const CopyToRead &copy) {
        // Every id of every node first (deleted ones too): a block may show any of them.
        for (const auto &node : copy.nodes)
            if (const QString name = names_.value(node->id); !name.isEmpty())
                for (const auto &problem : node->problems)
                    learnIdsOf(name, *problem);
        QHash<QUuid, std::shared_ptr<const protocol::ServerNode>> byId;
        for (const auto &node : copy.nodes)
            if (!byId.contains(node->id))
                byId.insert(node->id, node);
        AuthoredMap map;
        const auto nameOf = [&](const QUuid &id) {
            return names_.value(id, QStringLiteral("?") + id.toString());
        };
        for (const QUuid &id : copy.roots)
            map.roots.append(nameOf(id));
        for (const QUuid &id : copy.bin)
            map.bin.append(nameOf(id));
        for (const auto &[id, node] : byId.asKeyValueRange()) {
            if (node->kind == protocol::ServerNodeKind::section)
                continue;
            AuthoredProblem &read = map.problems[nameOf(id)];
            if (node->problems.isEmpty()) {
                read.statement = QStringLiteral("(no problem)");
                continue;
            }
            const auto text = copy.text(*node->problems[0]);
            if (!text) {
                read.statement = QStringLiteral("(no text)");
                continue;
            }
            read.statement = plainTextOf(text->content);
            for (const QString &ref : flowBlockRefsIn(text->content))
                read.shows.append(nameFor(ref));
        }
        for (auto &[name, problem] : map.problems) {
            int flows = 0;
            for (const auto &flow : copy.flows)
                if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem &&
                    nameFor(flow->scopeRefId) == name && ++flows == 1)
                    problem.steps = stepsOf(*flow);
            if (flows > 1)
                problem.steps = {QStringLiteral("(%1 flows)").arg(flows)};
        }
        return map;
    }

    AuthoredMap serverMap() {
        const auto opened = held_.opened();
        CopyToRead copy;
        copy.roots = opened->spectrum->rootNodeOrder;
        copy.bin = opened->removedNodes;
        for (const auto &node : opened->spectrum->nodes)
            copy.nodes.append(node);
        for (const auto &flow : opened->spectrum->solutionFlows.value_or(
                 QList<std::shared_ptr<protocol::SolutionFlow>>{}))
            copy.flows.append(flow);
        copy.text = [&](const protocol::Problem &problem) {
            return std::shared_ptr<const protocol::ProblemContent>(
                held_.contents().value(problem.contentId.value_or(QUuid())));
        };
        return read(copy);
    }

    AuthoredMap editorMap() {
        const EditMindmapState &state = session_->state();
        CopyToRead copy;
        copy.roots = state.history().rootOrder;
        copy.bin = state.history().removedNodeIds.to<QList<QUuid>>();
        copy.nodes = state.history().nodes.toList();
        for (const auto &flow : state.history().solutionFlows)
            copy.flows.append(flow);
        // A text the editor never loaded is the one it fetches when its node opens.
        copy.text = [&](const protocol::Problem &problem) {
            return problem.content
                       ? std::shared_ptr<const protocol::ProblemContent>(problem.content)
                       : held_.contents().value(problem.contentId.value_or(QUuid()));
        };
        return read(copy);
    }

    // ---- checks ----

    void expectTheEditorShowsTheAuthorsMap() {
        EXPECT_EQ(describe(editorMap()), describe(author_)) << "the editor's map";
    }

    void expectTheServerHoldsTheAuthorsMap() {
        EXPECT_EQ(describe(serverMap()), describe(author_)) << "the server's map";
    }

    // What a sync that ended leaves on a server that moves blocks.
    void expectTheSyncedServerHoldsTheAuthorsMap() {
        expectTheServerHoldsTheAuthorsMap();
        if (!movesBlocks(mode_.flowScopes))
            return;
        const auto opened = held_.opened();
        QSet<QString> flows;
        for (const auto &flow : opened->spectrum->solutionFlows.value_or(
                 QList<std::shared_ptr<protocol::SolutionFlow>>{}))
            if (flow->scopeKind == protocol::SolutionFlowScopeKind::problem)
                flows.insert(node_editing::normalizedScopeRef(flow->scopeRefId));
        for (const auto &node : opened->spectrum->nodes) {
            const QString name = names_.value(node->id);
            if (!author_.problems.contains(name) || node->problems.isEmpty())
                continue;
            const auto text =
                held_.contents().value(node->problems[0]->contentId.value_or(QUuid()));
            if (!text)
                continue;
            for (const QString &ref :
                 flowBlockRefsIn(text->content) + flowBlockRefsIn(text->answer)) {
                const QString shown = nameFor(ref);
                // Round a ring, one text may name a flow one version behind.
                if (shown != name && showsOnTheWay(author_, shown, name))
                    continue;
                EXPECT_TRUE(flows.contains(node_editing::normalizedScopeRef(ref)))
                    << name.toStdString() << "'s stored statement shows " << shown.toStdString()
                    << "'s flow under " << ref.toStdString() << ", which the server does not hold";
            }
        }
    }

    const Mode mode_;
    const std::uint32_t seed_;
    std::mt19937 random_;
    test_support::FakeServer server_;
    FakeSpectrumServer held_;
    QTemporaryDir folder_;
    std::unique_ptr<EditingSession> session_;
    std::function<bool(const QString &, Moment)> onCall_;
    AuthoredMap author_;
    QHash<QUuid, QString> names_;
    // Each id a copy gave a problem's content (temporary, stored, replaced), with its node's name.
    QHash<QString, QString> aliases_;
    QStringList done_;
    // The server took a sync whose reply was lost: the session's version is behind it.
    bool stale_ = false;
    int sessions_ = 0;
    int problems_ = 0;
    int plainNodes_ = 0;
    int edits_ = 0;
    int stepTexts_ = 0;
    int kills_ = 0;
};

class SyncProperty : public ::testing::TestWithParam<Mode> {};

TEST_P(SyncProperty, EditsReachTheServerTheSyncSettlesAndReopeningsSetAsideOnlyWhatItLacks) {
    const Mode &mode = GetParam();
    bool ok = false;
    const std::uint32_t onlySeed = qEnvironmentVariableIntValue(seedVariable, &ok);
    const int sequences = ok ? 1 : test_support::propertyRounds(24);
    int kills = 0;
    for (int number = 0; number < sequences && !HasFailure(); ++number) {
        const std::uint32_t seed = ok ? onlySeed : mode.seed + std::uint32_t(number);
        Sequence sequence(mode, seed);
        sequence.run(12);
        kills += sequence.kills();
    }
    RecordProperty("kills", kills);
    if (!ok)
        EXPECT_GT(kills, 0) << "no sequence killed the editor";
}

INSTANTIATE_TEST_SUITE_P(
    EveryServerMode, SyncProperty,
    ::testing::Values(
        Mode{"FlowsKeptAsSent", FlowScopes::asSent, true, 1000},
        Mode{"FlowsKeptAsSentTextsApart", FlowScopes::asSent, false, 2000},
        Mode{"FlowsMoved", FlowScopes::followIds, true, 3000},
        Mode{"FlowsMovedTextsApart", FlowScopes::followIds, false, 4000},
        Mode{"FlowsAndBlocksMoved", FlowScopes::followIdsAndBlocks, true, 5000},
        Mode{"FlowsAndBlocksMovedTextsApart", FlowScopes::followIdsAndBlocks, false, 6000},
        Mode{"OwnBlocksMoved", FlowScopes::followIdsAndOwnBlocks, true, 7000},
        Mode{"OwnBlocksMovedTextsApart", FlowScopes::followIdsAndOwnBlocks, false, 8000}),
    [](const ::testing::TestParamInfo<Mode> &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace sync_property_test
