// A legacy flow (segments, no edges) whose first segment is a merge segment and which has no
// main segment, reached as the author reaches it: signed in, his list opened from the home, the
// spectrum opened from its card, the problem tapped on the map and the problem tab's flow card
// "进入逻辑脉络编辑器" pressed. "一键迁移" gives the flow edges; the page shows none of the
// structure's faults ("存在环路", "缺少初始步骤", "缺少最终结论步骤"), and the flow saved back into
// the node editor has no cycle and one start.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/node_editor/editor/node_editor.h"
#include "flow_entry_window_steps.h"
#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/node_editing/node_edit_transaction.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/drain_events.h"
#include "support/painted_text.h"

#include <QHash>
#include <QScrollArea>
#include <QSet>

#include <gtest/gtest.h>

namespace legacy_flow_migration_window_test {
namespace {

using test_support::waitUntil;
using Role = protocol::SolutionSegmentRole;

// The ids are fixed because several steps must name the same records: legacyAuthUserId goes to
// both the fixture and the problem node, and legacyProblemId is the node the test later opens on
// the map.
const QUuid legacyAuthUserId =
    QUuid::fromString(QStringLiteral("8f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f7a"));
const QUuid legacyRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e01"));
const QUuid legacyProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e02"));
// legacyFlowOf writes this id, not legacyProblemId, into the flow's scopeRefId, and the problem
// node is built with it too. The two uses must stay equal, since this id is what ties the flow to
// the problem.
const QUuid legacyContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e03"));

// A saved legacy flow of the problem: one segment per role, each with a derivation, no edges.
std::shared_ptr<protocol::SolutionFlow> legacyFlowOf(const QList<Role> &roles) {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000e04"));
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = legacyContentId.toString(QUuid::WithoutBraces);
    // One counter numbers both texts of a segment. It is raised while the stepKey is built, so
    // that line must stay before the derivation: the first segment gets "legacy-1" and "第 1 段的推导".
    int number = 0;
    for (const Role role : roles) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = QUuid::createUuid();
        segment->type = protocol::SolutionSegmentType::logical;
        segment->role = role;
        segment->stepKey = QStringLiteral("legacy-%1").arg(++number);
        // In the raw string the \n stays a backslash and an n, which is the JSON escape for a line
        // break; a real line break there would make the JSON invalid.
        segment->derivationDelta = QStringLiteral(R"([{"insert":"第 %1 段的推导\n"}])").arg(number);
        flow->segments.append(segment);
    }
    // The edges are left empty, which is what the editor page's legacy banner depends on in this
    // test.
    return flow;
}

std::shared_ptr<protocol::EditSpectrum> legacySpectrum(const QList<Role> &roles) {
    using app_test::serverNode;
    auto problemNode =
        app_test::savedProblemNode(legacyProblemId, "一道旧题", legacyContentId, legacyAuthUserId,
                                   app_test::sampleStatementJson());
    auto spectrum = app_test::authorsSpectrum(
        12, QStringLiteral("旧版脉络"),
        {serverNode(legacyRootId, "旧版脉络", {legacyProblemId}), problemNode}, {legacyRootId});
    // The flow hangs on the spectrum, beside the nodes and not inside the problem node.
    spectrum->spectrum->solutionFlows =
        QList<std::shared_ptr<protocol::SolutionFlow>>{legacyFlowOf(roles)};
    return spectrum;
}

// Starts, and whether every segment is taken by a walk from the starts (no cycle).
struct LegacyFlowShape {
    // Counts the segments that no edge enters. A segment with no edges at all counts too, so an
    // unmigrated flow of three segments has three starts.
    int starts = 0;
    bool acyclic = false;
};

// Takes segments in topological order: one joins the queue once all edges into it have been
// walked. With edges 1→2 and 1→3 the queue grows from one entry to three, so starts is 1 and
// acyclic is true. With 1→2, 2→3 and 3→2, segment 2 keeps an unwalked edge, the queue stops at one
// entry and acyclic is false.
LegacyFlowShape legacyFlowShapeOf(const protocol::SolutionFlow &flow) {
    QHash<QUuid, int> inDegree;
    QHash<QUuid, QList<QUuid>> outgoing;
    for (const auto &segment : flow.segments)
        inDegree.insert(segment->id, 0);
    for (const auto &edge : flow.edges) {
        // A repeated edge is counted twice here and walked twice below, so duplicates don't look
        // like a cycle.
        ++inDegree[edge->toSegmentId];
        outgoing[edge->fromSegmentId].append(edge->toSegmentId);
    }
    LegacyFlowShape shape;
    QList<QUuid> queue;
    for (const auto &segment : flow.segments)
        if (inDegree.value(segment->id) == 0)
            queue.append(segment->id);
    // Read before the walk, which appends to the same queue; afterwards the size would count the
    // reached segments as well.
    shape.starts = int(queue.size());
    // Goes by index because the queue grows inside the loop, which could invalidate iterators.
    for (qsizetype at = 0; at < queue.size(); ++at)
        for (const auto &target : outgoing.value(queue[at]))
            if (--inDegree[target] == 0)
                queue.append(target);
    // An empty flow passes as acyclic with zero starts, so callers check starts as well.
    shape.acyclic = queue.size() == flow.segments.size();
    return shape;
}

struct LegacyRow {
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // characters GoogleTest accepts there.
    const char *name;
    QList<Role> roles;
};

class LegacyFlowMigrationWindowTest : public app_test::AuthorWindowTest,
                                      public testing::WithParamInterface<LegacyRow> {
protected:
    // GetParam is static and is set before the fixture is constructed, so the base class can
    // already receive the spectrum built from this case's roles.
    LegacyFlowMigrationWindowTest()
        : AuthorWindowTest(
              legacyAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af7a")),
              legacySpectrum(GetParam().roles)) {}

    flow_editor::SolutionFlowEditPage *flowPage() const { return app_test::topFlowPage(*running); }
    // Scrolls every scroll area above the widget, since they may be nested, then lets the pending
    // events run so that the following click uses the new position.
    static void scrollIntoView(QWidget *widget) {
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up))
                area->ensureWidgetVisible(widget);
        test_support::drainEvents();
    }

    mindmap_editor::MindmapPanel *panel = nullptr;
};

TEST_P(LegacyFlowMigrationWindowTest, MigratingAMergeHeadedFlowWritesNoLoop) {
    // A fatal assertion inside a helper returns only from that helper; the wrapper makes it end
    // the test too.
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    ASSERT_NE(panel = app_test::openNodeInPane(window(), legacyProblemId), nullptr);

    // The problem tab's card of the legacy flow, and its way into the editor.
    solution_flow::SolutionFlowPreview *card = nullptr;
    // Waiting for as many cards as roles makes sure the whole flow is drawn before its editor is
    // opened.
    ASSERT_TRUE(waitUntil([&] {
        card = visible<solution_flow::SolutionFlowPreview>();
        return card && card->editorButton() && card->canvasArea() &&
               qsizetype(card->canvasArea()->canvas()->cards().size()) == GetParam().roles.size();
    }));
    scrollIntoView(card->editorButton());
    flow_editor::SolutionFlowEditPage *page = app_test::openFlowFromCard(*running, card);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->controller()->flow()->segments.size(), GetParam().roles.size());
    ASSERT_TRUE(page->legacyBanner() && page->legacyBanner()->isVisible());

    // "一键迁移".
    ASSERT_EQ(page->migrateButton()->text(), QStringLiteral("一键迁移"));
    app_test::clickAt(page->migrateButton());
    // The hidden banner is the signal that migration is done, so the flow is inspected only after
    // this wait.
    ASSERT_TRUE(waitUntil([&] { return !page->legacyBanner()->isVisible(); }))
        << "the banner goes once the flow has edges";
    const auto &migrated = *page->controller()->flow();
    EXPECT_FALSE(migrated.edges.isEmpty());
    const LegacyFlowShape onPage = legacyFlowShapeOf(migrated);
    EXPECT_TRUE(onPage.acyclic);
    EXPECT_EQ(onPage.starts, 1);

    // What the page shows: no structural fault among its warnings.
    test_support::drainEvents();
    // Joined without a separator, so a warning painted in consecutive pieces can still be found.
    const QString shown = test_support::paintedTexts(page).join(QString());
    // The last text, several starts, is the on-screen counterpart of the starts == 1 check above.
    for (const char *fault : {"存在环路", "缺少初始步骤", "缺少最终结论步骤", "存在多个起点"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(fault))) << fault << "\n"
                                                               << shown.toStdString();
    // Guards the absences above: if no text had been collected, they would all pass.
    EXPECT_TRUE(shown.contains(QStringLiteral("缺少“命中子题型”")))
        << "the page's warnings are read: the segments still lack their claims\n"
        << shown.toStdString();

    // Saved back into the node editor, through the warnings' question.
    app_test::clickAt(page->saveButton());
    ASSERT_NO_FATAL_FAILURE(app_test::answerDialog(window(), QStringLiteral("保存草稿并返回")));
    ASSERT_TRUE(waitUntil([&] { return flowPage() == nullptr; }));
    node_editor::NodeEditPage *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = visible<node_editor::NodeEditPage>()); }));
    ASSERT_TRUE(editor->transaction());
    // Kept in a local so that the reference to the first draft stays valid through the checks
    // below.
    const auto drafts = editor->transaction()->solutionFlowDrafts();
    ASSERT_EQ(drafts.size(), 1);
    const auto &saved = *drafts.first();
    EXPECT_EQ(saved.segments.size(), GetParam().roles.size());
    // The same walk is repeated on the draft, because a correct flow on the page doesn't prove
    // that saving handed over the same edges.
    const LegacyFlowShape savedShape = legacyFlowShapeOf(saved);
    EXPECT_TRUE(savedShape.acyclic);
    EXPECT_EQ(savedShape.starts, 1);
}

// The shapes cover one branch after the merge, two branches in a row, and a second merge that ends
// the flow.
INSTANTIATE_TEST_SUITE_P(
    Shapes, LegacyFlowMigrationWindowTest,
    testing::Values(LegacyRow{"MergeThenBranch", {Role::merge, Role::branch}},
                    LegacyRow{"MergeThenTwoBranches", {Role::merge, Role::branch, Role::branch}},
                    LegacyRow{"MergeBranchMerge", {Role::merge, Role::branch, Role::merge}}),
    [](const testing::TestParamInfo<LegacyRow> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace legacy_flow_migration_window_test
