// Every rich text of the author's pages and dialogs refuses a page of megabytes pasted into it,
// in the program's own window against the fake server: signed in on the login page, an empty
// spectrum opened from his list, a node added from "添加第一个节点". Each text is clicked into and
// Ctrl+V pressed with 5 MB of a copied page and its plain text on the clipboard: one toast says
// that one paste adds at most so much (the final answer's own bound says it in its own words),
// the text stays as it was and no conversion begins. The texts: a problem node's title,
// statement and final answer, the formula dialog's (over the window, the toast over it); the
// flow page's fields and a step's summary; a section's title and body.

#include "app/app.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/final_answer_editor.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/editor/section/section_editor_body.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/restricted_final_answer.h"
#include "lib/ui/overlays.h"
#include "new_node_steps.h"
#include "paste_steps.h"
#include "services/node_editing/solution_flow/flow_model.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/solution_flow/step_summary_editor.h"
#include "support/drain_events.h"
#include "support/flow_canvas_points.h"
#include "support/toast_visibility.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>

namespace paste_bound_window_test {
namespace {

using test_support::waitUntil;

const QUuid pasteBoundAuthUserId =
    QUuid::fromString(QStringLiteral("5e1f7a2c-9b36-4d08-a4c7-3f2e8d6b1a94"));

class PasteBoundWindowTest : public app_test::NewSpectrumWindowTest {
protected:
    PasteBoundWindowTest()
        : NewSpectrumWindowTest(
              pasteBoundAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-0000000b0d17")),
              QStringLiteral("粘贴题谱")) {}

    // Ctrl+V of the page into every text in `scope`, the last one first; the final answer says
    // its own bound. (On the flow page, from a step's field, the first click into the ledger's
    // input below leaves the focus nowhere; the other way round it lands.)
    void expectEveryTextRefuses(const QWidget *scope, int atLeast) {
        QList<rich_text::Editor *> texts = app_test::editableTextsIn(scope);
        EXPECT_GE(texts.size(), atLeast);
        std::reverse(texts.begin(), texts.end());
        for (rich_text::Editor *text : texts) {
            const bool answer = text->controller()->maximumLength().has_value();
            SCOPED_TRACE(answer ? "the final answer" : text->objectName().toStdString());
            const QStringList said =
                answer ? QStringList{node_editor::FinalAnswerSection::tooLongTitle,
                                     node_editor::FinalAnswerSection::tooLongDescription(
                                         rich_text::restrictedFinalAnswerMaxCharacters)}
                       : app_test::pasteTooLongToast();
            EXPECT_EQ(app_test::toastsOfRefusedPaste(text, page.html, page.text), said);
        }
    }

    const app_test::CopiedPage page = app_test::copiedPage();
};

TEST_F(PasteBoundWindowTest, EveryTextOfAProblemAndItsFormulaDialogRefusesIt) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::ProblemQuillEditor *problem = app_test::addFirstProblem(*running, view);
    ASSERT_NE(problem, nullptr);
    node_editor::NodeEditPageScaffold *node =
        app_test::topNodeEditor(*running, QStringLiteral("编辑题型"));
    ASSERT_NE(node, nullptr);

    // The node's title, the statement and the final answer.
    ASSERT_NO_FATAL_FAILURE(expectEveryTextRefuses(node->page(), 3));

    // The formula dialog of the statement's toolbar, over the window: the toast shows over it.
    QAbstractButton *formula = app_test::statementToolbarButton(problem, QStringLiteral("formula"));
    ASSERT_NE(formula, nullptr);
    app_test::clickAt(formula);
    math_input::MathInputDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = qobject_cast<math_input::MathInputDialog *>(app_test::topDialogOf(window()));
        return dialog && dialog->isVisible();
    }));
    ASSERT_NO_FATAL_FAILURE(expectEveryTextRefuses(dialog, 1));
    QWidget *toast = app_test::toastWithText(window(), rich_text::Editor::pasteTooLongTitle);
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(test_support::seenInItsWindow(toast)) << "over the dialog";
}

TEST_F(PasteBoundWindowTest, EveryFieldOfTheFlowPageAndAStepsSummaryRefuseIt) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::ProblemQuillEditor *problem = app_test::addFirstProblem(*running, view);
    ASSERT_NE(problem, nullptr);

    // The flow page's fields, a new step selected.
    flow_editor::SolutionFlowEditPage *flow = app_test::startFlowFromStatement(*running, problem);
    ASSERT_NE(flow, nullptr);
    ASSERT_NO_FATAL_FAILURE(expectEveryTextRefuses(flow->rightScroll()->widget(), 1));

    // The step's summary, added on the canvas and opened.
    const QString step = node_editing::effectiveStepKey(*flow->controller()->selectedSegment());
    const std::optional<QPoint> add = test_support::flowAddSummaryPoint(flow->canvas(), step);
    ASSERT_TRUE(add) << "no 添加结论汇总 in the canvas's view";
    app_test::clickAt(flow->canvas()->surface(), Qt::LeftButton, *add);
    std::optional<QPoint> summary;
    ASSERT_TRUE(waitUntil([&] {
        return (summary = test_support::flowSummaryPoint(flow->canvas(), step)).has_value();
    }));
    app_test::clickAt(flow->canvas()->surface(), Qt::LeftButton, *summary);
    ASSERT_TRUE(waitUntil([&] { return flow->summaryEditor() != nullptr; }));
    ASSERT_NO_FATAL_FAILURE(expectEveryTextRefuses(flow->summaryEditor(), 1));
}

TEST_F(PasteBoundWindowTest, ASectionsTitleAndBodyRefuseIt) {
    mindmap_editor::EditMindMapView *view = openEmptySpectrum();
    ASSERT_NE(view, nullptr);
    node_editor::NodeEditPageScaffold *node = app_test::addFirstNode(
        *running, view, QStringLiteral("新增精讲节点"), QStringLiteral("编辑精讲"));
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        auto *body = node->page()->findChild<node_editor::SectionEditorBody *>();
        return body && body->editor();
    }));
    ASSERT_NO_FATAL_FAILURE(expectEveryTextRefuses(node->page(), 2));
}

}  // namespace
}  // namespace paste_bound_window_test
