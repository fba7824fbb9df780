// The full-page node editor of a narrow window, through the program's own window against the
// fake server: the author signs in, opens his spectrum from its card, taps the problem node on
// the map and chooses "编辑节点" in its sheet. Leaving the page asks "确认返回" only after a
// change (not after opening and leaving the flow page, nor after scrolling) and one "确定"
// leaves; a formula inserted into the statement from its toolbar leaves the keyboard in the
// statement, after the formula. Clicks land where the pointer is and keys where the focus is.

#include "author_window_data.h"
#include "author_window_fixture.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/node_sheet.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/node_editor_navigation.h"
#include "features/node_editor/title_editor_section.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "map_walk_steps.h"
#include "shared/formulas/math_embed.h"
#include "shared/math_input/math_input_dialog.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/node_content/toolbar/node_rich_toolbar.h"
#include "widgets/shared/app_controls.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

namespace {

using test_support::waitUntil;

const QUuid kPageAuthUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c610"));
const QUuid kPageAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c620"));
const QUuid kPageNodeId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c630"));
const QUuid kPageContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000c640"));

// The author's spectrum 6: one problem node whose problem has its statement.
std::shared_ptr<protocol::EditSpectrum> pageSpectrum() {
    auto node = app_test::savedProblemNode(kPageNodeId, "一道例题", kPageContentId, kPageAuthUserId,
                                           app_test::sampleStatementJson());
    return app_test::authorsSpectrum(6, QStringLiteral("不等式"), {node}, {kPageNodeId});
}

class NodePageWindowTest : public app_test::AuthorWindowTest {
protected:
    NodePageWindowTest()
        : AuthorWindowTest(kPageAuthUserId, kPageAuthorId, pageSpectrum()) {}

    QWidget *topPage() const { return running->window->app()->pageStack()->topPage(); }
    template <class T>
    T *onTop() const {
        QWidget *page = topPage();
        if (!page)
            return nullptr;
        if (auto *itself = qobject_cast<T *>(page); itself && itself->isVisible())
            return itself;
        for (T *found : page->findChildren<T *>())
            if (found->isVisible())
                return found;
        return nullptr;
    }

    // Signed in at 1024 × 700, the spectrum opened from its card: the narrow editing page.
    mindmap_editor::MindmapEditPage *
    openMap(app_test::RunClock runClock = app_test::RunClock::fake) {
        [&] {
            ASSERT_NO_FATAL_FAILURE(launch(QSize(1024, 700), runClock));
            ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
            ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        }();
        return waitForMap();
    }
    mindmap_editor::MindmapEditPage *waitForMap() {
        mindmap_editor::MindmapEditPage *page = nullptr;
        const bool shown = waitUntil([&] {
            page = onTop<mindmap_editor::MindmapEditPage>();
            return page && page->body() && page->body()->editView() &&
                   page->body()->editView()->chipOf(kPageNodeId) && !overlayShown();
        });
        return shown ? page : nullptr;
    }

    // The node tapped on the map, "编辑节点" in its sheet: the node's full page.
    node_editor::NodeEditPageScaffold *openNodePage(mindmap_editor::MindmapEditPage *page) {
        [&] {
            ASSERT_NE(page, nullptr);
            mindmap::MindmapView *map = page->body()->editView()->mapView();
            app_test::tapNodeChip(map, kPageNodeId);
            mindmap_editor::NodeSheetContent *sheet = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                ui::Overlay *top = topOverlay();
                sheet = top ? top->findChild<mindmap_editor::NodeSheetContent *>() : nullptr;
                auto *panel = qobject_cast<ui::Sheet *>(top);
                return sheet && !sheet->tiles().isEmpty() &&
                       app_test::placed(sheet->tiles().first()) && panel &&
                       panel->content()->geometry() == panel->panelGeometry();
            }));
            app_test::clickAt(sheet->tiles().first());
        }();
        node_editor::NodeEditPageScaffold *scaffold = nullptr;
        const bool shown = waitUntil([&] {
            scaffold = onTop<node_editor::NodeEditPageScaffold>();
            return scaffold && scaffold->page()->saveButton() &&
                   scaffold->page()->findChild<node_editor::ProblemQuillEditor *>() &&
                   app_test::placed(scaffold->backButton()->button()) && !overlayShown();
        });
        return shown ? scaffold : nullptr;
    }

    // An overlay that shows: one covered by the page pushed over it holds nothing.
    bool overlayShown() const {
        for (const ui::Overlay *overlay : ui::Overlay::openOverlays(window()))
            if (overlay->isVisible())
                return true;
        return false;
    }

    rich_text::Editor *statementOf(node_editor::NodeEditPageScaffold *scaffold) const {
        auto *problem = scaffold->page()->findChild<node_editor::ProblemQuillEditor *>();
        return problem ? problem->contentEditor() : nullptr;
    }
};

// Opened, scrolled down to the flow card, the flow page opened from it and left by its own back
// arrow without a change: the node page leaves at once. After a title typed in, the arrow asks,
// and one "确定" leaves.
TEST_F(NodePageWindowTest, TheNodePageAsksOnlyAfterAChangeAndOneConfirmationLeaves) {
    mindmap_editor::MindmapEditPage *map = openMap();
    ASSERT_NE(map, nullptr);
    node_editor::NodeEditPageScaffold *scaffold = openNodePage(map);
    ASSERT_NE(scaffold, nullptr);
    EXPECT_EQ(scaffold->header()->title(), QStringLiteral("编辑题型"));

    ui::Button *flowCard = nullptr;
    for (ui::Button *button : scaffold->page()->findChildren<ui::Button *>())
        if (button->text() == QStringLiteral("进入逻辑脉络编辑器"))
            flowCard = button;
    ASSERT_NE(flowCard, nullptr);
    ASSERT_TRUE(app_test::wheelIntoView(flowCard));
    EXPECT_GT(scaffold->scrollArea()->verticalScrollBar()->value(), 0) << "scrolled";
    app_test::clickAt(flowCard);
    flow_editor::SolutionFlowEditPage *flowPage = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        flowPage = onTop<flow_editor::SolutionFlowEditPage>();
        return flowPage && app_test::placed(flowPage->backButton()->button());
    }));
    app_test::clickAt(flowPage->backButton()->button());
    ASSERT_TRUE(waitUntil([&] {
        return onTop<node_editor::NodeEditPageScaffold>() == scaffold &&
               app_test::placed(scaffold->backButton()->button());
    })) << "the flow page left without a question";
    EXPECT_FALSE(overlayShown());

    app_test::clickAt(scaffold->backButton()->button());
    EXPECT_EQ(topOverlay<ui::Dialog>(), nullptr) << "nothing changed, yet it asks";
    ASSERT_EQ(waitForMap(), map) << "the page left at once";

    // A title typed in: the arrow asks, and the first "确定" leaves.
    scaffold = openNodePage(map);
    ASSERT_NE(scaffold, nullptr);
    QTextEdit *title = scaffold->page()->titleSection()->editor()->textEdit();
    app_test::clickAt(title);
    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("xy")));
    app_test::clickAt(scaffold->backButton()->button());
    ui::Dialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = topOverlay<ui::Dialog>();
        return dialog && app_test::placed(dialog->actions().last());
    }));
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("确认返回"));
    bool asks = false;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        asks |= label->text() == QStringLiteral("返回将丢失题型节点的修改，是否确定？");
    EXPECT_TRUE(asks);
    ASSERT_EQ(dialog->actions().last()->text(), QStringLiteral("确定"));
    app_test::clickAt(dialog->actions().last());
    ASSERT_EQ(waitForMap(), map) << "one 确定 leaves the page";
    EXPECT_EQ(running->window->app()->pageStack()->router()->stack().size(), 2);
}

// "插入公式" on the statement's toolbar, a formula typed into the dialog, "插入": the keys typed
// next land in the statement right after the formula.
TEST_F(NodePageWindowTest, KeysTypedAfterAFormulaInsertedIntoTheStatementFollowIt) {
    node_editor::NodeEditPageScaffold *scaffold = openNodePage(openMap());
    ASSERT_NE(scaffold, nullptr);
    rich_text::Editor *statement = statementOf(scaffold);
    ASSERT_NE(statement, nullptr);
    ASSERT_TRUE(app_test::wheelIntoView(statement));
    app_test::clickAt(statement->textEdit()->viewport());
    ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_End, Qt::ControlModifier));
    rich_text::Controller *controller = statement->controller();
    const qsizetype end = controller->length() - 1;
    ASSERT_EQ(controller->selection(), rich_text::TextSelection::collapsed(end));

    QAbstractButton *formula = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *toolbar : window()->findChildren<node_content::NodeRichToolbar *>())
            if (toolbar->isVisible() && toolbar->controller() == controller)
                if (QWidget *control = toolbar->control(QStringLiteral("formula")))
                    if (control->isVisible()) {
                        formula = qobject_cast<QAbstractButton *>(control);
                        if (!formula)
                            formula = control->findChild<QAbstractButton *>();
                    }
        return app_test::placed(formula);
    })) << "the statement's toolbar offers 插入公式";
    app_test::clickAt(formula);
    math_input::MathInputDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = topOverlay<math_input::MathInputDialog>();
        return dialog && app_test::placed(dialog->confirmButton());
    }));
    EXPECT_EQ(dialog->confirmButton()->text(), QStringLiteral("插入"));
    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("x")));
    app_test::clickAt(dialog->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return !overlayShown(); }));

    ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(QStringLiteral("ab")));
    EXPECT_EQ(QApplication::focusWidget(), statement->textEdit());
    const auto found = formulas::findSelectedMathEmbed(
        rich_text::Controller(controller->document(), rich_text::TextSelection::collapsed(end)));
    ASSERT_TRUE(found) << "the formula stands where the caret was";
    EXPECT_EQ(found->latex, QStringLiteral("x"));
    EXPECT_EQ(controller->document().slice(end + 1, end + 3).plainText(), QStringLiteral("ab"))
        << "the keys follow the formula";
    EXPECT_EQ(controller->selection(), rich_text::TextSelection::collapsed(end + 3));
}

}  // namespace
