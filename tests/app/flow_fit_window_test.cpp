// The flow page in a 1024 × 700 window, reached as the author reaches it in the program's own
// window against the fake server: signed in, his list opened from the home, the spectrum opened
// from its card, the problem tapped on the narrow map, "编辑节点" on its sheet and the
// statement's "逻辑脉络". The canvas, narrower than a step card, opens with the selected card
// whole and its title uncut, and the flow card of the statement beside it shows its cards whole
// too. A step's "本步解析" written and "保存并返回" pressed: behind the "存在未修复提示" dialog the
// box stays where it was, its text inked. The page in both themes, with the dialog and without.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/flow_editor/ledger/stem_proposition_segment_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "features/node_editor/editor/node_editor.h"
#include "flow_entry_window_steps.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "map_walk_steps.h"
#include "new_node_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "services/core/app_theme_settings.h"
#include "services/node_editing/stem_analysis.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "window_walk_steps.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTextBlock>
#include <QTextEdit>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace flow_fit_window_test {
namespace {

using test_support::waitUntil;

const QUuid fitAuthUserId =
    QUuid::fromString(QStringLiteral("5f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f91"));
const QUuid fitRootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f01"));
const QUuid fitProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f02"));
const QUuid fitContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f03"));
const QSize smallWindow(1024, 700);

// The stem's analysis and the conclusion: short enough that the canvas is as tall as the view,
// which held such a flow at 1:1.
std::shared_ptr<protocol::SolutionFlow> twoCardFlow() {
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->id = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f04"));
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = fitContentId.toString(QUuid::WithoutBraces);
    const auto segment = [&](const QString &key, const char *derivation) {
        auto made = std::make_shared<protocol::SolutionSegment>();
        made->id = QUuid::createUuid();
        made->type = protocol::SolutionSegmentType::logical;
        made->role = protocol::SolutionSegmentRole::main;
        made->stepKey = key;
        made->derivationDelta =
            QStringLiteral(R"([{"insert":"%1\n"}])").arg(QString::fromUtf8(derivation));
        flow->segments.append(made);
        return made;
    };
    const auto stem = segment(node_editing::createStemAnalysisStepKey(), "题干");
    const auto last = segment(QStringLiteral("f1"), "所以 a 的取值范围是 (0, +∞)");
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = stem->id;
    edge->toSegmentId = last->id;
    edge->edgeType = protocol::SolutionSegmentEdgeType::next;
    flow->edges.append(edge);
    return flow;
}

// One problem whose statement shows its flow's block after a line of text.
std::shared_ptr<protocol::EditSpectrum> fitSpectrum() {
    nlohmann::ordered_json statement = nlohmann::ordered_json::array();
    statement.push_back({{"insert", "已知 a>0，求 a 的取值范围。\n"}});
    statement.push_back(
        {{"insert", nlohmann::ordered_json::parse(solution_flow::SolutionFlowBlockEmbed::fromScope(
                                                      protocol::SolutionFlowScopeKind::problem,
                                                      fitContentId.toString(QUuid::WithoutBraces))
                                                      .dump())}});
    statement.push_back({{"insert", "\n"}});
    auto problemNode =
        app_test::savedProblemNode(fitProblemId, "一道例题", fitContentId, fitAuthUserId,
                                   QString::fromStdString(statement.dump()));
    auto spectrum = app_test::authorsSpectrum(
        16, QStringLiteral("取值范围"),
        {app_test::serverNode(fitRootId, "取值范围", {fitProblemId}), problemNode}, {fitRootId});
    spectrum->spectrum->solutionFlows =
        QList<std::shared_ptr<protocol::SolutionFlow>>{twoCardFlow()};
    return spectrum;
}

// Where a card of a canvas shows on its surface.
QRectF shownOnSurface(const solution_flow::SolutionFlowCanvas *canvas,
                      const solution_flow::FlowNodeCard *card) {
    return canvas->transform().mapRect(card->rect());
}

// The surface's pixels that are ink: far darker than the white ground, dimmed or not.
int inkIn(const QImage &image, const QRect &area) {
    int ink = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 80;
    return ink;
}

class FlowFitWindowTest : public app_test::AuthorWindowTest {
protected:
    FlowFitWindowTest()
        : AuthorWindowTest(
              fitAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af91")),
              fitSpectrum()) {}

    // Signed in, the spectrum opened, the problem's full page from the narrow map and its
    // statement's "逻辑脉络": the flow page, its cards measured.
    flow_editor::SolutionFlowEditPage *openFlowPage() {
        flow_editor::SolutionFlowEditPage *page = nullptr;
        [&] {
            ASSERT_NO_FATAL_FAILURE(launch(smallWindow, app_test::RunClock::fake));
            ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
            ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
            node_editor::NodeEditPage *editor = app_test::openNodeFromMap(window(), fitProblemId);
            ASSERT_NE(editor, nullptr);
            node_editor::ProblemQuillEditor *problem = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (problem = app_test::problemEditorOf(editor)); }));
            page = app_test::openFlowFromStatement(*running, problem);
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(waitUntil([&] {
                return page->canvas()->cards().size() == 2 &&
                       page->canvas()->logic().nodeSizes().size() == 2;
            }));
            test_support::drainEvents();
        }();
        return page;
    }

    // The statement's flow card in the stem's "题干浏览", its canvas made and its cards
    // measured, turned into view.
    static solution_flow::SolutionFlowCanvas *
    statementCardCanvas(flow_editor::SolutionFlowEditPage *page) {
        solution_flow::SolutionFlowCanvas *canvas = nullptr;
        const bool shown = waitUntil([&] {
            if (!page->stemEditor() || !page->stemEditor()->stemView())
                return false;
            auto *card =
                page->stemEditor()->stemView()->findChild<solution_flow::SolutionFlowPreview *>();
            if (!card || !card->isVisible() || !card->canvasArea())
                return false;
            canvas = card->canvasArea()->canvas();
            return canvas->cards().size() == 2 && canvas->logic().nodeSizes().size() == 2;
        });
        EXPECT_TRUE(shown) << "the statement's flow card with its two cards";
        if (!shown)
            return nullptr;
        app_test::wheelIntoView(canvas);
        test_support::drainEvents();
        return canvas;
    }

    void switchTheme(bool dark) {
        auto &theme = running->root->notifier(app::appThemeSettingsProvider);
        test_support::awaitTask(
            theme.setMode(dark ? app::AppThemeModeOption::dark : app::AppThemeModeOption::light));
        ASSERT_TRUE(waitUntil([&] { return ui::themeOf(window()).dark == dark; }));
        test_support::finishAnimations(window());
        test_support::drainEvents();
    }
    void saveShot(const char *name, bool dark) {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
        ASSERT_NO_FATAL_FAILURE(app_test::saveWindowShot(
            window(), QStringLiteral(GALLERY_DIR "/zinc-%1-%2.png")
                          .arg(dark ? "dark" : "light", QString::fromUtf8(name))));
    }
};

TEST_F(FlowFitWindowTest, TheNarrowCanvasOpensWithTheSelectedCardWholeAndSoDoesTheStatementsCard) {
    flow_editor::SolutionFlowEditPage *page = openFlowPage();
    ASSERT_NE(page, nullptr);
    solution_flow::SolutionFlowCanvas *canvas = page->canvas();
    const QRectF surface(canvas->surface()->rect());
    ASSERT_LT(surface.width(), node_editing::flow_layout::cardWidth)
        << "the window leaves the canvas narrower than a card";

    const auto selected = page->controller()->selectedSegmentId();
    ASSERT_TRUE(selected);
    solution_flow::FlowNodeCard *card = canvas->cardFor(*selected);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(page->controller()->selectedIsStemAnalysis()) << "the page opens on the stem";
    const QRectF shown = shownOnSurface(canvas, card);
    EXPECT_TRUE(surface.contains(shown))
        << "the selected card at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
        << shown.height() << " in " << surface.width() << "x" << surface.height();
    // Its title band runs across its top: the card's top corners stand in view.
    EXPECT_TRUE(surface.contains(shown.topLeft()) && surface.contains(shown.topRight()));
    for (solution_flow::FlowNodeCard *each : canvas->cards()) {
        const QRectF across = shownOnSurface(canvas, each);
        EXPECT_GE(across.left(), surface.left()) << each->headerText().toStdString();
        EXPECT_LE(across.right(), surface.right()) << each->headerText().toStdString();
    }
    if (qEnvironmentVariableIsSet("FLOW_FIT_SHOT"))
        window()->grab().save(qEnvironmentVariable("FLOW_FIT_SHOT") + QStringLiteral("-page.png"));

    // The statement beside the flow shows the flow's card, whose cards fit its canvas.
    solution_flow::SolutionFlowCanvas *statementCanvas = statementCardCanvas(page);
    ASSERT_NE(statementCanvas, nullptr);
    const QRectF statementSurface(statementCanvas->surface()->rect());
    ASSERT_LT(statementSurface.width(), node_editing::flow_layout::cardWidth);
    for (solution_flow::FlowNodeCard *each : statementCanvas->cards()) {
        const QRectF whole = shownOnSurface(statementCanvas, each);
        EXPECT_TRUE(statementSurface.contains(whole))
            << each->headerText().toStdString() << " at " << whole.x() << "," << whole.y() << " "
            << whole.width() << "x" << whole.height() << " in " << statementSurface.width() << "x"
            << statementSurface.height();
    }
    if (qEnvironmentVariableIsSet("FLOW_FIT_SHOT"))
        window()->grab().save(qEnvironmentVariable("FLOW_FIT_SHOT") +
                              QStringLiteral("-statement.png"));

    // "1:1" still shows the cards at their size; "适应屏幕" brings them back across.
    const auto zoom = canvas->zoomControls()->buttons();
    ASSERT_EQ(zoom.size(), 4);
    app_test::clickAt(zoom.value(2));
    EXPECT_DOUBLE_EQ(canvas->transform().m11(), 1.0);
    app_test::clickAt(zoom.value(3));
    EXPECT_LE(shownOnSurface(canvas, card).width(), surface.width());
}

TEST_F(FlowFitWindowTest, TheDerivationBoxKeepsItsPlaceAndTextBehindTheWarningsDialog) {
    flow_editor::SolutionFlowEditPage *page = openFlowPage();
    ASSERT_NE(page, nullptr);
    ASSERT_NO_FATAL_FAILURE(app_test::insertLogicalStep(page));
    rich_text::Editor *derivation = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (derivation = page->selectionTextEditor()); }));
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(derivation, QStringLiteral("由 a>0 得 2a>0")));
    ASSERT_TRUE(derivation->textEdit()->hasFocus());
    QTextEdit *text = derivation->textEdit();
    const auto lineInWindow = [&] {
        QTextDocument *document = text->document();
        const QRectF line = document->documentLayout()->blockBoundingRect(document->firstBlock());
        return QRect(text->viewport()->mapTo(window(), line.topLeft().toPoint()),
                     line.size().toSize());
    };
    const QRect before = lineInWindow();
    EXPECT_GT(inkIn(window()->grab().toImage(), before), 0) << "the text shows before the save";

    app_test::clickAt(page->saveButton());
    ui::Dialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = app_test::topDialogOf(window())); }));
    ASSERT_EQ(dialog->titleLabel()->text(), QStringLiteral("存在未修复提示"));
    test_support::drainEvents();
    EXPECT_FALSE(text->hasFocus()) << "the dialog holds the keyboard";
    EXPECT_EQ(lineInWindow(), before) << "the box moved behind the dialog";
    const QImage shown = window()->grab().toImage();
    EXPECT_GT(inkIn(shown, before), 0) << "the box's text is not drawn behind the dialog";

    // "继续编辑": back on the page, nothing saved, the text kept.
    ASSERT_NO_FATAL_FAILURE(app_test::answerDialog(window(), QStringLiteral("继续编辑")));
    ASSERT_TRUE(waitUntil([&] { return app_test::topDialogOf(window()) == nullptr; }));
    EXPECT_EQ(page->controller()->flow()->segments.size(), 3) << "nothing was saved";
    EXPECT_EQ(text->toPlainText(), QStringLiteral("由 a>0 得 2a>0"));
}

// The page at 1024 × 700 in both themes: as it opens, and with a step's derivation written
// under the "存在未修复提示" dialog.
TEST_F(FlowFitWindowTest, GalleryRendersThePageAndItsWarningsDialogInLightAndDark) {
    flow_editor::SolutionFlowEditPage *page = openFlowPage();
    ASSERT_NE(page, nullptr);
    for (const bool dark : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(switchTheme(dark));
        ASSERT_NO_FATAL_FAILURE(saveShot("flow-page-1024", dark));
    }
    ASSERT_NO_FATAL_FAILURE(app_test::insertLogicalStep(page));
    rich_text::Editor *derivation = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (derivation = page->selectionTextEditor()); }));
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(derivation, QStringLiteral("由 a>0 得 2a>0")));
    app_test::clickAt(page->saveButton());
    ASSERT_TRUE(waitUntil([&] { return app_test::topDialogOf(window()) != nullptr; }));
    for (const bool dark : {true, false}) {
        ASSERT_NO_FATAL_FAILURE(switchTheme(dark));
        ASSERT_NO_FATAL_FAILURE(saveShot("flow-page-1024-warnings-dialog", dark));
    }
}

}  // namespace
}  // namespace flow_fit_window_test
