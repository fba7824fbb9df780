// The window dragged across the split width (1,100) while the node editor beside the map holds
// work the author has not confirmed, in the program's own window against the fake server: he
// signs in, opens his spectrum from its card at 1280 × 800, taps the problem node on the map and
// works in the pane's editor; the window is then resized to 1000 wide (the single editing page)
// and back to 1280. What he typed into the title, the flow he made with the statement's
// "逻辑脉络" and brought back with "保存并返回" (also with the flow page still open while the
// window narrows) and the child he added with "新增子节点" are still in the pane; nothing of it
// reached the map until his "确定". A full node page opened in a narrow window keeps its draft
// when the window widens under it.

#include "app/app.h"
#include "app/author_workspace.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/edit_mindmap_page.h"
#include "features/mindmap_editor/widgets/mindmap_back_action.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_sync_actions.h"
#include "features/mindmap_editor/widgets/node_sheet.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/editor/problem/child_nodes_list_view.h"
#include "features/node_editor/editor/problem/problem_quill_editor.h"
#include "features/node_editor/node_editor_navigation.h"
#include "features/node_editor/panels/node_editor_panel.h"
#include "features/node_editor/title_editor_section.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/title_delta.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "map_walk_steps.h"
#include "new_node_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/app_theme_settings.h"
#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "widgets/shared/app_controls.h"
#include "window_walk_steps.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace layout_switch_window_test {
namespace {

using app_test::clickAt;
using test_support::waitUntil;
using PanelBody = node_editor::detail::_NodeEditorPanelBody;

const QUuid switchAuthUserId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d101"));
const QUuid switchAuthorId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d102"));
const QUuid nodeId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d103"));
const QUuid contentId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000d104"));

constexpr int wideWidth = 1280;
constexpr int narrowWidth = 1000;
constexpr int windowHeight = 800;

// The author's spectrum 21: one problem node "母题" whose problem has its statement and no flow.
std::shared_ptr<protocol::EditSpectrum> switchSpectrum() {
    auto node = app_test::savedProblemNode(nodeId, "母题", contentId, switchAuthUserId,
                                           app_test::sampleStatementJson(), std::nullopt);
    return app_test::authorsSpectrum(21, QStringLiteral("不等式"), {node}, {nodeId});
}

class LayoutSwitchWindowTest : public app_test::AuthorWindowTest {
protected:
    LayoutSwitchWindowTest()
        : AuthorWindowTest(switchAuthUserId, switchAuthorId, switchSpectrum()) {}

    // Signed in from the login page and the spectrum opened from his list, in a window of this
    // width: its map once it shows.
    mindmap_editor::EditMindMapView *openSpectrum(int width) {
        [&] {
            ASSERT_NO_FATAL_FAILURE(launch(QSize(width, windowHeight), app_test::RunClock::fake));
            ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
            ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
        }();
        return waitForMap(width >= 1100);
    }

    // The map of the layout the window's width calls for, once it shows the node.
    mindmap_editor::EditMindMapView *waitForMap(bool wide) {
        mindmap_editor::EditMindMapView *view = nullptr;
        const bool shown = waitUntil([&] {
            const bool layoutShown = wide ? visible<app::AuthorWorkspace>() != nullptr
                                          : visible<mindmap_editor::MindmapEditPage>() != nullptr;
            view = visible<mindmap_editor::EditMindMapView>();
            return layoutShown && view && view->chipOf(nodeId).has_value();
        });
        EXPECT_TRUE(shown) << "the " << (wide ? "split workspace" : "single editing page");
        test_support::drainEvents();
        return shown ? view : nullptr;
    }

    // The author's drag of the window's edge to this width; the map of the layout it calls for.
    mindmap_editor::EditMindMapView *dragWindowTo(int width) {
        window()->resize(width, windowHeight);
        return waitForMap(width >= 1100);
    }

    // The pane's editor of the node, once it shows with its problem.
    node_editor::NodeEditPage *paneEditor() const {
        node_editor::NodeEditPage *editor = nullptr;
        const bool shown = waitUntil([&] {
            auto *body = visible<PanelBody>();
            editor = body ? body->page(nodeId) : nullptr;
            return editor && editor->isVisible() && editor->saveButton() &&
                   app_test::problemEditorOf(editor);
        });
        EXPECT_TRUE(shown) << "the node's editor in the workspace's pane";
        test_support::drainEvents();
        return shown ? editor : nullptr;
    }

    // A tap on the node's chip on the wide map: its editor in the pane.
    node_editor::NodeEditPage *tapTheNode(mindmap_editor::EditMindMapView *view) {
        if (!view)
            return nullptr;
        mindmap::MindmapView *map = view->mapView();
        app_test::tapNodeChip(map, nodeId);
        return paneEditor();
    }

    // The title of the node as the map holds it.
    static QString mapTitle(mindmap_editor::EditMindMapView *view) {
        const auto &value = state::Container::of(view)->read(authoring::editMindmapProvider);
        const auto node = value.hasData() ? value.value()->nodeById(nodeId) : nullptr;
        return node ? rich_text::titleDeltaToPlainText(node->title).trimmed() : QString();
    }
    // The flows the map holds.
    static int mapFlowCount(mindmap_editor::EditMindMapView *view) {
        const auto &value = state::Container::of(view)->read(authoring::editMindmapProvider);
        return value.hasData() ? int(value.value()->history().solutionFlows.size()) : -1;
    }
    // The node's children as the map holds them.
    static int mapChildCount(mindmap_editor::EditMindMapView *view) {
        const auto &value = state::Container::of(view)->read(authoring::editMindmapProvider);
        const auto node = value.hasData() ? value.value()->nodeById(nodeId) : nullptr;
        return node ? int(node->childrenIds.size()) : -1;
    }

    // The wide map's state line.
    QString stateLine() const {
        auto *actions = visible<mindmap_editor::MindmapSyncActions>();
        return actions && actions->stateLabel() ? actions->stateLabel()->text() : QString();
    }

    // The title's text typed at its end, as the author does: a click into it, Ctrl+End, keys.
    void typeAtTheTitlesEnd(node_editor::NodeEditPage *editor, const QString &text) {
        ASSERT_NE(editor, nullptr);
        QTextEdit *title = editor->titleSection()->editor()->textEdit();
        app_test::wheelIntoView(title);
        clickAt(title->viewport());
        ASSERT_TRUE(title->hasFocus()) << "the click gave the title the focus";
        ASSERT_NO_FATAL_FAILURE(app_test::pressKey(Qt::Key_End, Qt::ControlModifier));
        ASSERT_NO_FATAL_FAILURE(app_test::typeKeys(text));
    }

    // "确定" of an editor, scrolled into view first.
    void confirm(node_editor::NodeEditPage *editor) {
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(app_test::pressInView(editor->saveButton()));
    }

    // The step's card on the flow card that the problem's statement shows, scrolled into view;
    // false while it is not drawn.
    static bool statementShowsStep(node_editor::NodeEditPage *editor, const QUuid &stepId) {
        node_editor::ProblemQuillEditor *problem =
            editor ? app_test::problemEditorOf(editor) : nullptr;
        auto *card = problem ? problem->contentEditor()
                                   ->textEdit()
                                   ->viewport()
                                   ->findChild<solution_flow::SolutionFlowPreview *>()
                             : nullptr;
        if (!card || !card->isVisible())
            return false;
        app_test::wheelIntoView(card);
        return card->canvasArea() && card->canvasArea()->canvas()->cardFor(stepId);
    }

    // The statement's "逻辑脉络", a logical step inserted: the flow page and the step's id.
    std::pair<flow_editor::SolutionFlowEditPage *, QUuid>
    startAFlow(node_editor::NodeEditPage *editor) {
        flow_editor::SolutionFlowEditPage *page = nullptr;
        QUuid stepId;
        [&] {
            page = app_test::startFlowFromStatement(*running, app_test::problemEditorOf(editor));
            ASSERT_NE(page, nullptr);
            stepId = page->controller()->flow()->segments.last()->id;
        }();
        return {page, stepId};
    }

    // The node tapped on the narrow map, "编辑节点" in its sheet: the node's full page.
    node_editor::NodeEditPageScaffold *openFullNodePage(mindmap_editor::EditMindMapView *view) {
        app_test::tapNodeChip(view->mapView(), nodeId);
        mindmap_editor::NodeSheetContent *sheet = nullptr;
        if (!waitUntil([&] {
                ui::Overlay *top = topOverlay();
                if (top)
                    test_support::finishAnimations(top);
                sheet = top ? top->findChild<mindmap_editor::NodeSheetContent *>() : nullptr;
                return sheet && !sheet->tiles().isEmpty() &&
                       app_test::placed(sheet->tiles().first());
            })) {
            ADD_FAILURE() << "the node's sheet";
            return nullptr;
        }
        clickAt(sheet->tiles().first());
        node_editor::NodeEditPageScaffold *scaffold = nullptr;
        const bool shown = waitUntil([&] {
            return (scaffold = app_test::topNodeEditor(*running, QStringLiteral("编辑题型"))) &&
                   app_test::problemEditorOf(scaffold->page()) &&
                   app_test::placed(scaffold->backButton()->button());
        });
        EXPECT_TRUE(shown) << "the node's full page";
        return shown ? scaffold : nullptr;
    }
};

// ---- the title -----------------------------------------------------------------------------

TEST_F(LayoutSwitchWindowTest, ATitleTypedInThePaneIsStillThereAfterANarrowWindow) {
    mindmap_editor::EditMindMapView *view = openSpectrum(wideWidth);
    node_editor::NodeEditPage *editor = tapTheNode(view);
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(typeAtTheTitlesEnd(editor, QStringLiteral("ZZ")));
    ASSERT_EQ(editor->titleController()->document().plainText().trimmed(),
              QStringLiteral("母题ZZ"));
    ASSERT_TRUE(waitUntil([&] { return stateLine() == QStringLiteral("有待确认草稿"); }))
        << stateLine().toStdString();

    view = dragWindowTo(narrowWidth);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(mapTitle(view), QStringLiteral("母题")) << "nothing confirmed, nothing saved";

    view = dragWindowTo(wideWidth);
    ASSERT_NE(view, nullptr);
    editor = paneEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleController()->document().plainText().trimmed(), QStringLiteral("母题ZZ"))
        << "the typed text back in the pane";
    EXPECT_EQ(stateLine(), QStringLiteral("有待确认草稿")) << "the draft still counted";
    EXPECT_EQ(mapTitle(view), QStringLiteral("母题"));

    // Across the threshold and back once more, then "确定": the title the author typed is saved.
    view = dragWindowTo(narrowWidth);
    ASSERT_NE(view, nullptr);
    view = dragWindowTo(wideWidth);
    ASSERT_NE(view, nullptr);
    editor = paneEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(confirm(editor));
    EXPECT_TRUE(waitUntil([&] { return mapTitle(view) == QStringLiteral("母题ZZ"); }))
        << mapTitle(view).toStdString();
}

// The narrow page over a kept draft, then the pane it comes back to, light and dark; the theme
// is switched while the window is narrow, and the kept pane follows it.
TEST_F(LayoutSwitchWindowTest, GalleryRendersTheNarrowPageAndThePaneItComesBackTo) {
    mindmap_editor::EditMindMapView *view = openSpectrum(wideWidth);
    node_editor::NodeEditPage *editor = tapTheNode(view);
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(typeAtTheTitlesEnd(editor, QStringLiteral("ZZ")));
    ASSERT_NE(dragWindowTo(narrowWidth), nullptr);
    ASSERT_NO_FATAL_FAILURE(
        app_test::saveGalleryShot(window(), QStringLiteral("layout-switch-narrow"), false));
    ASSERT_TRUE(app_test::switchThemeAtOnce(*running, app::AppThemeModeOption::dark));
    ASSERT_NO_FATAL_FAILURE(
        app_test::saveGalleryShot(window(), QStringLiteral("layout-switch-narrow"), true));

    ASSERT_NE(dragWindowTo(wideWidth), nullptr);
    editor = paneEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(ui::themeOf(editor).dark) << "the kept pane took the theme switched meanwhile";
    test_support::finishAnimations(window());
    ASSERT_NO_FATAL_FAILURE(
        app_test::saveGalleryShot(window(), QStringLiteral("layout-switch-back"), true));
    ASSERT_TRUE(app_test::switchThemeAtOnce(*running, app::AppThemeModeOption::light));
    ASSERT_NO_FATAL_FAILURE(
        app_test::saveGalleryShot(window(), QStringLiteral("layout-switch-back"), false));
    EXPECT_EQ(editor->titleController()->document().plainText().trimmed(),
              QStringLiteral("母题ZZ"));
}

// ---- a flow made from the pane ---------------------------------------------------------------

// When the window narrows: once back from the flow page, or while the flow page is still open
// over the workspace (its "保存并返回" pressed in the narrow window).
enum class FlowNarrowed { afterReturn, whileFlowPageOpen };

class LayoutSwitchFlowWindowTest : public LayoutSwitchWindowTest,
                                   public testing::WithParamInterface<FlowNarrowed> {};

TEST_P(LayoutSwitchFlowWindowTest, AFlowBroughtBackToThePaneIsStillThereAfterANarrowWindow) {
    mindmap_editor::EditMindMapView *view = openSpectrum(wideWidth);
    node_editor::NodeEditPage *editor = tapTheNode(view);
    ASSERT_NE(editor, nullptr);
    const auto started = startAFlow(editor);
    flow_editor::SolutionFlowEditPage *page = started.first;
    const QUuid stepId = started.second;
    ASSERT_NE(page, nullptr);

    if (GetParam() == FlowNarrowed::afterReturn) {
        ASSERT_NO_FATAL_FAILURE(app_test::saveFlowAndReturn(*running, page));
        ASSERT_TRUE(waitUntil([&] { return statementShowsStep(paneEditor(), stepId); }))
            << "the flow's step on the statement's flow card";
        view = dragWindowTo(narrowWidth);
        ASSERT_NE(view, nullptr);
    } else {
        window()->resize(narrowWidth, windowHeight);
        test_support::drainEvents();
        ASSERT_EQ(app_test::topFlowPage(*running), page) << "the flow page stays on top";
        ASSERT_NO_FATAL_FAILURE(app_test::saveFlowAndReturn(*running, page));
        view = waitForMap(false);
        ASSERT_NE(view, nullptr);
    }
    EXPECT_EQ(mapFlowCount(view), 0) << "nothing confirmed, nothing saved";

    view = dragWindowTo(wideWidth);
    ASSERT_NE(view, nullptr);
    editor = paneEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitUntil([&] { return statementShowsStep(editor, stepId); }))
        << "the flow's step back on the statement's flow card";
    EXPECT_TRUE(waitUntil([&] { return stateLine() == QStringLiteral("有待确认草稿"); }))
        << stateLine().toStdString();
    EXPECT_EQ(mapFlowCount(view), 0);

    ASSERT_NO_FATAL_FAILURE(confirm(editor));
    EXPECT_TRUE(waitUntil([&] { return mapFlowCount(view) == 1; })) << "saved with its node";
}

INSTANTIATE_TEST_SUITE_P(When, LayoutSwitchFlowWindowTest,
                         testing::Values(FlowNarrowed::afterReturn,
                                         FlowNarrowed::whileFlowPageOpen),
                         [](const testing::TestParamInfo<FlowNarrowed> &when) {
                             return std::string(when.param == FlowNarrowed::afterReturn
                                                    ? "AfterReturn"
                                                    : "WhileFlowPageOpen");
                         });

// ---- a child added in the pane -------------------------------------------------------------

TEST_F(LayoutSwitchWindowTest, AChildAddedInThePaneIsStillThereAfterANarrowWindow) {
    mindmap_editor::EditMindMapView *view = openSpectrum(wideWidth);
    node_editor::NodeEditPage *editor = tapTheNode(view);
    ASSERT_NE(editor, nullptr);

    // "新增子节点" → "新增题型节点": the child's editor, its title written, "确定".
    node_editor::ChildNodesListView *children = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        children = editor->findChild<node_editor::ChildNodesListView *>();
        return children && children->addButton();
    }));
    ASSERT_TRUE(app_test::wheelIntoView(children->addButton()));
    node_editor::NodeEditPageScaffold *child = app_test::openNodeEditorFromSheet(
        *running, children->addButton(), QStringLiteral("新增题型节点"),
        QStringLiteral("编辑子节点"));
    ASSERT_NE(child, nullptr);
    ASSERT_NO_FATAL_FAILURE(
        app_test::writeInto(child->page()->titleSection()->editor(), QStringLiteral("子题")));
    ASSERT_NO_FATAL_FAILURE(confirm(child->page()));
    ASSERT_TRUE(waitUntil([&] {
        return app_test::topNodeEditor(*running, QStringLiteral("编辑子节点")) == nullptr &&
               children->entries().size() == 1;
    })) << "back in the pane, the child listed";
    const QUuid childId = children->entries().front()->node()->id;

    view = dragWindowTo(narrowWidth);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(mapChildCount(view), 0) << "the parent not confirmed: the child waits";
    EXPECT_FALSE(view->chipOf(childId).has_value());

    view = dragWindowTo(wideWidth);
    ASSERT_NE(view, nullptr);
    editor = paneEditor();
    ASSERT_NE(editor, nullptr);
    children = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        children = editor->findChild<node_editor::ChildNodesListView *>();
        return children && children->entries().size() == 1;
    })) << "the child still listed in the pane";
    EXPECT_EQ(children->entries().front()->node()->id, childId);
    EXPECT_EQ(stateLine(), QStringLiteral("有待确认草稿"));

    ASSERT_NO_FATAL_FAILURE(confirm(editor));
    EXPECT_TRUE(waitUntil([&] { return view->chipOf(childId).has_value(); }))
        << "the child on the map once its parent is confirmed";
}

// ---- a second editor of the node in the narrow window -----------------------------------------

// The narrow map's "编辑节点" opens the node as the map holds it, beside the pane's kept editor;
// once that page has gone, the kept draft still counts for the map.
TEST_F(LayoutSwitchWindowTest, AFullNodePageOfTheSameNodeLeavesThePanesDraftCounted) {
    mindmap_editor::EditMindMapView *view = openSpectrum(wideWidth);
    node_editor::NodeEditPage *editor = tapTheNode(view);
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(typeAtTheTitlesEnd(editor, QStringLiteral("ZZ")));
    view = dragWindowTo(narrowWidth);
    ASSERT_NE(view, nullptr);

    node_editor::NodeEditPageScaffold *scaffold = openFullNodePage(view);
    ASSERT_NE(scaffold, nullptr);
    EXPECT_EQ(scaffold->page()->titleController()->document().plainText().trimmed(),
              QStringLiteral("母题"))
        << "the map's copy";
    clickAt(scaffold->backButton()->button());
    ASSERT_TRUE(waitUntil([&] {
        return app_test::topNodeEditor(*running, QStringLiteral("编辑题型")) == nullptr;
    })) << "left at once, nothing changed in it";
    ASSERT_NE(waitForMap(false), nullptr);

    view = dragWindowTo(wideWidth);
    ASSERT_NE(view, nullptr);
    editor = paneEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleController()->document().plainText().trimmed(),
              QStringLiteral("母题ZZ"));
    EXPECT_TRUE(waitUntil([&] { return stateLine() == QStringLiteral("有待确认草稿"); }))
        << stateLine().toStdString();
}

// ---- a full node page open while the window widens -----------------------------------------

TEST_F(LayoutSwitchWindowTest, AFullNodePageKeepsItsDraftWhenTheWindowWidensUnderIt) {
    mindmap_editor::EditMindMapView *view = openSpectrum(narrowWidth);
    ASSERT_NE(view, nullptr);

    node_editor::NodeEditPageScaffold *scaffold = openFullNodePage(view);
    ASSERT_NE(scaffold, nullptr);
    ASSERT_NO_FATAL_FAILURE(typeAtTheTitlesEnd(scaffold->page(), QStringLiteral("ZZ")));

    window()->resize(wideWidth, windowHeight);
    test_support::drainEvents();
    ASSERT_EQ(app_test::topNodeEditor(*running, QStringLiteral("编辑题型")), scaffold)
        << "the node page stays on top";
    EXPECT_EQ(scaffold->page()->titleController()->document().plainText().trimmed(),
              QStringLiteral("母题ZZ"));
    ASSERT_NO_FATAL_FAILURE(confirm(scaffold->page()));
    view = waitForMap(true);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(waitUntil([&] { return mapTitle(view) == QStringLiteral("母题ZZ"); }))
        << mapTitle(view).toStdString();
}

// ---- "确认返回" up while the window crosses the split width ---------------------------------

// Where the window starts and the widths it is dragged to while the question is up.
struct BackAcrossRow {
    const char *name;
    int from;
    std::vector<int> dragged;
};
void PrintTo(const BackAcrossRow &row, std::ostream *out) {
    *out << row.name;
}

class LayoutSwitchBackWindowTest : public LayoutSwitchWindowTest,
                                   public testing::WithParamInterface<BackAcrossRow> {
protected:
    // An edit the map holds and has not synced: "ZZ" typed at the title's end and confirmed,
    // in the pane beside the wide map, or on the node's full page from the narrow map's sheet.
    void editTheTitle(mindmap_editor::EditMindMapView *view, bool wide) {
        ASSERT_NE(view, nullptr);
        if (wide) {
            node_editor::NodeEditPage *editor = tapTheNode(view);
            ASSERT_NO_FATAL_FAILURE(typeAtTheTitlesEnd(editor, QStringLiteral("ZZ")));
            ASSERT_NO_FATAL_FAILURE(confirm(editor));
        } else {
            node_editor::NodeEditPageScaffold *scaffold = openFullNodePage(view);
            ASSERT_NE(scaffold, nullptr);
            ASSERT_NO_FATAL_FAILURE(typeAtTheTitlesEnd(scaffold->page(), QStringLiteral("ZZ")));
            ASSERT_NO_FATAL_FAILURE(confirm(scaffold->page()));
            view = waitForMap(false);
            ASSERT_NE(view, nullptr);
        }
        ASSERT_TRUE(waitUntil([&] { return mapTitle(view) == QStringLiteral("母题ZZ"); }))
            << mapTitle(view).toStdString();
    }

    // The map's back arrow pressed: "确认返回", once it shows.
    ui::Dialog *askToLeave() {
        auto *back = visible<mindmap_editor::MindmapBackAction>();
        if (!back) {
            ADD_FAILURE() << "the map's back arrow";
            return nullptr;
        }
        clickAt(back->backButton()->button());
        ui::Dialog *dialog = nullptr;
        const bool shown = waitUntil([&] {
            dialog = topOverlay<ui::Dialog>();
            return dialog && dialog->titleLabel()->text() == QStringLiteral("确认返回") &&
                   app_test::placed(dialog->actions().last());
        });
        EXPECT_TRUE(shown) << "\"确认返回\"";
        return shown ? dialog : nullptr;
    }

    // The window dragged through the row's widths, each layout shown in turn, the question still
    // up over it.
    void dragWhileAsked(ui::Dialog *dialog) {
        const QPointer<ui::Dialog> asked = dialog;
        for (const int width : GetParam().dragged) {
            SCOPED_TRACE(width);
            ASSERT_NE(dragWindowTo(width), nullptr);
            ASSERT_TRUE(asked && asked->isVisible()) << "the question went with the layout";
            ASSERT_EQ(topOverlay<ui::Dialog>(), asked.data());
        }
    }
};

TEST_P(LayoutSwitchBackWindowTest, ConfirmLeavesTheMapWhicheverLayoutShowsAndCancelStays) {
    const BackAcrossRow &row = GetParam();
    const bool wide = row.from >= 1100;
    mindmap_editor::EditMindMapView *view = openSpectrum(row.from);
    ASSERT_NO_FATAL_FAILURE(editTheTitle(view, wide));
    ASSERT_NE(waitForMap(wide), nullptr);

    // "取消" in the other layout: the map stays, with its edit.
    ui::Dialog *dialog = askToLeave();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(dragWhileAsked(dialog));
    clickAt(dialog->actions().first());
    ASSERT_TRUE(waitUntil([&] { return ui::Overlay::openOverlays(window()).isEmpty(); }));
    test_support::drainEvents();
    EXPECT_EQ(topPath(), QStringLiteral("/mindmap/21"));
    view = visible<mindmap_editor::EditMindMapView>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(mapTitle(view), QStringLiteral("母题ZZ"));
    EXPECT_EQ(calls("releaseEditSpectrumLock"), 0);

    // Back where it started, asked again, dragged again: "确定" leaves the map for the home.
    ASSERT_NE(dragWindowTo(row.from), nullptr);
    dialog = askToLeave();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NO_FATAL_FAILURE(dragWhileAsked(dialog));
    clickAt(dialog->actions().last());
    EXPECT_TRUE(waitUntil([&] { return topPath() == QStringLiteral("/"); }))
        << "still at " << topPath().toStdString();
    EXPECT_TRUE(waitUntil([&] { return calls("releaseEditSpectrumLock") == 1; }));
    test_support::drainEvents();
    EXPECT_EQ(visible<mindmap_editor::EditMindMapView>(), nullptr);
    EXPECT_EQ(calls("releaseEditSpectrumLock"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Dragged, LayoutSwitchBackWindowTest,
    testing::Values(BackAcrossRow{"WideToNarrow", wideWidth, {narrowWidth}},
                    BackAcrossRow{"NarrowToWide", narrowWidth, {wideWidth}},
                    BackAcrossRow{"WideToNarrowAndBack", wideWidth, {narrowWidth, wideWidth}}),
    [](const testing::TestParamInfo<BackAcrossRow> &row) { return std::string(row.param.name); });

}  // namespace
}  // namespace layout_switch_window_test
