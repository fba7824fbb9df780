// The arguments that open a node's content from the editor: the content source by the route's
// mode (and the errata session without a product), and the flow and index readers, which give
// the editor state current when asked rather than the one at opening.

#include "edit_mindmap_session.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/config/route_providers.h"
#include "shared/authoring/model/mindmap_editor_config.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace edit_mindmap_test {
namespace {

using node_editing::ProblemContentSource;
using node_editing::ProblemContentSourceKind;

// The name goes in twice: hashed or mapped through idOf for the id, and verbatim in scopeRefId,
// which is what flowNames reads back. Tests can therefore compare flows by plain names and in list
// order.
std::shared_ptr<protocol::SolutionFlow> flowNamed(const QString &name) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = idOf(name);
    flow->scopeRefId = name;
    return flow;
}

QStringList flowNames(const QList<node_editing::ConstFlowPtr> &flows) {
    QStringList names;
    for (const auto &flow : flows)
        names.push_back(flow->scopeRefId);
    return names;
}

// An editing session under the route's mode and product id.
struct RoutedSession {
    // By default the session holds one node "A" as its root and one flow "f1", the baseline the
    // tests compare against. Passing null for loaded leaves the session with an error in place of
    // an editor value.
    RoutedSession(app::MindmapEditorMode mode, std::optional<std::int64_t> productId,
                  EditSpectrumPtr loaded = makeEditSpectrum({makeNode("A")}, idsOf({"A"}),
                                                            QList{flowNamed("f1")}))
        : session(std::move(loaded)) {
        auto &container = *session.container();
        // The callbacks ignore what they receive; only the subscriptions matter. Both are taken
        // before the values are set and stay in holds for as long as the fixture lives.
        holds.push_back(container.listen(app::routeMindmapEditorModeProvider, [](auto, auto &) {}));
        holds.push_back(container.listen(app::routeSpectrumProductIdProvider, [](auto, auto &) {}));
        container.notifier(app::routeMindmapEditorModeProvider).set(mode);
        container.notifier(app::routeSpectrumProductIdProvider).set(productId);
        // Runs pending Qt events, so that work queued by the two changes is done before a test
        // reads the container.
        QCoreApplication::processEvents();
    }
    state::Container &container() { return *session.container(); }

    // Declaration order matters: members are destroyed in reverse, so the subscriptions in holds
    // are released while the session that owns the container still exists.
    Session session;
    std::vector<state::Subscription> holds;
};

TEST(ContentInitArgs, TheContentSourceFollowsTheRoutesMode) {
    struct SourceCase {
        const char *name;
        app::MindmapEditorMode mode;
        std::optional<std::int64_t> productId;
        // An empty optional means that both the resolver and the builder must throw for this row.
        std::optional<ProblemContentSource> expected;  // none: fails
    };
    const std::vector<SourceCase> cases{
        {"editable", app::MindmapEditorMode::editable, std::nullopt,
         ProblemContentSource::ownedSpectrum(7)},
        {"editable ignores a product", app::MindmapEditorMode::editable, 42,
         ProblemContentSource::ownedSpectrum(7)},
        {"errata with its product", app::MindmapEditorMode::errata, 42,
         ProblemContentSource::publishedProduct(42)},
        {"errata without a product", app::MindmapEditorMode::errata, std::nullopt, std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // A new session per row keeps one row's mode and product id from reaching the next. The
        // spectrum id passed below is 7 throughout, so an editable row gives ownedSpectrum(7) even
        // with product 42 set, while errata gives publishedProduct(42) and the 7 plays no part in
        // the source.
        RoutedSession routed(row.mode, row.productId);
        if (row.expected) {
            EXPECT_EQ(resolveMindmapProblemContentSource(routed.container(), 7), *row.expected);
            const auto args = buildMindmapContentInitArgs(routed.container(), nullptr, 7);
            ASSERT_TRUE(args->contentSource.has_value());
            EXPECT_EQ(*args->contentSource, *row.expected);
            EXPECT_EQ(args->effectiveContentSource(), *row.expected);
            continue;
        }
        // Each call gets its own try block, and ADD_FAILURE does not end the test, so the builder
        // is still checked if the resolver fails to throw.
        for (const auto &attempt : std::vector<std::function<void()>>{
                 [&] { resolveMindmapProblemContentSource(routed.container(), 7); },
                 [&] { buildMindmapContentInitArgs(routed.container(), nullptr, 7); }}) {
            try {
                attempt();
                ADD_FAILURE() << "expected a failure";
            } catch (const state::StateError &error) {
                // The whole message is compared, so rewording it where it is thrown means changing
                // it here too.
                EXPECT_STREQ(error.what(), "勘误会话缺少 spectrumProductId");
            }
        }
    }
}

TEST(ContentInitArgs, CarriesTheGivenNodeIndexAndTab) {
    RoutedSession routed(app::MindmapEditorMode::editable, std::nullopt);
    const ConstNodePtr node = routed.session.state().nodeById(idOf("A"));
    // A separate copy of the editor's index, so the equality check below compares pointers and
    // proves that this very object was carried through.
    const auto index = std::make_shared<mindmap::MindmapIndex>(routed.session.state().index());
    const auto args = buildMindmapContentInitArgs(routed.container(), index, 7,
                                                  {.initialProblemIndex = 2, .nodeIn = node});
    EXPECT_EQ(args->spectrumId, 7);
    EXPECT_EQ(args->node, node);
    EXPECT_EQ(args->index, index);
    EXPECT_EQ(args->initialProblemIndex, 2);
    EXPECT_FALSE(args->viewerReadonly) << "problems are loaded";
    EXPECT_FALSE(args->learningSpectrumId.has_value());
    ASSERT_TRUE(args->flowSource.has_value());
    ASSERT_TRUE(args->flowSource->flows.has_value());
    EXPECT_EQ(flowNames(*args->flowSource->flows), QStringList{"f1"});

    // Leaving out the options gives a null node and problem index 0, in contrast to the 2 asked
    // for above.
    const auto fresh = buildMindmapContentInitArgs(routed.container(), index, 7);
    EXPECT_EQ(fresh->node, nullptr) << "a new, empty node";
    EXPECT_EQ(fresh->initialProblemIndex, 0);
    EXPECT_NE(fresh, args) << "each opening has its own record";
}

TEST(ContentInitArgs, ReadersGiveTheEditorStateWhenAsked) {
    RoutedSession routed(app::MindmapEditorMode::editable, std::nullopt);
    // Copied before "B" is added, so it can never contain that node; finding "B" later proves that
    // the answer came from the editor.
    const auto opened = std::make_shared<mindmap::MindmapIndex>(routed.session.state().index());
    const auto args = buildMindmapContentInitArgs(routed.container(), opened, 7);
    EXPECT_EQ(flowNames(args->effectiveSolutionFlows()), QStringList{"f1"});
    EXPECT_FALSE(args->effectiveIndex()->nodeMap().contains(idOf("B")));

    routed.session.notifier().addNode(makeNode("B"), 2);
    const QList<FlowPtr> later{flowNamed("f1"), flowNamed("f2")};
    // The patch replaces the whole flow list and ignores the state it is handed, so "f1" has to be
    // listed again to be kept.
    ASSERT_TRUE(routed.session.notifier().applyHistoryPatch([&](const EditMindmapState &) {
        HistoryPatch patch;
        patch.solutionFlows = FlowList::fromRange(later.begin(), later.end());
        return std::optional<HistoryPatch>(patch);
    }));

    // The same args object, built before the edits, now reports both flows because its reader asks
    // the editor again.
    EXPECT_EQ(flowNames(args->effectiveSolutionFlows()), (QStringList{"f1", "f2"}));
    EXPECT_EQ(flowNames(*args->flowSource->flows), QStringList{"f1"})
        << "the stored flows stay those of the opening";
    EXPECT_TRUE(args->effectiveIndex()->nodeMap().contains(idOf("B")));
    EXPECT_EQ(args->index, opened);

    // Undo takes back the latest step, the flow patch, and the reader follows the state backwards
    // as well: from f1, f2 to f1.
    routed.session.notifier().undo();
    EXPECT_EQ(flowNames(args->effectiveSolutionFlows()), QStringList{"f1"});
}

TEST(ContentInitArgs, WithoutAnEditorValueTheGivenIndexAndNoFlowsStand) {
    RoutedSession routed(app::MindmapEditorMode::editable, std::nullopt, nullptr);
    ASSERT_TRUE(routed.session.value().hasError());
    const auto given = std::make_shared<mindmap::MindmapIndex>();
    const auto args = buildMindmapContentInitArgs(routed.container(), given, 7);
    ASSERT_TRUE(args->flowSource.has_value());
    // The flow source itself exists but its list is unset, which differs from a list that is set
    // and empty; the reader turns the unset list into an empty result.
    EXPECT_FALSE(args->flowSource->flows.has_value());
    EXPECT_TRUE(args->effectiveSolutionFlows().isEmpty());
    EXPECT_EQ(args->effectiveIndex(), given);
}

TEST(ContentInitArgs, ReadersOutliveTheirContainerSafely) {
    // Declared outside the block so that the arguments survive the session and its container.
    node_editing::ContentInitArgsPtr args;
    const auto given = std::make_shared<mindmap::MindmapIndex>();
    {
        RoutedSession routed(app::MindmapEditorMode::editable, std::nullopt);
        args = buildMindmapContentInitArgs(routed.container(), given, 7);
        // While the container lives, the editor's index takes precedence over the empty one given.
        EXPECT_NE(args->effectiveIndex(), given);
    }
    // With the container gone, the readers fall back to what the record itself holds: the given
    // index and the flow list stored when it was built.
    EXPECT_EQ(args->effectiveIndex(), given);
    EXPECT_EQ(flowNames(args->effectiveSolutionFlows()), QStringList{"f1"})
        << "the flows stored at opening";
}

}  // namespace
}  // namespace edit_mindmap_test
