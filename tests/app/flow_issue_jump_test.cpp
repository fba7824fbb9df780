// An issue of a problem's flow, tapped in the node editor pane's issue list, opens the flow edit
// page through the application's own provider, on the issue's segment with its field focused and
// highlighted; a summary's issue opens on the summary.

#include "../features/node_editor/node_edit_page_fixture.h"
#include "app/app_commands.h"
#include "features/flow_editor/segment/solution_segment_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "features/node_editor/panels/node_editor_panel_widgets.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/focus_highlight_frame.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "services/node_editing/stem_analysis.h"
#include "services/workspace/workspace_layout.h"
#include "shared/authoring/node_validation_hook.h"
#include "shared/solution_flow/step_summary_editor.h"
#include "support/temp_dir_fixture.h"

#include <QTextEdit>

#include <gtest/gtest.h>

namespace flow_issue_jump_test {
namespace {

using node_edit_page_test::idOf;
using node_edit_page_test::nodeNamed;
using node_edit_page_test::problemNamed;
using test_support::drainEvents;
using test_support::waitUntil;

// Builds a main-role segment whose id is derived from its text through idOf, so a test can name
// the segment again by repeating the same text. The text goes unescaped into a JSON string, so it
// must hold no double quote or backslash; the \n in the raw literal stays two characters and is
// read as a newline only when the JSON is parsed. With no stepKey passed, the field stays empty.
std::shared_ptr<protocol::SolutionSegment> jumpSegment(const QString &text,
                                                       std::optional<QString> stepKey = {}) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = idOf(text);
    segment->role = protocol::SolutionSegmentRole::main;
    segment->stepKey = std::move(stepKey);
    segment->derivationDelta = QStringLiteral(R"([{"insert":"%1\n"}])").arg(text);
    return segment;
}

// Puts one problem node and its two-segment flow into the spectrum and swaps node validation for a
// stub that reports whatever the test stored in finding. A test sets finding first, then calls
// showPane and then tapIssue, because the pane's alert is what gets tapped.
class FlowIssueJumpTest : public node_edit_page_test::NodeEditPageFixture {
protected:
    // The flow, the spectrum hook and the overrides are all put in place before the base SetUp is
    // called at the end.
    void SetUp() override {
        node = nodeNamed(QStringLiteral("甲节点"), protocol::ServerNodeKind::problem,
                         {problemNamed(QStringLiteral("jump-problem"))});
        flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
        // The id is written without braces, as in flowIssue; QUuid's default form has braces, and
        // the two strings would then differ.
        flow->scopeRefId = idOf(QStringLiteral("jump-problem")).toString(QUuid::WithoutBraces);
        auto stem = jumpSegment(QStringLiteral("题干"), node_editing::createStemAnalysisStepKey());
        auto step = jumpSegment(QStringLiteral("由 a>0 得 2a>0"));
        auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
        edge->fromSegmentId = stem->id;
        edge->toSegmentId = step->id;
        flow->segments = {stem, step};
        flow->edges = {edge};
        auto summary = std::make_shared<protocol::SolutionStepSummary>();
        // The step was created without a stepKey, so the summary takes its key from
        // effectiveStepKey; reading step->stepKey here would give an empty optional.
        summary->stepKey = node_editing::effectiveStepKey(*step);
        summary->summaryDelta = QStringLiteral(R"([{"insert":"2a 为正\n"}])");
        flow->stepSummaries = QList<std::shared_ptr<protocol::SolutionStepSummary>>{summary};
        spectrumSetup = [this](protocol::EditSpectrum &edit) {
            edit.spectrum->nodes = {node};
            edit.spectrum->rootNodeOrder = {node->id};
            edit.spectrum->spectrumVersion = 7;
            edit.spectrum->solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{flow};
        };
        // The lambda reads finding each time it is called, not when it is registered, so a test
        // can still set it after SetUp. A node with another id, or an empty finding, yields a
        // status with no issues.
        extraOverrides.push_back(authoring::validateNodeWithContextProvider.overrideWithValue(
            [this](const protocol::ServerNode &validated, const auto &, const auto &,
                   const auto &) {
                QList<app::ValidationIssue> issues;
                QStringList messages;
                if (validated.id == node->id && finding) {
                    issues.push_back(*finding);
                    messages.push_back(finding->message);
                }
                return authoring::NodeValidationStatus(issues, messages);
            }));
        // Uses the application's own override for the flow page, so the tap is tested through the
        // real wiring and not a stub.
        extraOverrides.push_back(app::solutionFlowEditPageOverride());
        NodeEditPageFixture::SetUp();
    }

    // The pane on the home page of the window's page stack, the node selected in it.
    void showPane() {
        showWindow(ui::Brightness::light, {1300, 820});
        auto *column = new QVBoxLayout(stack->topPage());
        column->setContentsMargins(0, 0, 0, 0);
        panel = new node_editor::NodeEditorPanel();
        column->addWidget(panel);
        drainEvents();
        root->notifier(tools::workspaceSelectedNodeProvider).set(mindmap().nodeById(node->id));
        // The alert can be missing until validation has reached the pane, so the body and the
        // alert are each checked for null before visibility. A failed ASSERT leaves only this
        // function, which is why the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] {
            auto *body = panel->findChild<node_editor::detail::_NodeEditorPanelBody *>();
            return body && body->issueAlert(node->id) && body->issueAlert(node->id)->isVisible();
        }));
        drainEvents();
    }

    // Gives null while any other kind of page is on top, which lets tapIssue poll it until the
    // flow page arrives.
    flow_editor::SolutionFlowEditPage *flowPage() const {
        return qobject_cast<flow_editor::SolutionFlowEditPage *>(stack->topPage());
    }

    // Taps the issue's row, as the author does, and waits for the flow page to show.
    flow_editor::SolutionFlowEditPage *tapIssue() {
        auto *body = panel->findChild<node_editor::detail::_NodeEditorPanelBody *>();
        const auto rows = body->issueAlert(node->id)->rows();
        // The function returns a value, so gtest's ASSERT macros, which need a void function,
        // can't be used; EXPECT records the failure and the empty case returns null by hand.
        EXPECT_EQ(rows.size(), 1);
        if (rows.isEmpty())
            return nullptr;
        EXPECT_TRUE(rows.first()->isJump());
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        flow_editor::SolutionFlowEditPage *page = nullptr;
        // The predicate also stores the page it finds, so after a timeout with no flow page on top
        // the result is null, and callers must check it.
        EXPECT_TRUE(waitUntil([&] { return (page = flowPage()) && page->isVisible(); }));
        drainEvents();
        return page;
    }

    test_support::ScopedPreferences preferences;
    std::shared_ptr<protocol::ServerNode> node;
    std::shared_ptr<protocol::SolutionFlow> flow = std::make_shared<protocol::SolutionFlow>();
    std::optional<app::ValidationIssue> finding;
    node_editor::NodeEditorPanel *panel = nullptr;
};

// Fills in the parts of the location that both tests share: node, problem and scope. The caller
// adds the target, either segmentId or stepKey, and the field.
app::ValidationIssue flowIssue(const QString &message) {
    app::ValidationIssue issue;
    issue.message = message;
    issue.source = app::IssueSource::solutionFlow;
    issue.location.nodeId = idOf(QStringLiteral("甲节点"));
    issue.location.problemContentId = idOf(QStringLiteral("jump-problem"));
    issue.location.scopeKind = protocol::SolutionFlowScopeKind::problem;
    issue.location.scopeRefId = idOf(QStringLiteral("jump-problem")).toString(QUuid::WithoutBraces);
    return issue;
}

TEST_F(FlowIssueJumpTest, ASegmentsIssueOpensThePageOnThatSegmentWithItsFieldHighlighted) {
    finding = flowIssue(QStringLiteral("第2步：推导过程待补充"));
    finding->location.segmentId = idOf(QStringLiteral("由 a>0 得 2a>0"));
    // The issue names the data field, derivationDelta, while the controller is expected to report
    // the editor's own field name, derivation.
    finding->location.field = QStringLiteral("derivationDelta");
    ASSERT_NO_FATAL_FAILURE(showPane());
    flow_editor::SolutionFlowEditPage *page = tapIssue();
    ASSERT_NE(page, nullptr) << "the app's provider pushed the flow page";
    EXPECT_EQ(page->controller()->flow()->id, flow->id) << "the map's flow for the problem";
    EXPECT_EQ(page->controller()->selectedSegmentId(), finding->location.segmentId);
    ASSERT_NE(page->segmentEditor(), nullptr);
    EXPECT_EQ(page->controller()->activeFocusField(), QStringLiteral("derivation"));
    // Highlight and keyboard focus are checked separately, since a frame can be highlighted
    // without its text edit having the focus.
    EXPECT_TRUE(page->segmentEditor()->anchor(QStringLiteral("derivation"))->isHighlighted());
    EXPECT_TRUE(page->selectionTextEditor()->textEdit()->hasFocus());
}

TEST_F(FlowIssueJumpTest, ASummarysIssueOpensThePageOnThatSummary) {
    finding = flowIssue(QStringLiteral("结论汇总待补充"));
    // The key is read from the flow built in SetUp, so it matches the summary whatever
    // effectiveStepKey returned.
    finding->location.stepKey = flow->stepSummaries->first()->stepKey;
    // The path carries the summary's index in the list, 0 for the single summary here, and is
    // expected to end up as the field summary.
    finding->location.field = QStringLiteral("stepSummaries.0.summaryDelta");
    ASSERT_NO_FATAL_FAILURE(showPane());
    flow_editor::SolutionFlowEditPage *page = tapIssue();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->controller()->selectedSummaryStepKey(), finding->location.stepKey);
    EXPECT_EQ(page->selectionKey(), "panel-summary-" + *finding->location.stepKey);
    ASSERT_NE(page->summaryEditor(), nullptr);
    EXPECT_EQ(page->controller()->activeFocusField(), QStringLiteral("summary"));
    EXPECT_TRUE(page->summaryEditor()->editor()->textEdit()->hasFocus());
}

}  // namespace
}  // namespace flow_issue_jump_test
