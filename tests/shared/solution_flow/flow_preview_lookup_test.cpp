// The flow card's lookup: each source in its order with the one before it empty, the owner node
// by scope, the child ids that validation checks claims against, the degree maps over stored
// edges; the height rule; and a highlight's proposition found in any letter case.

#include "lib/state_widgets/consumer.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/flow_fixture.h"
#include "services/node_editing/node_edit_transaction.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "shared/authoring/sync/problem_id_mapping.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/solution_flow/flow_preview_lookup.h"
#include "support/drain_events.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace solution_flow_test {
namespace {

using node_editing::ContentInitArgs;
using node_editing::NodeEditSessionContext;
using node_editing::NodeEditTransaction;
using node_editing::SessionPtr;
using protocol::SolutionFlowScopeKind;
using solution_flow::detail::FlowLookupSources;
using solution_flow::detail::resolveFlowData;

const QUuid kProblemNode = QUuid::fromString(u"11111111-1111-4111-8111-111111111111");
// This id and the section node's hold the letters a and b, so their upper and lower case spellings
// differ, which the letter-case checks on these two references depend on.
const QUuid kContentId = QUuid::fromString(u"22222222-aaaa-4222-8222-222222222222");
const QUuid kSectionNode = QUuid::fromString(u"33333333-bbbb-4333-8333-333333333333");
const QUuid kProblemChild = QUuid::fromString(u"44444444-4444-4444-8444-444444444444");
const QUuid kSectionChild = QUuid::fromString(u"55555555-5555-4555-8555-555555555555");

// QUuid writes its hex digits in lower case, so the capitals have to be made here. Parsed back,
// both spellings give the same QUuid; as strings they differ.
QString upper(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}
QString lower(const QUuid &id) {
    return id.toString(QUuid::WithoutBraces);
}

// The node gets a problem only when a content id is passed. That problem is what lets a problem
// scope's reference, which is a content id, lead to its owner node; a node built without one can
// be reached by its own id only.
std::shared_ptr<protocol::ServerNode> lookupNode(const QUuid &id, QList<QUuid> children,
                                                 std::optional<QUuid> contentId = {}) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->id = id;
    node->childrenIds = std::move(children);
    if (contentId) {
        auto problem = std::make_shared<protocol::Problem>();
        problem->contentId = contentId;
        node->problems.append(problem);
    }
    return node;
}

// A one-segment flow of a scope whose segment claims `target`; its segment's step key names
// where it came from.
flow_fixture::FlowPtr sourceFlow(const QString &origin, SolutionFlowScopeKind kind,
                                 const QString &scopeRefId, const QUuid &target = kProblemChild) {
    // The origin goes in as the segment's name and comes back out through originOf, so a test can
    // tell which of several competing flows the lookup returned.
    auto segment = flow_fixture::logical(origin);
    auto claim = std::make_shared<protocol::SolutionMatchClaim>();
    // The claim's target is what validation compares with the owner's children. With the default
    // target a flow fits the problem node; kSectionChild fits the section node.
    claim->targetSubtypeNodeId = target;
    segment->matchClaims.append(claim);
    auto made = flow_fixture::flow({segment}, {}, std::nullopt, kind);
    made->scopeRefId = scopeRefId;
    return made;
}

// A missing flow and a flow without segments both read as "none". A first segment without a step
// key gives an empty string instead, so that case is not mistaken for "nothing found".
QString originOf(const solution_flow::detail::ResolvedFlowData &resolved) {
    if (!resolved.flow || resolved.flow->segments.isEmpty())
        return QStringLiteral("none");
    return resolved.flow->segments.front()->stepKey.value_or(QString());
}

// The state one lookup can read, with a sources() view over it. Members are initialised in the
// order they are declared, and later ones use earlier ones: the index needs both nodes, and each
// session needs its node and its transaction. Keep that order when adding or moving fields.
struct LookupWorld {
    std::shared_ptr<const protocol::ServerNode> problemNode =
        lookupNode(kProblemNode, {kProblemChild}, kContentId);
    std::shared_ptr<const protocol::ServerNode> sectionNode =
        lookupNode(kSectionNode, {kSectionChild});
    // The index holds the same node objects as the sessions, not copies, so both routes to an
    // owner lead to one node. The cast only removes the const that the fields carry. Both children
    // are present as nodes of their own, without children.
    node_editing::ConstIndexPtr index =
        std::make_shared<mindmap::MindmapIndex>(mindmap::MindmapIndex::Args{
            mindmap::NodeList{std::const_pointer_cast<protocol::ServerNode>(problemNode),
                              lookupNode(kProblemChild, {}),
                              std::const_pointer_cast<protocol::ServerNode>(sectionNode),
                              lookupNode(kSectionChild, {})},
            QList<QUuid>{kProblemNode, kSectionNode}, true, nullptr});
    // The two sessions have separate transactions, so a draft placed in one of them shows which
    // session was read.
    std::shared_ptr<NodeEditTransaction> problemDrafts = std::make_shared<NodeEditTransaction>();
    std::shared_ptr<NodeEditTransaction> topDrafts = std::make_shared<NodeEditTransaction>();
    SessionPtr problemSession = session(problemNode, problemDrafts);
    SessionPtr topSession = session(sectionNode, topDrafts);
    // Maps a temporary id to the content id that replaced it. It starts empty, so a reference is
    // then matched just as it stands.
    QHash<QString, QUuid> mapping;
    // No value stands for a map that is not loaded, which differs from a loaded map with an empty
    // list of flows.
    std::optional<solution_flow::ConstFlowList> openMap;
    // Log of the callbacks in the order they were called. It grows across lookups until a test
    // clears it, and lets a test prove that a source was not consulted.
    QStringList asked;
    // Sessions of nodes the index does not hold (new nodes, children waiting in a transaction).
    QHash<QUuid, SessionPtr> sessionsOffTheMap;

    // Static, so that a test can also build a session for a node outside this world's index.
    static SessionPtr session(std::shared_ptr<const protocol::ServerNode> node,
                              std::shared_ptr<NodeEditTransaction> transaction) {
        auto made = std::make_shared<NodeEditSessionContext>();
        made->node = std::move(node);
        made->transaction = std::move(transaction);
        return made;
    }

    // The callbacks capture this world and read its fields when called. Changes made after
    // sources() are therefore seen, and the world must outlive the returned object.
    FlowLookupSources sources() {
        FlowLookupSources made;
        made.sessionForNode = [this](const QUuid &id) {
            asked << QStringLiteral("session");
            // Only the problem node has a session by default. For another id, the section node
            // included, QHash::value gives a null pointer unless the test has registered a session
            // for it.
            return id == kProblemNode ? problemSession : sessionsOffTheMap.value(id);
        };
        made.topSession = [this] {
            asked << QStringLiteral("top");
            return topSession;
        };
        made.problemIdMapping = [this] {
            asked << QStringLiteral("mapping");
            return mapping;
        };
        made.openMapFlows = [this] {
            asked << QStringLiteral("map");
            return openMap;
        };
        return made;
    }

    // The content's node is the problem node even when a test looks up a section, so a section's
    // owner has to come from its scope or from a session. Without a preview source, flowSource
    // stays empty and the lookup may turn to the open map.
    std::shared_ptr<ContentInitArgs> args(bool withPreviewSource) const {
        auto made = std::make_shared<ContentInitArgs>();
        made->index = index;
        made->node = problemNode;
        if (withPreviewSource)
            made->flowSource = node_editing::PreviewFlowSource{};
        return made;
    }
};

TEST(FlowPreviewLookup, EachSourceIsReachedOnlyWhenTheOnesBeforeItHoldNothing) {
    const QString ref = lower(kContentId);
    struct Row {
        const char *name;
        // The transaction and the arguments come in by reference to their shared pointers, so a
        // row changes the very objects that are then passed to the lookup.
        std::function<void(LookupWorld &, std::shared_ptr<NodeEditTransaction> &,
                           std::shared_ptr<ContentInitArgs> &)>
            arrange;
        const char *origin;
    };
    // The rows follow the order of the lookup: the owner's session, the given transaction, the
    // preview source, the open map. Where a later source must lose, it also holds a matching flow,
    // so the result shows precedence and not mere absence.
    const Row rows[] = {
        {"the owner's session drafts beat the given transaction and the map",
         [&](LookupWorld &world, auto &given, auto &) {
             // All three flows carry the same kind and reference, so only the order of the sources
             // can decide between them.
             world.problemDrafts->setSolutionFlowDrafts(
                 {sourceFlow("session", SolutionFlowScopeKind::problem, ref)});
             given->setSolutionFlowDrafts(
                 {sourceFlow("given", SolutionFlowScopeKind::problem, ref)});
             world.openMap = solution_flow::ConstFlowList{
                 sourceFlow("map", SolutionFlowScopeKind::problem, ref)};
         },
         "session"},
        {"the given transaction when the session has no draft of the scope",
         [&](LookupWorld &world, auto &given, auto &) {
             // The reference matches but the kind does not. A draft has to agree in both, so this
             // one is passed over and the lookup goes on to the given transaction.
             world.problemDrafts->setSolutionFlowDrafts(
                 {sourceFlow("other kind", SolutionFlowScopeKind::section, ref)});
             given->setSolutionFlowDrafts(
                 {sourceFlow("given", SolutionFlowScopeKind::problem, ref)});
         },
         "given"},
        {"a draft under the temporary id that became the content id",
         [&](LookupWorld &world, auto &, auto &) {
             // Two keys lead to the same content id, one of them blank. QHash has no fixed order,
             // so the blank key may come up first and must not keep "tmp-7" from being tried.
             world.mapping.insert(QStringLiteral("  "), kContentId);
             world.mapping.insert(QStringLiteral("tmp-7"), kContentId);
             // The draft's reference is "tmp-7" while the lookup asks for the content id. It still
             // wins over the map's flow, which matches the content id directly: a draft under a
             // former id counts as a draft of the scope.
             world.problemDrafts->setSolutionFlowDrafts({sourceFlow(
                 "temporary", SolutionFlowScopeKind::problem, QStringLiteral("tmp-7"))});
             world.openMap = solution_flow::ConstFlowList{
                 sourceFlow("map", SolutionFlowScopeKind::problem, ref)};
         },
         "temporary"},
        {"a preview source's flows, not the open map",
         [&](LookupWorld &world, auto &, auto &args) {
             args->flowSource->flows = QList<node_editing::ConstFlowPtr>{
                 sourceFlow("preview", SolutionFlowScopeKind::problem, ref)};
             world.openMap = solution_flow::ConstFlowList{
                 sourceFlow("map", SolutionFlowScopeKind::problem, ref)};
         },
         "preview"},
        {"an empty preview source finds nothing",
         [&](LookupWorld &world, auto &, auto &args) {
             // An empty list is still a source. It ends the search with "none" instead of letting
             // the open map's matching flow through.
             args->flowSource->flows = QList<node_editing::ConstFlowPtr>{};
             world.openMap = solution_flow::ConstFlowList{
                 sourceFlow("map", SolutionFlowScopeKind::problem, ref)};
         },
         "none"},
        {"the open map's current flows without a preview source",
         [&](LookupWorld &world, auto &, auto &args) {
             // The preview source has to be removed altogether, not just emptied, before the open
             // map is consulted.
             args->flowSource.reset();
             // The first flow has the right kind but the reference "x", so taking the front of the
             // list without comparing references would give "other scope".
             world.openMap = solution_flow::ConstFlowList{
                 sourceFlow("other scope", SolutionFlowScopeKind::problem, QStringLiteral("x")),
                 sourceFlow("map", SolutionFlowScopeKind::problem, ref)};
         },
         "map"},
        {"no loaded map state finds nothing",
         [&](LookupWorld &, auto &, auto &args) { args->flowSource.reset(); }, "none"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new world, so drafts, mappings and map flows from one row cannot satisfy
        // the next.
        LookupWorld world;
        auto given = std::make_shared<NodeEditTransaction>();
        auto args = world.args(true);
        row.arrange(world, given, args);
        const auto resolved = resolveFlowData(args.get(), given, SolutionFlowScopeKind::problem,
                                              ref, world.sources());
        EXPECT_EQ(originOf(resolved), QString::fromUtf8(row.origin));
        // The session belongs to the owner, not to the source of the flow. It is the problem's
        // session even when the flow came from elsewhere or none was found.
        EXPECT_EQ(resolved.session, world.problemSession);
        // The content flag, the validation and the titles stand or fall with the flow, so a caller
        // that has a flow may read the two optionals.
        EXPECT_EQ(resolved.hasContent, resolved.flow != nullptr);
        EXPECT_EQ(resolved.validation.has_value(), resolved.flow != nullptr);
        EXPECT_EQ(resolved.segmentTitles.has_value(), resolved.flow != nullptr);
    }
}

// The claim's target tells which child ids the validation was given: a problem flow claims the
// problem node's child, a section flow the section's.
int ownerWarnings(const solution_flow::detail::ResolvedFlowData &resolved) {
    // Counts the warnings whose text says "direct child node", the wording used for a claim
    // outside the owner's children. A change to that message must be made here too, or the count
    // drops to 0. The validation must hold a value, so call this for a lookup that found a flow.
    int count = 0;
    for (const auto &issue : resolved.validation->warnings)
        count += issue.message.contains(QStringLiteral("直接子节点")) ? 1 : 0;
    return count;
}

TEST(FlowPreviewLookup, TheOwnerComesFromTheScopeInAnyLetterCaseElseFromTheSession) {
    LookupWorld world;
    // The first draft claims a real child of the problem node. The second claims the section's
    // child under the reference "p2", which is no content id in the index, so it should draw one
    // warning when the problem node is taken as its owner.
    world.problemDrafts->setSolutionFlowDrafts(
        {sourceFlow("problem", SolutionFlowScopeKind::problem, upper(kContentId), kProblemChild),
         sourceFlow("wrong child", SolutionFlowScopeKind::problem, QStringLiteral("p2"),
                    kSectionChild)});
    auto given = std::make_shared<NodeEditTransaction>();
    // The reference is in capitals, as in the lookup below, so the draft matches as written while
    // the owner has to be found whatever the letter case.
    given->setSolutionFlowDrafts({sourceFlow("section", SolutionFlowScopeKind::section,
                                             upper(kSectionNode), kSectionChild)});
    // This flow claims the problem's child although the top session's node is the section. The
    // warning it draws shows that the section's children were used.
    world.topDrafts->setSolutionFlowDrafts({sourceFlow("orphan", SolutionFlowScopeKind::section,
                                                       QStringLiteral("nowhere"), kProblemChild)});
    auto args = world.args(true);

    // A problem found through the content id: the problem node's session and children.
    auto resolved = resolveFlowData(args.get(), nullptr, SolutionFlowScopeKind::problem,
                                    upper(kContentId), world.sources());
    EXPECT_EQ(originOf(resolved), QStringLiteral("problem"));
    EXPECT_EQ(resolved.session, world.problemSession);
    EXPECT_EQ(ownerWarnings(resolved), 0);

    // A section by its node id: the section has no session of its own, and with an owner the
    // top of the stack is not asked; the section's children are checked.
    resolved = resolveFlowData(args.get(), given, SolutionFlowScopeKind::section,
                               upper(kSectionNode), world.sources());
    EXPECT_EQ(originOf(resolved), QStringLiteral("section"));
    // The flow came from the given transaction. Had the top session been used as a fallback, it
    // would appear here, since its node is this same section.
    EXPECT_EQ(resolved.session, nullptr);
    EXPECT_EQ(ownerWarnings(resolved), 0);

    // An unknown problem reference: the session of the content's node, whose node owns it.
    resolved = resolveFlowData(args.get(), nullptr, SolutionFlowScopeKind::problem,
                               QStringLiteral("p2"), world.sources());
    EXPECT_EQ(originOf(resolved), QStringLiteral("wrong child"));
    EXPECT_EQ(resolved.session, world.problemSession);
    // The problem node's children are just kProblemChild and the claim names kSectionChild, so
    // exactly one warning is expected. A count of 0 would mean that the wrong owner's children, or
    // none, were checked.
    EXPECT_EQ(ownerWarnings(resolved), 1);

    // An unknown section: the top session, whose node (the section) owns the flow.
    resolved = resolveFlowData(args.get(), nullptr, SolutionFlowScopeKind::section,
                               QStringLiteral("nowhere"), world.sources());
    EXPECT_EQ(originOf(resolved), QStringLiteral("orphan"));
    EXPECT_EQ(resolved.session, world.topSession);
    EXPECT_EQ(ownerWarnings(resolved), 1);

    // Without arguments nothing throws and nothing is found.
    LookupWorld empty;
    // Null arguments mean no index and no content node, and the empty reference matches no draft
    // in this world.
    resolved = resolveFlowData(nullptr, nullptr, SolutionFlowScopeKind::problem, QString(),
                               empty.sources());
    EXPECT_EQ(resolved.flow, nullptr);
    EXPECT_FALSE(resolved.hasContent);
}

// A new section is not on the map until its editor confirms it: its block's card finds the
// flow in that editor's session, named by the scope, even when another editor's session (the
// workspace pane's, say) stands on top of the stack.
TEST(FlowPreviewLookup, ANewSectionsFlowIsFoundInItsOwnSessionWhateverStandsOnTop) {
    const QUuid fresh = QUuid::fromString(u"66666666-6666-4666-8666-666666666666");
    LookupWorld world;
    auto freshDrafts = std::make_shared<NodeEditTransaction>();
    freshDrafts->setSolutionFlowDrafts(
        {sourceFlow("fresh", SolutionFlowScopeKind::section, lower(fresh), kSectionChild)});
    const SessionPtr freshSession = LookupWorld::session(lookupNode(fresh, {}), freshDrafts);
    // The node is in no index, so this table is the sole way from the scope's id to its session.
    world.sessionsOffTheMap.insert(fresh, freshSession);
    // A section flow in the top session under another reference. Reading the wrong session would
    // therefore give a different session pointer, and accepting a flow by kind alone would give
    // "top".
    world.topDrafts->setSolutionFlowDrafts(
        {sourceFlow("top", SolutionFlowScopeKind::section, lower(kSectionNode))});

    for (const QString &ref : {lower(fresh), upper(fresh)}) {
        SCOPED_TRACE(ref.toStdString());
        // The log is emptied before each lookup, so a "top" entry can only come from the call that
        // follows.
        world.asked.clear();
        // The temporary arguments live until the end of the full expression, so the raw pointer
        // stays valid for the whole call.
        const auto resolved = resolveFlowData(world.args(false).get(), nullptr,
                                              SolutionFlowScopeKind::section, ref, world.sources());
        EXPECT_EQ(originOf(resolved),
                  ref == lower(fresh) ? QStringLiteral("fresh") : QStringLiteral("none"))
            << "drafts keep the reference as written";
        EXPECT_EQ(resolved.session, freshSession);
        EXPECT_FALSE(world.asked.contains(QStringLiteral("top")));
    }

    // Without a session of its own, the top of the stack still answers.
    world.sessionsOffTheMap.clear();
    const auto resolved =
        resolveFlowData(world.args(false).get(), nullptr, SolutionFlowScopeKind::section,
                        lower(fresh), world.sources());
    // The fallback supplies the session but not a flow: the top session's draft refers to
    // kSectionNode, not to the new section, so the origin stays "none".
    EXPECT_EQ(resolved.session, world.topSession);
    EXPECT_EQ(originOf(resolved), QStringLiteral("none"));
}

TEST(FlowPreviewLookup, DegreesCountStoredEdgesAtTheirKnownEnds) {
    using namespace flow_fixture;
    // The repeated A to B edge counts twice: A has out-degree 2 and B in-degree 2. The edges
    // touching "gone", which has no segment, count at their known end only, giving B out-degree 1
    // and C in-degree 1.
    auto stored = flow({logical("A"), logical("B"), logical("C")},
                       {edge("A", "B"), edge("A", "B"), edge("B", "gone"), edge("gone", "C")});
    LookupWorld world;
    world.problemDrafts->setSolutionFlowDrafts({stored});
    // The lookup matches a draft by this reference, so it has to be set before resolveFlowData
    // runs.
    stored->scopeRefId = lower(kContentId);
    const auto resolved =
        resolveFlowData(world.args(true).get(), nullptr, SolutionFlowScopeKind::problem,
                        lower(kContentId), world.sources());
    // A fatal check, because the titles read further down exist only when a flow was found.
    ASSERT_TRUE(resolved.flow);
    // The default of -1 tells a missing entry from a stored 0: a segment without incoming edges
    // must still have an entry in the map.
    EXPECT_EQ(resolved.inDegrees.value(idOf("A"), -1), 0);
    EXPECT_EQ(resolved.inDegrees.value(idOf("B"), -1), 2);
    EXPECT_EQ(resolved.inDegrees.value(idOf("C"), -1), 1);
    EXPECT_EQ(resolved.outDegrees.value(idOf("A"), -1), 2);
    EXPECT_EQ(resolved.outDegrees.value(idOf("B"), -1), 1);
    EXPECT_EQ(resolved.outDegrees.value(idOf("C"), -1), 0);
    EXPECT_FALSE(resolved.inDegrees.contains(idOf("gone")));
    EXPECT_EQ(resolved.segmentTitles->size(), 3);

    // A topology-only merge step is collapsed before anything is counted.
    auto merged = flow({logical("A"), merge("M"), logical("C")}, chain({"A>M", "M>C"}));
    merged->scopeRefId = lower(kContentId);
    world.problemDrafts->setSolutionFlowDrafts({merged});
    const auto collapsed =
        resolveFlowData(world.args(true).get(), nullptr, SolutionFlowScopeKind::problem,
                        lower(kContentId), world.sources());
    EXPECT_EQ(segmentNames(collapsed.flow->segments), (QStringList{"A", "C"}));
    EXPECT_EQ(collapsed.inDegrees.value(idOf("C")), 1);
}

// The target is the focus height plus 160, held between 240 and 600. A new height is returned only
// when it differs from the current one by more than 5, in either direction.
TEST(FlowPreviewHeight, FocusHeightPlus160WithinBoundsAndOnlyBeyond5) {
    struct Row {
        double current;
        double focusHeight;
        // No value means the current height stays.
        std::optional<double> expected;
    };
    // Worked through: 30 + 160 = 190 is raised to 240, and 500 + 160 = 660 is cut to 600. From
    // 460, a focus of 304 gives 464 (4 away) and 295 gives 455 (exactly 5 away), so both stay; 306
    // gives 466, 6 away, and moves. The last row is the same step downwards, from 466 to 460. The
    // limits apply before the comparison, so 600 with a focus of 2000 stays.
    const Row rows[] = {
        {400, 300, 460},          {400, 30, 240},
        {400, 500, 600},          {460, 304, std::nullopt},
        {460, 295, std::nullopt}, {460, 306, 466},
        {240, 0, std::nullopt},   {600, 2000, std::nullopt},
        {466, 300, 460},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.current << " with " << row.focusHeight);
        // The rectangle's position and width are arbitrary values that must not affect the result;
        // only its height does.
        EXPECT_EQ(
            solution_flow::nextPreviewHeight(row.current, QRectF(17, 40, 120, row.focusHeight)),
            row.expected);
    }
}

// The ledger decides whether the highlight survives. With nothing active there is nothing to lose,
// so the answer is false even though a flow is given.
TEST(FlowPreviewTracker, AHighlightEndsOnlyWhenItsPropositionLeftTheLedger) {
    auto proposition = std::make_shared<protocol::SolutionProposition>();
    proposition->id = QUuid::fromString(u"0b9a7c1e-4d2f-4a6b-9c3d-5e6f7a8b9c0d");
    proposition->text = QStringLiteral("p");
    protocol::SolutionFlow flow;
    flow.propositionLedger = QList<std::shared_ptr<protocol::SolutionProposition>>{proposition};

    node_editing::PropositionTracker tracker;
    EXPECT_FALSE(solution_flow::trackerLostItsProposition(tracker, &flow)) << "nothing active";
    // The ledger holds a QUuid, whose text form is lower case, while the tracker is given
    // capitals. Comparing the two as plain strings would end the highlight at once.
    tracker.activate(QStringLiteral("0B9A7C1E-4D2F-4A6B-9C3D-5E6F7A8B9C0D"), flow);
    EXPECT_FALSE(solution_flow::trackerLostItsProposition(tracker, &flow))
        << "an embed's capitals name the same proposition";
    tracker.activate(QStringLiteral("0b9a7c1e-4d2f-4a6b-9c3d-5e6f7a8b9c0d"), flow);
    EXPECT_FALSE(solution_flow::trackerLostItsProposition(tracker, &flow));

    // This flow has no ledger entries, so the proposition still active in the tracker is gone. A
    // null flow counts the same way: without a flow there is no ledger to hold it.
    protocol::SolutionFlow emptied;
    EXPECT_TRUE(solution_flow::trackerLostItsProposition(tracker, &emptied));
    EXPECT_TRUE(solution_flow::trackerLostItsProposition(tracker, nullptr));
}

}  // namespace
}  // namespace solution_flow_test

namespace solution_flow_test {
namespace {

// The sources read from a widget's container are watched: publishing a session or a mapping
// updates the widget.
TEST(FlowPreviewLookup, TheWatchedSourcesReadTheContainerAndUpdateTheWidget) {
    auto container = state::Container::root();
    QWidget widget;
    // The container is attached before the consumer and the sources are made, because they find
    // their state through the widget.
    state::Container::attach(&widget, container);
    // Declared before the consumer, whose callback holds a reference to it, so the counter is
    // destroyed after the consumer.
    int updates = 0;
    state::Consumer consumer(&widget, [&updates] { ++updates; });
    const auto sources = solution_flow::watchedFlowLookupSources(consumer);

    auto session = std::make_shared<NodeEditSessionContext>();
    session->node = lookupNode(kProblemNode, {});
    session->transaction = std::make_shared<NodeEditTransaction>();
    // An empty container gives null sessions and an empty mapping rather than a failure.
    EXPECT_EQ(sources.topSession(), nullptr);
    EXPECT_EQ(sources.sessionForNode(kProblemNode), nullptr);
    EXPECT_TRUE(sources.problemIdMapping().isEmpty());

    // One push has to serve both lookups: the session becomes the top of the stack and is also
    // found by its node's id.
    container->notifier(node_editing::nodeEditSessionStackProvider).push(session);
    // Pending events are processed before the counter is read, so an update delivered through the
    // event loop is included.
    test_support::drainEvents();
    EXPECT_GE(updates, 1);
    EXPECT_EQ(sources.topSession(), session);
    EXPECT_EQ(sources.sessionForNode(kProblemNode), session);

    // The count so far is kept because the push may have caused more than one update; the next
    // check asks only for a further one.
    const int before = updates;
    container->notifier(authoring::problemIdMappingProvider)
        .replace({{QStringLiteral("tmp-1"), kContentId}});
    test_support::drainEvents();
    EXPECT_GT(updates, before);
    EXPECT_EQ(sources.problemIdMapping().value(QStringLiteral("tmp-1")), kContentId);
    container->dispose();
}

}  // namespace
}  // namespace solution_flow_test
