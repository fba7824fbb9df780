// The workspace's node editor pane: its session pool, the binding of its sessions to the spectrum
// version, the rules that turn issues and global targets into jumps, and the pane itself over a
// loaded editing session in an offscreen window.

#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/panels/editor_session_pool.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "features/node_editor/panels/node_editor_panel_helpers.h"
#include "features/node_editor/panels/node_editor_panel_widgets.h"
#include "lib/rich_text/controller.h"
#include "lib/ui/plain_label.h"
#include "node_edit_page_fixture.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow_edit_page_hook.h"
#include "services/node_editing/synced_ids.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/node_validation.h"
#include "shared/authoring/node_validation_hook.h"
#include "shared/authoring/versions/draft_detector.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "support/property_scale.h"
#include "support/temp_dir_fixture.h"
#include "widgets/shared/app_controls.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFuture>
#include <QPromise>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using node_edit_page_test::idOf;
using node_edit_page_test::nodeNamed;
using node_edit_page_test::problemNamed;
using node_editor::DisposeTiming;
using node_editor::EditorSessionPool;
using node_editor::SessionPoolMode;
using node_editor::SpectrumBindingResetAction;
using protocol::ServerNodeKind;
using test_support::drainEvents;

// ---- Binding ---------------------------------------------------------------------------------

TEST(SpectrumBindingReset, TheFourRowsFirstMatchWins) {
    // Named so that the rows below can show an absent bound version or an absent map version as
    // plainly as a number.
    const std::optional<std::int64_t> none;
    // Each row gives the bound version, the map's version, whether drafts are pending, and the
    // action expected. The `equal` row has drafts set to show that equality is decided before
    // drafts count. Drafts hold back a change only when the pane is already bound: absent to 7
    // applies even with drafts pending, while 7 to 8 defers.
    const struct {
        const char *name;
        std::optional<std::int64_t> bound;
        std::optional<std::int64_t> version;
        bool drafts;
        SpectrumBindingResetAction action;
    } rows[] = {
        {"equal", 7, 7, true, SpectrumBindingResetAction::noop},
        {"both absent", none, none, false, SpectrumBindingResetAction::noop},
        {"unbound, drafts pending", none, 7, true, SpectrumBindingResetAction::apply},
        {"unbound", none, 7, false, SpectrumBindingResetAction::apply},
        {"another version, drafts pending", 7, 8, true, SpectrumBindingResetAction::defer},
        {"another version", 7, 8, false, SpectrumBindingResetAction::apply},
        {"the version went absent", 7, none, false, SpectrumBindingResetAction::apply},
    };
    // The row's name goes into the failure text, since the three values alone would not tell which
    // case broke.
    for (const auto &row : rows)
        EXPECT_EQ(
            node_editor::resolveSpectrumBindingResetAction(row.bound, row.version, row.drafts),
            row.action)
            << row.name;
}

// ---- Session pool ----------------------------------------------------------------------------

tools::WorkspaceSelectedNodeState selectedOf(const QString &name) {
    // Each call builds a new node object, but the id follows from the name. Two calls with `n2`
    // therefore give two records of one node, which the tests use to check that a session is found
    // by id and takes the newer record. The second member stays null because these tests need no
    // more than the node.
    return {nodeNamed(name, ServerNodeKind::problem), nullptr};
}

// Builds the editor's arguments around the very node object held by the selection, so a test can
// later compare `args->node` with that object by pointer.
node_editing::ContentInitArgsPtr argsOf(const tools::WorkspaceSelectedNodeState &selected) {
    return node_edit_page_test::argsFor(selected.node);
}

// Keeps the pool's own order instead of sorting, so comparing the result with a list checks the
// position of the sessions as well as their presence.
QList<QUuid> idsOf(const EditorSessionPool &pool) {
    QList<QUuid> ids;
    for (const auto &session : pool.sessions())
        ids.push_back(session.nodeId);
    return ids;
}

// Two orders are kept apart here: the place of a session in the list, fixed when its node is first
// selected, and its last access, raised by each touch. The policy ranks by the second and only
// reports candidates, so the list must be the same before and after it runs.
TEST(EditorSessionPool, EightNodesStayInFirstSelectionOrderAndThePolicyRemovesNone) {
    EditorSessionPool pool({});
    QList<QUuid> order;
    for (int i = 0; i < 8; ++i) {
        const auto selected = selectedOf(QStringLiteral("n%1").arg(i));
        // Records the order of first selection, which the pool must still show after `n2` is used
        // again.
        order.push_back(selected.node->id);
        pool.upsertEditorSession(argsOf(selected), 7, selected);
        pool.touchSessionByNodeId(selected.node->id);
    }
    // n2 again, twice: one session, its last access raised each time.
    const auto again = selectedOf(QStringLiteral("n2"));
    // Same id and same version as the session already there, so no second session may appear. Only
    // its arguments are exchanged for the ones built from the new node object.
    pool.upsertEditorSession(argsOf(again), 7, again);
    pool.touchSessionByNodeId(again.node->id);
    // Copied as a number before the next touch. Holding the session's pointer instead would read
    // the raised value on both sides of the comparison.
    const int first = pool.sessionFor(again.node->id)->lastAccess;
    pool.touchSessionByNodeId(again.node->id);
    EXPECT_EQ(pool.sessionFor(again.node->id)->lastAccess, first + 1);
    // The pool's counter is the source of the access numbers, so after a touch it equals the last
    // access of the session just touched.
    EXPECT_EQ(pool.accessCounter(), first + 1);
    EXPECT_EQ(pool.sessionFor(again.node->id)->args->node, again.node) << "the new args";
    EXPECT_EQ(idsOf(pool), order);

    // One dirty node and one protected node, both among the oldest by use. They would head the
    // list of candidates if the policy did not leave them out.
    const QSet<QUuid> dirty{order[0]};
    const QSet<QUuid> guarded{order[1]};
    // By last use the nodes stand as n0, n1, n3, n4, n5, n6, n7, n2, because n2 was touched again
    // at the end. Taking out n0 (dirty), n1 (protected) and n7 (current) leaves n3, n4, n5, n6,
    // n2. With eight sessions and a limit of 6 the pool is two over, yet all five eligible nodes
    // are reported, not just two.
    for (const SessionPoolMode mode : {SessionPoolMode::observe, SessionPoolMode::dryRun}) {
        // Oldest use first, without the current, dirty and protected nodes.
        EXPECT_EQ(pool.applySessionPoolPolicy(dirty, mode, guarded, order[7], 6),
                  (QList<QUuid>{order[3], order[4], order[5], order[6], order[2]}));
        // Neither mode removes a session, even though the call above has just named five
        // candidates.
        EXPECT_EQ(pool.sessions().size(), 8);
    }
    // A limit of 0 yields no candidates although eight sessions exceed it, so 0 must not be read
    // as "keep nothing".
    EXPECT_TRUE(
        pool.applySessionPoolPolicy({}, SessionPoolMode::observe, {}, order[7], 0).isEmpty())
        << "limit 0";
    // Eight sessions against a limit of 8: reaching the limit is not exceeding it.
    EXPECT_TRUE(
        pool.applySessionPoolPolicy({}, SessionPoolMode::observe, {}, order[7], 8).isEmpty())
        << "within the limit";
    EXPECT_EQ(idsOf(pool), order);

    // Touching an unknown node does nothing.
    const int counter = pool.accessCounter();
    // An id without a session must not use up an access number, or the numbers of real sessions
    // would show gaps for uses that never happened.
    pool.touchSessionByNodeId(idOf(QStringLiteral("nobody")));
    EXPECT_EQ(pool.accessCounter(), counter);
}

// A session belongs to one binding version. An upsert of the same node under another version makes
// a new session with a new view, puts it in the old one's slot, and reports the node's id to the
// eviction callback so that whatever is cached for it can go.
TEST(EditorSessionPool, AnotherVersionReplacesTheSessionInItsPlaceAndDropsItsArgs) {
    QList<QUuid> evicted;
    // The callback collects ids into a list, so a call made twice or for the wrong node would show
    // as well as a missing one.
    EditorSessionPool pool([&](const QUuid &id) { evicted.push_back(id); });
    const auto a = selectedOf(QStringLiteral("a"));
    const auto b = selectedOf(QStringLiteral("b"));
    pool.upsertEditorSession(argsOf(a), -1, a);
    pool.upsertEditorSession(argsOf(b), -1, b);
    // A QPointer turns null when its object is deleted, which lets the test tell a view that is
    // only replaced from one that is gone.
    const QPointer<QScrollArea> oldView = pool.sessionFor(a.node->id)->scrollController;

    pool.upsertEditorSession(argsOf(a), 7, a);
    // Only `a` is reported. Neither the two first upserts nor the neighbour `b` may cause an
    // eviction.
    EXPECT_EQ(evicted, QList<QUuid>{a.node->id});
    // `a` still comes first: appending the replacement at the end would give b, a.
    EXPECT_EQ(idsOf(pool), (QList<QUuid>{a.node->id, b.node->id}));
    const auto *replaced = pool.sessionFor(a.node->id);
    EXPECT_EQ(replaced->bindingVersion, 7);
    EXPECT_NE(replaced->scrollController, oldView);
    // The new view needs a key of its own. With the old key the two views, which both live until
    // the frame ends, could not be told apart by name.
    EXPECT_NE(replaced->scrollViewKey, oldView->objectName());
    EXPECT_TRUE(oldView) << "usable until the frame ends";
    // Runs the queued disposal. Before this the old view is still there, since widgets on screen
    // may use it until the frame is over.
    drainEvents();
    EXPECT_FALSE(oldView);
    // The page key holds both the node id and the version, so a page made for version 7 can never
    // be taken for one of the same node under version 8.
    EXPECT_EQ(node_editor::buildEditorSessionPageKey(replaced->bindingVersion, a.node->id),
              QStringLiteral("editor-session-") + a.node->id.toString(QUuid::WithoutBraces) +
                  QStringLiteral("-7"));
}

// Deferred disposal empties the session list at once but keeps the views in a queue until the
// event loop runs. Immediate disposal deletes the view within the call. The counters checked here
// show that several deferred disposals share one flush.
TEST(EditorSessionPool, DeferredDisposalsLastTheFrameAndFlushTogetherImmediateOnesGoAtOnce) {
    EditorSessionPool pool({});
    QList<QPointer<QScrollArea>> views;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
        const auto selected = selectedOf(name);
        pool.upsertEditorSession(argsOf(selected), 7, selected);
        views.push_back(pool.sessionFor(selected.node->id)->scrollController);
    }
    // Without an argument the disposal is deferred: the sessions are gone from the list and the
    // access counter starts again from 0, while the two views stay alive.
    pool.disposeEditorSessions();
    EXPECT_TRUE(pool.sessions().isEmpty());
    EXPECT_EQ(pool.accessCounter(), 0);
    // A second deferred disposal in the same frame joins the queued flush.
    const auto c = selectedOf(QStringLiteral("c"));
    pool.upsertEditorSession(argsOf(c), 7, c);
    views.push_back(pool.sessionFor(c.node->id)->scrollController);
    pool.disposeEditorSessions();
    // Two views from the first disposal, a and b, and one from the second, c, all waiting for the
    // same flush.
    EXPECT_EQ(pool.pendingControllerCount(), 3);
    EXPECT_TRUE(pool.flushScheduled());
    for (const auto &view : views)
        EXPECT_TRUE(view) << "usable until the frame ends";
    // One turn of the event loop must be enough for the whole queue. The flush count below then
    // stays at 1 although two disposals asked for it.
    drainEvents();
    for (const auto &view : views)
        EXPECT_FALSE(view);
    EXPECT_EQ(pool.flushCount(), 1) << "one batch";
    EXPECT_FALSE(pool.flushScheduled());

    // Starts again after the flush, so the immediate path is checked with an empty queue and a
    // pool that has been emptied before.
    pool.upsertEditorSession(argsOf(c), 8, c);
    QPointer<QScrollArea> now = pool.sessionFor(c.node->id)->scrollController;
    pool.disposeEditorSessions(DisposeTiming::immediate);
    // Checked without draining events first: the view must already be null when the call returns.
    EXPECT_FALSE(now);
    EXPECT_EQ(pool.pendingControllerCount(), 0);
}

// When the pool is destroyed it must delete both the views of its open sessions and those still
// queued by a deferred disposal, without waiting for the flush that was to delete them.
TEST(EditorSessionPool, GoingWithThePoolDeletesTheQueuedViewsToo) {
    QPointer<QScrollArea> queued;
    QPointer<QScrollArea> live;
    {
        EditorSessionPool pool({});
        const auto a = selectedOf(QStringLiteral("a"));
        const auto b = selectedOf(QStringLiteral("b"));
        pool.upsertEditorSession(argsOf(a), 7, a);
        queued = pool.sessionFor(a.node->id)->scrollController;
        // Leaves the view of `a` in the queue. No events run before the scope ends, so the pool
        // goes while its flush is still scheduled.
        pool.disposeEditorSessions();
        pool.upsertEditorSession(argsOf(b), 7, b);
        live = pool.sessionFor(b.node->id)->scrollController;
    }
    EXPECT_FALSE(queued);
    EXPECT_FALSE(live);
    // Lets anything the destroyed pool had queued come due. A callback that still reached into the
    // pool or its views would show itself here.
    drainEvents();
}

// ---- Jump rules ------------------------------------------------------------------------------

// A map with a section S, a problem node P whose second problem is unsaved (a temporary id)
// and a node Q with one saved problem.
struct JumpMap {
    // The nodes are kept as members so that the rows can name their ids. The state holds the same
    // objects.
    std::shared_ptr<protocol::ServerNode> section =
        nodeNamed(QStringLiteral("S"), ServerNodeKind::section);
    std::shared_ptr<protocol::ServerNode> problems;
    std::shared_ptr<protocol::ServerNode> single = nodeNamed(
        QStringLiteral("Q"), ServerNodeKind::problem, {problemNamed(QStringLiteral("q1"))});
    // Optional because the state can be built only once the nodes and the history exist, which
    // happens in the constructor body.
    std::optional<authoring::EditMindmapState> state;

    // Builds `P` first, since its second problem must lose its ids before the node takes it, then
    // puts the three nodes into one history with all of them as roots.
    JumpMap() {
        auto unsaved = problemNamed(QStringLiteral("p2"));
        // Both the problem's content id and the id inside its content are cleared. If either
        // stayed, the problem could be found by it and the lookup by temporary id would prove
        // nothing.
        unsaved->contentId.reset();
        unsaved->content->id.reset();
        unsaved->content->tempId = QStringLiteral("tmp-42");
        problems = nodeNamed(QStringLiteral("P"), ServerNodeKind::problem,
                             {problemNamed(QStringLiteral("p1")), unsaved});
        auto history = std::make_shared<authoring::History>();
        history->nodes = authoring::NodeSequence::fromNodes(
            QList<std::shared_ptr<protocol::ServerNode>>{section, problems, single});
        history->rootOrder = {section->id, problems->id, single->id};
        auto spectrum = std::make_shared<protocol::Spectrum>();
        // The same spectrum id that `targetOf` puts into its targets.
        spectrum->id = 7;
        state.emplace(
            authoring::EditMindmapState::Fields{.history = history, .spectrum = spectrum});
    }
};

// Starts from a target that names only spectrum 7 and lets the caller fill in the fields its case
// is about, so that everything a row does not mention is absent.
app::IssueJumpTarget targetOf(std::function<void(app::IssueJumpTarget &)> fill) {
    app::IssueJumpTarget target;
    target.spectrumId = 7;
    fill(target);
    return target;
}

// A destination is looked for by the most exact reference first: a content id or a problem scope
// gives a node and the index of the problem in it, a section scope gives a node, and the node id
// is what remains. No index means that the jump leads to the node without choosing a problem.
TEST(IssueJumpRules, DestinationsByContentIdScopeAndNodeId) {
    const JumpMap map;
    // An id no node or problem of the map has, used once as a content id and once as a node id.
    const QUuid unknown = idOf(QStringLiteral("unknown"));
    // An absent `node` means that no destination is expected at all. An absent `problemIndex`
    // beside a node means that the node is found but no problem in it.
    const struct {
        const char *name;
        app::IssueJumpTarget target;
        std::optional<QUuid> node;
        std::optional<int> problemIndex;
    } rows[] = {
        {"a known content id", targetOf([](auto &jumpTarget) {
             // `q1` is the only problem of `Q`, hence index 0.
             jumpTarget.problemContentId = idOf(QStringLiteral("q1"));
         }),
         map.single->id, 0},
        {"a temporary id with blanks", targetOf([](auto &jumpTarget) {
             jumpTarget.scopeKind = protocol::SolutionFlowScopeKind::problem;
             // The blanks around the reference must be trimmed before it is compared with
             // `tmp-42`. The match is the second problem of `P`, hence index 1.
             jumpTarget.scopeRefId = QStringLiteral("  tmp-42 ");
         }),
         map.problems->id, 1},
        {"an unknown content id with a node id", targetOf([&](auto &jumpTarget) {
             jumpTarget.problemContentId = unknown;
             // The content id matches nothing, so the node id decides. The index stays absent:
             // falling back to the first problem would point the author at the wrong one.
             jumpTarget.nodeId = map.problems->id;
         }),
         map.problems->id, std::nullopt},
        {"a section scope", targetOf([&](auto &jumpTarget) {
             jumpTarget.scopeKind = protocol::SolutionFlowScopeKind::section;
             jumpTarget.scopeRefId = map.section->id.toString(QUuid::WithoutBraces);
         }),
         map.section->id, std::nullopt},
        {"a blank scope ref falls back to the node id", targetOf([&](auto &jumpTarget) {
             jumpTarget.scopeKind = protocol::SolutionFlowScopeKind::problem;
             // Three blanks count as no reference, so the problem scope is passed over and the
             // node id is used.
             jumpTarget.scopeRefId = QStringLiteral("   ");
             jumpTarget.nodeId = map.single->id;
         }),
         map.single->id, std::nullopt},
        {"nothing found", targetOf([&](auto &jumpTarget) { jumpTarget.nodeId = unknown; }),
         std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        const auto found = node_editor::resolveIssueJumpDestination(*map.state, row.target);
        // An assertion instead of an expectation, because the lines below read through both
        // optionals and may do so only when both are set.
        ASSERT_EQ(found.has_value(), row.node.has_value()) << row.name;
        if (!found)
            continue;
        EXPECT_EQ(found->node->id, *row.node) << row.name;
        // Compares pointers, not ids: the destination has to be the state's own record of the
        // node, as a copy could fall behind the map.
        EXPECT_EQ(found->node, map.state->nodeById(*row.node)) << row.name << ": the live node";
        EXPECT_EQ(found->problemIndex, row.problemIndex) << row.name;
    }
}

// Three rules are checked on each target: which place in the solution flow it points to, whether
// it names anything that can be looked up, and whether an issue row on node `self` should act as a
// jump. A target can be a jump without being resolvable, as when it holds only a flow field.
TEST(IssueJumpRules, FlowFocusResolvabilityAndWhichRowsAreJumps) {
    // `self` is the node whose editor shows the issue, so a target that only names it leads
    // nowhere new.
    const QUuid self = idOf(QStringLiteral("self"));
    const QUuid other = idOf(QStringLiteral("other"));
    const QUuid segment = idOf(QStringLiteral("segment"));
    using Focus = node_editing::SolutionFlowFocusContext;
    // `focus` lists segment, step and field in that order. A flow scope without a field gets the
    // field `solutionFlow`, and a field with blanks around it is trimmed, as ` refs ` shows.
    const struct {
        const char *name;
        app::IssueJumpTarget target;
        std::optional<Focus> focus;
        bool resolvable;
        bool jump;
    } rows[] = {
        {"a section scope without field", targetOf([&](auto &jumpTarget) {
             jumpTarget.scopeKind = protocol::SolutionFlowScopeKind::section;
             jumpTarget.scopeRefId = self.toString(QUuid::WithoutBraces);
         }),
         Focus{std::nullopt, std::nullopt, QStringLiteral("solutionFlow")}, true, true},
        {"\"refs\" alone",
         targetOf([&](auto &jumpTarget) { jumpTarget.field = QStringLiteral(" refs "); }),
         Focus{std::nullopt, std::nullopt, QStringLiteral("refs")}, false, true},
        {"a segment and step on the node", targetOf([&](auto &jumpTarget) {
             // This target names the open node itself, yet it is a jump, because its segment, step
             // and field lead into the flow editor.
             jumpTarget.nodeId = self;
             jumpTarget.segmentId = segment;
             jumpTarget.stepKey = QStringLiteral("s1");
             jumpTarget.field = QStringLiteral("steps[0].derivation");
         }),
         Focus{segment, QStringLiteral("s1"), QStringLiteral("steps[0].derivation")}, true, true},
        {"the same node only", targetOf([&](auto &jumpTarget) { jumpTarget.nodeId = self; }),
         std::nullopt, true, false},
        {"a tag field on the same node", targetOf([&](auto &jumpTarget) {
             // `tags` is not a field of the solution flow, so there is no focus, and with the node
             // already open nothing is left to jump to.
             jumpTarget.nodeId = self;
             jumpTarget.field = QStringLiteral("tags");
         }),
         std::nullopt, true, false},
        {"another node", targetOf([&](auto &jumpTarget) { jumpTarget.nodeId = other; }),
         std::nullopt, true, true},
        {"a problem content",
         targetOf([&](auto &jumpTarget) { jumpTarget.problemContentId = other; }), std::nullopt,
         true, true},
        {"a blank scope ref", targetOf([&](auto &jumpTarget) {
             jumpTarget.scopeKind = protocol::SolutionFlowScopeKind::problem;
             // The blank reference cannot be looked up, but the scope kind alone still asks for
             // the flow, so the row is a jump and not resolvable.
             jumpTarget.scopeRefId = QStringLiteral("  ");
         }),
         Focus{std::nullopt, std::nullopt, QStringLiteral("solutionFlow")}, false, true},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(node_editor::resolveIssueJumpFlowFocus(row.target), row.focus) << row.name;
        EXPECT_EQ(node_editor::canResolveIssueJumpTarget(row.target), row.resolvable) << row.name;
        // The only one of the three that takes the open node. The other two depend on the target
        // alone.
        EXPECT_EQ(node_editor::canJumpToIssue(row.target, self), row.jump) << row.name;
    }
}

// The key tells two targets apart, so each value has a fixed slot and an absent one leaves a dash.
// Leaving the slot out would let, say, a node id and a content id of the same value give the same
// key.
TEST(IssueJumpRules, KeysJoinTheEightValuesWithDashesForAbsentOnes) {
    // Written out digit by digit so that the expected keys below can be literal text.
    const QUuid node = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000001"));
    const QUuid segment = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000002"));
    EXPECT_EQ(node_editor::buildIssueJumpKey(targetOf([](auto &) {})),
              QStringLiteral("7:-:-:-:-:-:-:-"));
    EXPECT_EQ(node_editor::buildIssueJumpKey(targetOf([&](auto &jumpTarget) {
                  jumpTarget.nodeId = node;
                  jumpTarget.field = QStringLiteral("refs");
                  jumpTarget.scopeKind = protocol::SolutionFlowScopeKind::section;
                  // The blanks stay in the key, as `: r :` shows, although the lookup of a
                  // destination trims them. The key records the target as it was given.
                  jumpTarget.scopeRefId = QStringLiteral(" r ");
                  jumpTarget.segmentId = segment;
                  jumpTarget.stepKey = QStringLiteral("k");
              })),
              QStringLiteral("7:00000000-0000-4000-8000-000000000001:-:refs:section: r "
                             ":00000000-0000-4000-8000-000000000002:k"));

    // An issue's location becomes the target of the state's spectrum.
    app::ValidationIssue issue;
    issue.location.nodeId = node;
    issue.location.field = QStringLiteral("refs");
    issue.location.segmentId = segment;
    // The spectrum id comes from the first argument, as an issue's location does not supply it
    // here. The other values are carried over unchanged, and one the location lacks stays absent.
    const app::IssueJumpTarget target = node_editor::buildIssueJumpTarget(9, issue);
    EXPECT_EQ(target.spectrumId, 9);
    EXPECT_EQ(target.nodeId, node);
    EXPECT_EQ(target.field, QStringLiteral("refs"));
    EXPECT_EQ(target.segmentId, segment);
    EXPECT_FALSE(target.problemContentId);
}

// ---- Nodes on the map ------------------------------------------------------------------------

// An editing state over these nodes, bin and root order.
std::optional<authoring::EditMindmapState>
mapStateOf(const QList<std::shared_ptr<protocol::ServerNode>> &nodes, const QList<QUuid> &bin,
           const QList<QUuid> &rootOrder, bool authoritative) {
    // The nodes, the bin and the root order are kept separately in the history: a binned node is
    // still among the nodes, and only its id in `removedNodeIds` marks it. With `authoritative`
    // false the roots are worked out from the nodes that have no parent.
    auto history = std::make_shared<authoring::History>();
    history->nodes = authoring::NodeSequence::fromNodes(nodes);
    history->removedNodeIds = authoring::IdList::fromRange(bin);
    history->rootOrder = rootOrder;
    history->rootOrderAuthoritative = authoritative;
    std::optional<authoring::EditMindmapState> state;
    state.emplace(authoring::EditMindmapState::Fields{
        .history = history, .spectrum = std::make_shared<protocol::Spectrum>()});
    return state;
}

// Children are given by name and need not exist yet, because an id follows from its name. This is
// what lets `H` and `I` name each other, and what would let a node list a child the map does not
// have.
std::shared_ptr<protocol::ServerNode> mapNode(const char *name,
                                              std::initializer_list<const char *> children = {}) {
    auto node = nodeNamed(QString::fromLatin1(name), ServerNodeKind::section);
    for (const char *child : children)
        node->childrenIds.append(idOf(QString::fromLatin1(child)));
    return node;
}

// A node is shown when at least one path from a root reaches it with no binned node on the path,
// itself included. One clear path is enough, and the bin cuts off a whole branch only where no
// other parent leads into it.
TEST(PanelNodesOnTheMap, ANodeIsShownWhenAWayFromARootAvoidsTheBin) {
    // R → {A, B}, A → {C, G}, B → {D, G}, D → {F}; B is in the bin. E has no parent and no place
    // in the root order; H and I are each other's child; the root R2 is in the bin, with J.
    const QList<std::shared_ptr<protocol::ServerNode>> nodes{mapNode("R", {"A", "B"}),
                                                             mapNode("A", {"C", "G"}),
                                                             mapNode("B", {"D", "G"}),
                                                             mapNode("C"),
                                                             mapNode("D", {"F"}),
                                                             mapNode("F"),
                                                             mapNode("G"),
                                                             mapNode("E"),
                                                             mapNode("H", {"I"}),
                                                             mapNode("I", {"H"}),
                                                             mapNode("R2", {"J"}),
                                                             mapNode("J")};
    // `B` is an inner node and `R2` a root, so the bin is tried at both places.
    const QList<QUuid> bin{idOf(QStringLiteral("B")), idOf(QStringLiteral("R2"))};
    // Every node of the map, and `X`, which is not in it and must be left out of each answer.
    const QStringList asked{"R", "A", "C", "B", "D", "F", "G", "E", "H", "I", "R2", "J", "X"};
    QList<QUuid> askedIds;
    for (const QString &name : asked)
        askedIds.append(idOf(name));
    // Gives the shown names in the order asked, whatever the order inside the returned set, and as
    // a std::string so that a failed comparison prints readably.
    const auto shownNames = [&](const authoring::EditMindmapState &state) {
        const QSet<QUuid> shown = node_editor::resolvePanelNodesOnTheMap(state, askedIds);
        QStringList names;
        for (const QString &name : asked)
            if (shown.contains(idOf(name)))
                names.append(name);
        return names.join(' ').toStdString();
    };

    const QList<QUuid> roots{idOf(QStringLiteral("R")), idOf(QStringLiteral("R2"))};
    EXPECT_EQ(shownNames(*mapStateOf(nodes, bin, roots, true)), "R A C G");
    // Without a root order every parentless node is a root: E too.
    EXPECT_EQ(shownNames(*mapStateOf(nodes, bin, {}, false)), "R A C G E");
    // Out of the bin, B's branch and R2's come back.
    EXPECT_EQ(shownNames(*mapStateOf(nodes, {}, roots, true)), "R A C B D F G R2 J");
}

// The walk up from each node answers as a walk down from the roots over the whole map would, on
// random maps with cycles, nodes under several parents, children listed twice and a random bin.
TEST(PanelNodesOnTheMap, TracingUpAnswersAsWalkingDownFromTheRoots) {
    // A fixed seed, so that a round that fails draws the same map when the test is run again.
    std::mt19937 random(20261217);
    const int rounds = test_support::propertyRounds(300);
    for (int round = 0; round < rounds; ++round) {
        // Adds the round's number to each failure, as the maps themselves are not printed.
        SCOPED_TRACE(round);
        const int count = std::uniform_int_distribution(1, 24)(random);
        // May pick the node being built, one picked before or one that comes later. This is where
        // self references, cycles and double children come from.
        const auto any = [&] { return std::uniform_int_distribution(0, count - 1)(random); };
        // Draws 0 to 99, so `chance(15)` is true for the fifteen values 0 to 14.
        const auto chance = [&](int percent) {
            return std::uniform_int_distribution(0, 99)(random) < percent;
        };
        // All ids exist before the first node is built, so a node can take a later one as its
        // child.
        QList<QUuid> ids;
        for (int i = 0; i < count; ++i)
            ids.append(idOf(QStringLiteral("m%1").arg(i)));
        QList<std::shared_ptr<protocol::ServerNode>> nodes;
        QList<QUuid> bin, rootOrder;
        for (int i = 0; i < count; ++i) {
            auto node = nodeNamed(QStringLiteral("m%1").arg(i), ServerNodeKind::section);
            // Between no child and three for each node, drawn independently, so one child may
            // appear twice.
            for (int child = std::uniform_int_distribution(0, 3)(random); child > 0; --child)
                node->childrenIds.append(ids[any()]);
            nodes.append(node);
            if (chance(15))
                bin.append(node->id);
            // Adds a random id and not the node's own, so the order can hold a node twice, a
            // binned node or one that has parents.
            if (chance(20))
                rootOrder.append(ids[any()]);
        }
        // Now and then the root order names an id that no node has, which must not bring anything
        // into the answer.
        if (chance(10))
            rootOrder.append(idOf(QStringLiteral("no node")));
        // Half of the rounds take the drawn order as the roots, and the others leave the state to
        // find them.
        const auto state = mapStateOf(nodes, bin, rootOrder, chance(50));

        // The expected set comes from a plain walk down through the map's own index, so both sides
        // agree on what a root and a child are and differ only in the direction of the search.
        const mindmap::MindmapIndex &index = state->index();
        const QSet<QUuid> binned(bin.cbegin(), bin.cend());
        QSet<QUuid> expected;
        std::vector<QUuid> pending;
        for (const auto &root : index.getRootRelations())
            pending.push_back(root.nodeId);
        while (!pending.empty()) {
            const QUuid id = pending.back();
            pending.pop_back();
            // `expected` also serves as the list of nodes already visited, which ends the walk on
            // a cycle. A binned node is neither added nor expanded, so its children need another
            // way in.
            if (expected.contains(id) || binned.contains(id))
                continue;
            expected.insert(id);
            // The node is looked up by id and dereferenced, which relies on the index listing only
            // roots and children that exist in its node map.
            for (const auto &child : index.getChildren(*index.nodeMap().value(id)))
                pending.push_back(child->id);
        }
        // Asks for every node and for one id the map lacks, so the answer must equal the whole
        // expected set and not include the stranger.
        EXPECT_EQ(node_editor::resolvePanelNodesOnTheMap(
                      *state, ids + QList<QUuid>{idOf(QStringLiteral("none"))}),
                  expected);
    }
}

// ---- The pane over a loaded session ----------------------------------------------------------

using Body = node_editor::detail::_NodeEditorPanelBody;

// Jumps store the workspace layout: the preferences go to a temporary folder.
using test_support::ScopedPreferences;

// Loads a spectrum with two nodes, `a` with two problems and `b` without, and puts the real pane
// over it in a window. Validation and the flow editor are replaced by ones the test controls. The
// usual order in a test is to set the fields below, call `showPanel`, then `select` a node.
class NodeEditorPanelTest : public node_edit_page_test::NodeEditPageFixture {
protected:
    // The overrides and the setup of the spectrum are put in place before the base class's SetUp
    // is called, so that they are there for the session it prepares.
    void SetUp() override {
        a = nodeNamed(QStringLiteral("甲节点"), ServerNodeKind::problem,
                      {problemNamed(QStringLiteral("a1")), problemNamed(QStringLiteral("a2"))});
        b = nodeNamed(QStringLiteral("乙节点"), ServerNodeKind::section);
        // Runs when the session loads and reads the members at that moment, so a test can change
        // `version` or ask for a failure after the fixture is set up.
        spectrumSetup = [this](protocol::EditSpectrum &edit) {
            // The exchange clears the flag as it reads it: exactly one load fails and the next
            // one, such as a retry, succeeds.
            if (std::exchange(failNextLoad, false))
                throw std::runtime_error("加载失败");
            edit.spectrum->nodes = {a, b};
            edit.spectrum->rootNodeOrder = {a->id, b->id};
            edit.spectrum->spectrumVersion = version;
        };
        // By default a node's status is made of the entries of `findings` that name it, so a test
        // states the exact issues it needs. The flag is read on each call, which lets a test
        // switch to the real checks after SetUp.
        extraOverrides.push_back(authoring::validateNodeWithContextProvider.overrideWithValue(
            [this](const protocol::ServerNode &node, const auto &refs, const auto &flows,
                   const auto &markers) {
                if (realFindings)
                    return authoring::validateNodeWithContext(node, refs, flows, markers);
                QList<app::ValidationIssue> issues;
                QStringList messages;
                for (const auto &issue : findings)
                    if (issue.location.nodeId == node.id) {
                        issues.push_back(issue);
                        messages.push_back(issue.message);
                    }
                return authoring::NodeValidationStatus(issues, messages);
            }));
        // A flow editor that stays open until the test closes it: a request with a flow focus is
        // the editor's until then.
        extraOverrides.push_back(node_editing::showSolutionFlowEditPageProvider.overrideWithValue(
            node_editing::ShowSolutionFlowEditPage(
                [this](QPointer<QWidget>, node_editing::SolutionFlowEditPageArgs)
                    -> QCoro::Task<node_editing::SolutionFlowPtr> {
                    // Counted before the wait, so the number tells how many flow editors were
                    // opened and not how many were closed.
                    ++flowEditorsOpened;
                    // Every flow editor waits on the same promise, so finishing it once closes all
                    // of them.
                    QFuture<void> closing = flowEditorGate->future();
                    co_await closing;
                    // An empty result, as when the editor is closed without a flow to hand back.
                    co_return node_editing::SolutionFlowPtr();
                })));
        flowEditorGate->start();
        NodeEditPageFixture::SetUp();
    }

    // Flow editors still waiting are let go and their coroutines run to the end before the base
    // class takes its objects down. A test may have finished the promise itself, and it must not
    // be finished twice.
    void TearDown() override {
        if (!flowEditorGate->future().isFinished())
            flowEditorGate->finish();
        drainEvents();
        NodeEditPageFixture::TearDown();
    }

    // Builds the window from the outside in: state container and theme first, then the toast area,
    // then the pane, so that the pane finds all of them above it when it is shown. An assertion
    // that fails in here leaves only this helper, not the calling test.
    void showPanel(ui::Brightness brightness = ui::Brightness::light, QSize size = {560, 700}) {
        // Replacing the window deletes the one before it with its children, so `area` and `panel`
        // are valid only until the next call.
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        area = new ui::ToastArea();
        layout->addWidget(area);
        panel = new node_editor::NodeEditorPanel();
        area->setChild(panel);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        drainEvents();
    }

    // Searched for on each call instead of kept, so a new window from `showPanel` needs no further
    // care. Requires `panel` to be set.
    Body *body() const { return panel->findChild<Body *>(); }

    // Selects the map's current record of the node, not the fixture's `a` or `b`, which may have
    // been replaced by `resetMap`. Returns once the page is up, so a test can use it at once.
    void select(const QUuid &id) {
        root->notifier(tools::workspaceSelectedNodeProvider).set(mindmap().nodeById(id));
        settle(id);
    }
    // Waits for the page of the node to show its content.
    void settle(const QUuid &id) {
        // The page object may exist before its content has loaded, so the save button is awaited
        // too. A page kept for a node that is not shown fails the last condition.
        ASSERT_TRUE(test_support::waitUntil([&] {
            auto *page = body()->page(id);
            return page && page->saveButton() && page->isVisibleTo(window.get());
        }));
        drainEvents();
    }

    // The problem the node's editor shows.
    std::optional<int> selectedProblemOf(const QUuid &id) {
        // Reads the content under the arguments of the pool's session, so it sees the same editor
        // state as the page. The node must have a session, as the pointer is used without a check.
        const auto &content =
            root->read(node_content::editContentProvider(body()->pool().sessionFor(id)->args));
        // No index while the content is still loading or has failed, which is not the same as an
        // editor with its first problem selected.
        if (!content.hasData())
            return std::nullopt;
        return content.value()->problemIndex;
    }

    // A key's worth typed into the page's title: once the draft check has run, a draft pending.
    void typeADraftInto(node_editor::NodeEditPage *page) {
        // Inserted at position 0 with nothing replaced, so the title 乙节点 becomes 改乙节点.
        page->titleController()->replaceText(0, 0, QStringLiteral("改"), std::nullopt);
        // The draft check runs later than the keystroke. Returning earlier would let a test change
        // the version before the draft counts as pending, and the pane would rebind instead of
        // waiting. The wait accepts a draft of any node.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return !root->read(authoring::pendingDraftNodeIdsProvider).isEmpty(); }));
    }

    // The map as it stands, under another spectrum version.
    void moveMapToVersion(std::int64_t spectrumVersion) {
        // The spectrum is copied before its version changes, so whoever holds the old one still
        // reads the old version. The history is handed over as it is, so the nodes remain the same
        // objects.
        auto spectrum = std::make_shared<protocol::Spectrum>(*mindmap().spectrumSource());
        spectrum->spectrumVersion = spectrumVersion;
        mindmapNotifier().resetHistory({mindmap().historyPtr()}, spectrum, true, {});
    }

    // Puts the map's records of `nodes` and these flows in place of the history, as a sync's
    // reply does, under the spectrum version given.
    void resetMap(const QList<std::shared_ptr<protocol::ServerNode>> &nodes,
                  const QList<authoring::FlowPtr> &flows, std::int64_t spectrumVersion) {
        // A copy of the present history, so whatever is not set below, such as the root order,
        // carries over.
        auto entry = std::make_shared<authoring::History>(mindmap().history());
        QList<authoring::ConstNodePtr> records;
        // Keeps each record whose id is not being replaced. The new ones follow at the end, so a
        // node that is replaced moves in the sequence. With an empty `nodes` the records all stay.
        for (const auto &node : mindmap().history().nodes.toList())
            if (std::none_of(nodes.begin(), nodes.end(),
                             [&](const auto &replaced) { return replaced->id == node->id; }))
                records.push_back(node);
        for (const auto &node : nodes)
            records.push_back(node);
        entry->nodes = authoring::NodeSequence::fromNodes(records);
        // The whole list of flows is exchanged: passing none removes those the map had.
        entry->solutionFlows = authoring::FlowList::fromRange(flows);
        auto spectrum = std::make_shared<protocol::Spectrum>(*mindmap().spectrumSource());
        spectrum->spectrumVersion = spectrumVersion;
        mindmapNotifier().resetHistory({entry}, spectrum, true, {});
        // Lets the pane see the new map before the helper returns. `moveMapToVersion` does not do
        // this, which leaves room for a step in the same turn.
        drainEvents();
    }
    // The alert's rows, joined by "|".
    std::string alertRows(const QUuid &id) const {
        // Gives an empty string when the node has no alert, so the absence of an alert and an
        // alert without rows read the same.
        QStringList rows;
        if (auto *alert = body()->issueAlert(id))
            for (const auto *row : alert->rows())
                rows.push_back(row->messageLabel()->text());
        return rows.join(u'|').toStdString();
    }

    // The spectrum version given to the session at its next load. Changing it does not touch a map
    // already loaded.
    std::int64_t version = 7;
    // The session's next load fails.
    bool failNextLoad = false;
    // The real checks instead of the findings below.
    bool realFindings = false;
    // The issues the replaced validation reports, each matched to a node by its location's node
    // id.
    QList<app::ValidationIssue> findings;
    std::shared_ptr<protocol::ServerNode> a;
    std::shared_ptr<protocol::ServerNode> b;
    node_editor::NodeEditorPanel *panel = nullptr;
    ScopedPreferences preferences;
    // Its future is what the flow editors wait on. It starts in SetUp and is finished by the test
    // or, failing that, in TearDown.
    std::shared_ptr<QPromise<void>> flowEditorGate = std::make_shared<QPromise<void>>();
    int flowEditorsOpened = 0;
};

// Follows the pane from empty to bound. With nothing selected there is a hint and no session. The
// first selection makes a session without a version, which the version of the loaded map then
// replaces.
TEST_F(NodeEditorPanelTest, NoSelectionShowsTheHintThenTheFirstBuildRebindsToTheVersion) {
    showPanel();
    ASSERT_NE(body()->message(), nullptr);
    EXPECT_EQ(body()->message()->text(), QStringLiteral("请选择一个节点开始编辑"));
    EXPECT_TRUE(body()->pool().sessions().isEmpty());

    select(a->id);
    EXPECT_EQ(body()->message(), nullptr);
    // The bound version is the one the fixture's spectrum was loaded with.
    EXPECT_EQ(body()->boundVersion(), 7);
    ASSERT_EQ(body()->pool().sessions().size(), 1);
    const auto &session = body()->pool().sessions().first();
    EXPECT_EQ(session.bindingVersion, 7);
    // Made unbound first, then replaced by the session of version 7: the second view.
    EXPECT_EQ(session.scrollViewKey, QStringLiteral("editor-session-scroll-2"));
    // The page carries its session key as its name, so the version at the end shows which binding
    // it was made for.
    EXPECT_EQ(body()->page(a->id)->objectName(), QStringLiteral("editor-session-") +
                                                     a->id.toString(QUuid::WithoutBraces) +
                                                     QStringLiteral("-7"));
    EXPECT_EQ(body()->editorArgsCacheSize(), 1) << "the unbound args went with the rebinding";
}

// The session fails to load again under an open editor: the pane shows the user's message with
// "重试", which loads the session again and brings the editor back.
TEST_F(NodeEditorPanelTest, AFailedSessionLoadShowsTheMessageAndRetryBringsTheEditorBack) {
    showPanel();
    select(a->id);
    // Set before the invalidation, which is what starts the load that has to fail.
    failNextLoad = true;
    root->invalidate(authoring::editMindmapInitProvider);
    app::OnErrorWidget *error = nullptr;
    // Waits for the widget to be visible and not only present, since the button is clicked below.
    ASSERT_TRUE(test_support::waitUntil([&] {
        error = body()->findChild<app::OnErrorWidget *>();
        return error && error->isVisible();
    }));
    // The general message for users, not the text of the exception the load threw.
    EXPECT_EQ(error->errorText(), QStringLiteral("发生错误，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));

    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    // The failure was used up by the first load, so this one succeeds and the page of the node
    // still selected comes back.
    settle(a->id);
    EXPECT_EQ(body()->findChild<app::OnErrorWidget *>(), nullptr);
    EXPECT_TRUE(root->read(authoring::editMindmapProvider).hasData());
}

// Rebinding makes all sessions anew and would take an unsaved draft with it, so a draft in one
// page holds back the change for every page. Saving it releases the change without another push
// from the map.
TEST_F(NodeEditorPanelTest, ANewVersionWaitsForThePendingDraftThenReplacesEveryPage) {
    showPanel();
    select(a->id);
    select(b->id);
    // Weak pointers, so that the same two checks tell both that the pages survived the wait and
    // that they were deleted afterwards.
    QPointer<node_editor::NodeEditPage> pageA = body()->page(a->id);
    QPointer<node_editor::NodeEditPage> pageB = body()->page(b->id);
    // The helper's assertions end only the helper. This macro stops the test as well, which would
    // otherwise go on without a draft.
    ASSERT_NO_FATAL_FAILURE(typeADraftInto(pageB));

    moveMapToVersion(8);
    drainEvents();
    // The map is at 8 already while the pane stays at 7, so the two may differ for as long as a
    // draft is pending.
    EXPECT_EQ(body()->boundVersion(), 7) << "deferred while a draft is pending";
    EXPECT_TRUE(pageA && pageB);
    EXPECT_EQ(body()->pool().sessions().size(), 2);

    // The draft is saved: nothing is pending any more, and every session is made anew.
    auto saving = pageB->save();
    // Nothing but the save is awaited: once no draft is pending the pane has to take up version 8
    // by itself.
    ASSERT_TRUE(test_support::waitUntil([&] { return body()->boundVersion() == 8; }));
    settle(b->id);
    EXPECT_FALSE(pageA);
    EXPECT_FALSE(pageB);
    ASSERT_EQ(body()->pool().sessions().size(), 1) << "only the selected node is opened again";
    EXPECT_TRUE(body()->page(b->id)->objectName().endsWith(QStringLiteral("-8")));
    // The saved text reached the map before the page was replaced. The character typed at position
    // 0 stands before the old title.
    EXPECT_EQ(mindmap().nodeById(b->id)->title, QStringLiteral("[{\"insert\":\"改乙节点\\n\"}]"));
}

// A jump goes through three stages: its key is remembered until the frame ends, which drops
// repeats; a numbered request is stored for the target node; the node's editor then consumes the
// request under that number. The number is what keeps a late answer to an old request from
// removing a newer one.
TEST_F(NodeEditorPanelTest, JumpsApplyOnceReachTheEditorAndAnOldSequenceKeepsTheNewer) {
    showPanel();
    select(b->id);
    // `a2` is in node `a` while `b` is open, so the jump must change the selection and pick a
    // problem too.
    auto target = targetOf(
        [&](auto &jumpTarget) { jumpTarget.problemContentId = idOf(QStringLiteral("a2")); });
    // Twice before a frame passes: one jump.
    body()->applyIssueJumpTargetIfPossible(mindmap(), target, false);
    // Has the same key as the call before it, which is still remembered because no events have run
    // in between.
    body()->applyIssueJumpTargetIfPossible(mindmap(), target, false);
    EXPECT_TRUE(body()->lastJumpKey());
    drainEvents();
    // One number for two calls: the repeat did not start a second request.
    EXPECT_EQ(body()->jumpSequence(), 1);
    EXPECT_FALSE(body()->lastJumpKey()) << "the same issue can be jumped to again";
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->node->id, a->id);
    settle(a->id);
    // A's editor selected the second problem and gave the request back.
    EXPECT_EQ(selectedProblemOf(a->id), 1);
    EXPECT_FALSE(body()->pendingFocusMap().contains(a->id));

    // Requests with a flow focus wait while the flow editor they open is open; a newer one
    // replaces the older, and consuming the older keeps it.
    target.field = QStringLiteral("refs");
    body()->applyIssueJumpTargetIfPossible(mindmap(), target, false);
    drainEvents();
    // Another step gives another key, so this counts as a new target and not as a repeat.
    target.stepKey = QStringLiteral("step-1");
    body()->applyIssueJumpTargetIfPossible(mindmap(), target, false);
    drainEvents();
    EXPECT_GE(flowEditorsOpened, 1);
    ASSERT_TRUE(body()->pendingFocusMap().contains(a->id));
    // The problem jump was 1, the one with only `refs` 2, and the one with `step-1` 3. A single
    // request is kept for each node, the latest.
    EXPECT_EQ(body()->pendingFocusMap()[a->id].sequence, 3);
    EXPECT_EQ(body()->pendingFocusMap()[a->id].flowFocus->stepKey, QStringLiteral("step-1"));
    // Number 2 is the replaced request. The one stored carries 3, so nothing may be removed.
    body()->consumePendingJumpForNode(a->id, 2);
    EXPECT_TRUE(body()->pendingFocusMap().contains(a->id));
    // Closing the flow editor gives the request back.
    flowEditorGate->finish();
    drainEvents();
    EXPECT_FALSE(body()->pendingFocusMap().contains(a->id));
}

// A target set before the panel exists (the to-do list opening the workspace on an issue): the
// first loaded build rebinds the pages made unbound, and the jump still reaches the new page.
TEST_F(NodeEditorPanelTest, AJumpBeforeTheFirstBindingReachesTheBoundEditor) {
    // Set while no pane exists to react to it, so the pane has to find the target when it is first
    // built.
    root->notifier(app::issueJumpTargetProvider).set(targetOf([&](auto &jumpTarget) {
        jumpTarget.problemContentId = idOf(QStringLiteral("a2"));
    }));
    showPanel();
    // Either condition alone can come true first. The target may be consumed while the pane is
    // still unbound, so both are awaited before the page is looked at.
    ASSERT_TRUE(test_support::waitUntil([&] {
        return !root->read(app::issueJumpTargetProvider).has_value() && body()->boundVersion() == 7;
    }));
    settle(a->id);
    // Rebinding must carry the waiting request to the new page and not start the jump a second
    // time.
    EXPECT_EQ(body()->jumpSequence(), 1);
    EXPECT_TRUE(body()->page(a->id)->objectName().endsWith(QStringLiteral("-7")));
    // The second problem is selected in the bound page, so the request was not lost with the
    // unbound one.
    EXPECT_EQ(selectedProblemOf(a->id), 1);
    EXPECT_FALSE(body()->pendingFocusMap().contains(a->id)) << "the bound page consumed it";
}

// A global target ends in one of three ways. One that can be found is jumped to and cleared, one
// of this spectrum that cannot be found is cleared with a toast, and one of another spectrum is
// left as it is. Clearing the second kind matters, as it would otherwise be tried again.
TEST_F(NodeEditorPanelTest, GlobalTargetsAreConsumedDroppedOrLeftForTheirSpectrum) {
    showPanel();
    select(b->id);
    auto &global = root->notifier(app::issueJumpTargetProvider);

    global.set(targetOf([&](auto &jumpTarget) { jumpTarget.nodeId = a->id; }));
    // An empty provider is the sign that the pane has dealt with the target.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return !root->read(app::issueJumpTargetProvider).has_value(); }));
    settle(a->id);
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->node->id, a->id);
    EXPECT_EQ(body()->jumpSequence(), 1);

    // Nothing in the snapshot: a toast, and the target is cleared.
    global.set(
        targetOf([](auto &jumpTarget) { jumpTarget.nodeId = idOf(QStringLiteral("gone")); }));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return !root->read(app::issueJumpTargetProvider).has_value(); }));
    // Title and description, joined by the fixture with a bar. Exactly one toast shows that the
    // earlier successful jump raised none.
    EXPECT_EQ(toasts(),
              QStringList{QStringLiteral("当前快照暂无该节点 | "
                                         "节点尚未恢复，暂时无法保存。请先重做恢复后再试。")});
    ASSERT_EQ(area->toasts().size(), 1);
    EXPECT_EQ(ui::ToastArea::iconOf(area->toasts().first()), ui::IconKind::alertCircle);

    // Another spectrum's target stays for its own editor.
    auto elsewhere = targetOf([&](auto &jumpTarget) { jumpTarget.nodeId = b->id; });
    // Node `b` does exist in this map, so only the spectrum id can be what keeps the pane from
    // jumping there.
    elsewhere.spectrumId = 8;
    global.set(elsewhere);
    drainEvents();
    EXPECT_EQ(root->read(app::issueJumpTargetProvider), elsewhere);
    EXPECT_EQ(root->read(tools::workspaceSelectedNodeProvider)->node->id, a->id);
    // Still the number of the first jump: neither the missing node nor the foreign target used one
    // up.
    EXPECT_EQ(body()->jumpSequence(), 1);
}

// The alert of a node lists its issues without the hints. A row can be clicked only if its target
// leads away from what is already shown, by the same rule as `canJumpToIssue`, and the tone of its
// text shows which kind it is.
TEST_F(NodeEditorPanelTest, OnlyWarningsAreListedAndOnlyRowsThatLeadSomewhereAreJumps) {
    app::ValidationIssue here;
    here.message = QStringLiteral("标签待补充");
    // Names only the node that is open, so its row has nowhere to lead.
    here.location.nodeId = a->id;
    app::ValidationIssue there = here;
    there.message = QStringLiteral("引用的节点有变动");
    // A problem content makes the row a jump, even though the problem belongs to the node already
    // open.
    there.location.problemContentId = idOf(QStringLiteral("a2"));
    app::ValidationIssue hint = here;
    hint.message = QStringLiteral("只是提示");
    // The two issues above keep the default severity. This one must be missing from both the rows
    // and the count in the title.
    hint.severity = app::IssueSeverity::hint;
    findings = {here, there, hint};
    showPanel();
    select(b->id);
    EXPECT_EQ(body()->issueAlert(b->id), nullptr) << "no warnings, no alert";
    select(a->id);
    auto *alert = body()->issueAlert(a->id);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("此节点有 2 项待处理问题"));
    const auto rows = alert->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->messageLabel()->text(), QStringLiteral("标签待补充"));
    EXPECT_FALSE(rows[0]->isJump());
    EXPECT_EQ(rows[0]->messageLabel()->tone(), ui::LabelTone::muted);
    // `a2` is the second problem, index 1, and the row counts from one, so its text starts with 题目
    // 2.
    EXPECT_EQ(rows[1]->messageLabel()->text(), QStringLiteral("题目 2：引用的节点有变动"));
    EXPECT_TRUE(rows[1]->isJump());
    EXPECT_EQ(rows[1]->messageLabel()->tone(), ui::LabelTone::foreground);

    // The click is sent although the row is no jump, to show that the muted tone is more than
    // looks.
    QTest::mouseClick(rows[0], Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(body()->jumpSequence(), 0) << "a muted row does nothing";
    QTest::mouseClick(rows[1], Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(body()->jumpSequence(), 1);
    // The jump stays within node `a` and moves its editor from the first problem to the second.
    EXPECT_EQ(selectedProblemOf(a->id), 1);
}

// A sync gives a new problem its server id and moves its flow there, while the editor's
// session keeps the record the editor opened, under the temporary id; another node's pending
// draft keeps the pane from rebinding meanwhile. The alert checks the map's record.
TEST_F(NodeEditorPanelTest, TheAlertFollowsTheMapsRecordWhenASyncGivesAProblemItsServerId) {
    // The canned findings would not notice a flow that no longer matches its problem. The real
    // checks compare the two, which is the point of this test.
    realFindings = true;
    const QString temporary = idOf(QStringLiteral("临时")).toString(QUuid::WithoutBraces);
    const QUuid serverId = idOf(QStringLiteral("服务器"));
    // The flow keeps its id through the sync. Only the reference to its problem changes, from the
    // temporary id to the server's.
    const auto flowUnder = [](const QString &scopeRefId) {
        auto flow = std::make_shared<protocol::SolutionFlow>();
        flow->id = idOf(QStringLiteral("脉络"));
        flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
        flow->scopeRefId = scopeRefId;
        return authoring::FlowPtr(flow);
    };
    auto fresh = std::make_shared<protocol::Problem>(*problemNamed(QStringLiteral("a1")));
    fresh->contentId.reset();
    // Copying the problem copies only the pointer to its content. Without a content of its own,
    // clearing the ids here would change the shared one too.
    fresh->content = std::make_shared<protocol::ProblemContent>(*fresh->content);
    fresh->content->id.reset();
    fresh->content->tempId = temporary;
    // The copy keeps the node's id, so `resetMap` puts it in the place of `a`.
    auto before = std::make_shared<protocol::ServerNode>(*a);
    before->problems = {fresh};
    resetMap({before}, {flowUnder(temporary)}, version);

    showPanel();
    select(b->id);
    QPointer<node_editor::NodeEditPage> pageB = body()->page(b->id);
    // This draft is in `b`, not in the node under test. Its only part is to hold the pane at the
    // old version while the map moves on.
    ASSERT_NO_FATAL_FAILURE(typeADraftInto(pageB));
    select(a->id);
    const std::string opened = alertRows(a->id);
    // The flow is found under the temporary id, so the real checks do not report it as missing
    // before the sync. The text is kept and compared with the one after it.
    EXPECT_EQ(opened.find("未添加逻辑脉络"), std::string::npos) << opened;

    // The same problem as the server returns it: its id in both places and no temporary one.
    auto synced = std::make_shared<protocol::Problem>(*fresh);
    synced->contentId = serverId;
    synced->content = std::make_shared<protocol::ProblemContent>(*fresh->content);
    synced->content->id = serverId;
    synced->content->tempId.reset();
    auto after = std::make_shared<protocol::ServerNode>(*before);
    after->problems = {synced};
    // The problem's id and the flow's reference change in one step. A check that set the opened
    // record against the new flows would find none for the temporary id.
    resetMap({after}, {flowUnder(serverId.toString(QUuid::WithoutBraces))}, version + 1);
    ASSERT_EQ(body()->boundVersion(), version) << "not rebound while b's draft is pending";
    // The rows are unchanged, so the check used the record on the map and not the one the editor
    // still holds.
    EXPECT_EQ(alertRows(a->id), opened);
}

// The statement of the open editor shows the new problem's flow block under its temporary id
// when a sync renames it on the map: the map's check for editor drafts sees a difference until
// the editor follows, and must look again then, or the pane never rebinds to the new version and
// the map reads 有待确认草稿.
TEST_F(NodeEditorPanelTest, AfterASyncTheStatementFollowsAndThePaneRebindsWithNoDraftPending) {
    const QString temporary = idOf(QStringLiteral("临时")).toString(QUuid::WithoutBraces);
    const QUuid serverId = idOf(QStringLiteral("服务器"));
    // A statement of one line of text, the flow block, and a closing line break, as the JSON text
    // of a delta. The block carries the problem's id inside the statement, so a new id changes the
    // content itself and not just the record around it.
    const auto withBlock = [](const QString &scopeRefId) {
        delta::Json ops = delta::Json::array({{{"insert", "甲\n"}}});
        ops.push_back({{"insert", solution_flow::SolutionFlowBlockEmbed::fromScope(
                                      protocol::SolutionFlowScopeKind::problem, scopeRefId)}});
        ops.push_back({{"insert", "\n"}});
        return QString::fromStdString(ops.dump());
    };
    auto fresh = std::make_shared<protocol::Problem>(*problemNamed(QStringLiteral("a1")));
    fresh->contentId.reset();
    fresh->content = std::make_shared<protocol::ProblemContent>(*fresh->content);
    fresh->content->id.reset();
    fresh->content->tempId = temporary;
    // The block points to the same temporary id as the problem that holds it, which is what the
    // sync has to rename.
    fresh->content->content = withBlock(temporary);
    auto before = std::make_shared<protocol::ServerNode>(*a);
    before->problems = {fresh};
    resetMap({before}, {}, version);
    showPanel();
    select(a->id);
    // The starting point must be free of drafts, or the pane would be held back for another reason
    // than the one tested.
    ASSERT_TRUE(root->read(authoring::pendingDraftNodeIdsProvider).isEmpty());

    // The sync: the map's records with the block renamed, then the open editors follow.
    auto synced = std::make_shared<protocol::Problem>(*fresh);
    synced->contentId = serverId;
    synced->content = std::make_shared<protocol::ProblemContent>(*fresh->content);
    synced->content->id = serverId;
    synced->content->tempId.reset();
    synced->content->content = withBlock(serverId.toString(QUuid::WithoutBraces));
    auto after = std::make_shared<protocol::ServerNode>(*before);
    after->problems = {synced};
    // After this the map has the renamed block while the open editor still shows the old one, so
    // for a moment the two differ as if the author had typed something.
    resetMap({after}, {}, version + 1);
    // Tells the open editors which temporary id became which server id. Once they have renamed it
    // too, the difference is gone and the draft check has to run again to notice.
    root->notifier(node_editing::nodeEditSessionStackProvider)
        .followSync({.problemIds = {{temporary, serverId}}});

    EXPECT_TRUE(test_support::waitUntil([&] { return body()->boundVersion() == version + 1; }))
        << "still bound to the version before the sync";
    // The rename must not be left behind as a draft the author never made.
    EXPECT_TRUE(root->read(authoring::pendingDraftNodeIdsProvider).isEmpty());
}

// A version a sync moved to, whose ids the open pages followed, binds the pane with its pages
// and views as they stand, the author's place in them kept: with nothing pending, or once the
// draft typed meanwhile is saved. A version loaded afterwards, with no sync, still replaces them.
struct SyncedVersionRow {
    // Becomes the last part of the test's name.
    const char *name;
    // Types into the open page before the sync, so that the binding has to wait for the save.
    bool draftAtTheSync;
    // Goes on, after the sync is bound, to a further version that no sync announced.
    bool loadedAfterwards;
};

// Adds only the parameter to the pane's fixture, so the rows share its setup and helpers.
class NodeEditorPanelSyncedVersionTest : public NodeEditorPanelTest,
                                         public testing::WithParamInterface<SyncedVersionRow> {};

TEST_P(NodeEditorPanelSyncedVersionTest, TheSyncsVersionKeepsThePagesAVersionLoadedReplacesThem) {
    const SyncedVersionRow &row = GetParam();
    // Two problem nodes open, the second one shown.
    resetMap({nodeNamed(QStringLiteral("乙节点"), ServerNodeKind::problem,
                        {problemNamed(QStringLiteral("b1"))})},
             {}, version);
    showPanel();
    // Opened first and then left, so that a page in the background is checked as well as the one
    // on screen.
    select(a->id);
    select(b->id);
    // Compared later with what the pane holds, which shows that the pages are the same objects and
    // not equal ones made anew.
    const QPointer<node_editor::NodeEditPage> pageA = body()->page(a->id);
    const QPointer<node_editor::NodeEditPage> pageB = body()->page(b->id);
    const QPointer<QScrollArea> viewB = body()->pool().sessionFor(b->id)->scrollController;
    ASSERT_TRUE(pageA && pageB && viewB);
    if (row.draftAtTheSync) {
        ASSERT_NO_FATAL_FAILURE(typeADraftInto(pageB));
    }

    // The sync: the map under version 8 and the open editors following it in the same turn,
    // as a sync does (this one assigned nothing).
    moveMapToVersion(8);
    // No ids to rename, yet the call matters: it tells the version of a sync from a version just
    // loaded. In the test without it, the same change of version replaces every page.
    root->notifier(node_editing::nodeEditSessionStackProvider).followSync({});
    drainEvents();
    // With a draft the pane waits as it does for any version, and the save releases it. The way
    // the version came about still has to be remembered then.
    if (row.draftAtTheSync) {
        EXPECT_EQ(body()->boundVersion(), 7) << "deferred while the draft is pending";
        auto saving = pageB->save();
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return body()->boundVersion() == 8; }));
    settle(b->id);
    EXPECT_EQ(body()->page(a->id), pageA.data());
    EXPECT_EQ(body()->page(b->id), pageB.data());
    // Both sessions survive, while a rebinding to a loaded version leaves only the selected
    // node's.
    ASSERT_EQ(body()->pool().sessions().size(), 2);
    for (const auto &session : body()->pool().sessions()) {
        // The sessions are bound to the new version in place, and the names of their pages follow,
        // though the pages are not made again.
        EXPECT_EQ(session.bindingVersion, 8);
        EXPECT_TRUE(body()->page(session.nodeId)->objectName().endsWith(QStringLiteral("-8")));
        // A page made later opens the map as it stands.
        EXPECT_EQ(session.args->node, mindmap().nodeById(session.nodeId));
    }
    // The same scroll view means that the place the author had scrolled to is kept.
    EXPECT_EQ(body()->pool().sessionFor(b->id)->scrollController, viewB.data());
    if (!row.loadedAfterwards)
        return;

    // No node is replaced and all records stay. The version alone moves to 9, and `followSync` is
    // not called, so the pages must not be kept this time.
    resetMap({}, {}, 9);
    ASSERT_TRUE(test_support::waitUntil([&] { return body()->boundVersion() == 9; }));
    settle(b->id);
    EXPECT_FALSE(pageA);
    EXPECT_FALSE(pageB);
    EXPECT_FALSE(viewB);
}

// Three rows: a sync with nothing pending, a sync over a draft that is saved afterwards, and a
// sync followed by a loaded version. The names may hold only letters and digits, since they become
// part of the test names.
INSTANTIATE_TEST_SUITE_P(Rows, NodeEditorPanelSyncedVersionTest,
                         testing::Values(SyncedVersionRow{"Synced", false, false},
                                         SyncedVersionRow{"SyncedOverADraftThenSaved", true, false},
                                         SyncedVersionRow{"LoadedAfterASync", false, true}),
                         [](const testing::TestParamInfo<SyncedVersionRow> &row) {
                             return std::string(row.param.name);
                         });

// Renders the pane in four states, empty, with issues, in preview and locked, once for each
// brightness. Few values are checked: the waits make sure that each state is really reached before
// its picture is taken.
TEST_F(NodeEditorPanelTest, GalleryEmptyIssuesPreviewAndLock) {
    // The folder is made first, as the pictures are written into it and it may not exist yet.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    app::ValidationIssue here;
    here.message = QStringLiteral("标签“难度”格式错误，请使用“维度:值”");
    here.location.nodeId = a->id;
    app::ValidationIssue there = here;
    there.message = QStringLiteral("逻辑脉络缺少结论");
    // One row that is a jump beside one that is not, so the picture shows both tones.
    there.location.problemContentId = idOf(QStringLiteral("a1"));
    findings = {here, there};
    // Each round builds its own window, so nothing of the light one is left in the dark pictures.
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        showPanel(brightness);
        renderGallery(QStringLiteral("node-editor-panel-empty"), brightness);
        select(a->id);
        renderGallery(QStringLiteral("node-editor-panel-issues"), brightness);
        root->notifier(tools::workspaceRightPaneModeProvider).setPreview();
        // The preview takes the place of the editor some time after the mode changes. Without the
        // wait the picture could still show the editor.
        ASSERT_TRUE(test_support::waitUntil([&] { return body()->previewPane() != nullptr; }));
        drainEvents();
        renderGallery(QStringLiteral("node-editor-panel-preview"), brightness);
        // Back to editing before the next state, as the locked pane is to be drawn over the
        // editor.
        root->notifier(tools::workspaceRightPaneModeProvider).setEdit();
        drainEvents();
        // A node made here and never put on the map: it is selected but cannot be found, which is
        // what brings up the notice over the pane.
        root->notifier(tools::workspaceSelectedNodeProvider)
            .set(nodeNamed(QStringLiteral("已撤销的节点"), ServerNodeKind::problem));
        ASSERT_TRUE(test_support::waitUntil([&] { return body()->missingNodeToast() != nullptr; }));
        drainEvents();
        // The notice has a width of its own and must not grow with the pane.
        EXPECT_LE(body()->missingNodeToast()->toast()->width(),
                  node_editor::MissingNodeOverlayToast::maxToastWidth);
        renderGallery(QStringLiteral("node-editor-panel-lock"), brightness);
        // The selection is kept outside the window. Left in place, the next round would not start
        // with the empty pane that its first picture needs.
        root->notifier(tools::workspaceSelectedNodeProvider).clear();
        // Deletes the pane while the state container is still there, and the drain lets deferred
        // disposals finish before the next window is built.
        window.reset();
        drainEvents();
    }
}

}  // namespace
