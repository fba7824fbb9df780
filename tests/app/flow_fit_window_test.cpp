// The flow page in a 1024 × 700 window, reached as the author reaches it in the program's own
// window against the fake server: signed in, his list opened from the home, the spectrum opened
// from its card, the problem tapped on the narrow map, "编辑节点" on its sheet and the
// statement's "逻辑脉络". The canvas, narrower than a step card, opens with the selected card
// whole and its title uncut, and the flow card of the statement beside it shows its cards whole
// too. The flow's warnings float over the canvas's top: at 1024 × 700 and 1400 × 900 the
// selected card opens below their box, and a drag moves the view on from there; a flow without
// warnings opens as it always did. A step's "本步解析" written and "保存并返回" pressed: behind
// the "存在未修复提示" dialog the box stays where it was, its text inked. The page in both
// themes, with the dialog and without.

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
#include <QImage>
#include <QLabel>
#include <QTest>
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
const QSize wideWindow(1400, 900);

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

// The stem's analysis and a narrative step that says something: nothing to warn about.
std::shared_ptr<protocol::SolutionFlow> unwarnedFlow() {
    auto flow = twoCardFlow();
    const auto &last = flow->segments.last();
    last->type = protocol::SolutionSegmentType::narrative;
    last->derivationDelta.reset();
    last->narrativeDelta = QStringLiteral(R"([{"insert":"所以 a 的取值范围是 (0, +∞)\n"}])");
    return flow;
}

// One problem whose statement shows its flow's block after a line of text.
std::shared_ptr<protocol::EditSpectrum>
fitSpectrum(std::shared_ptr<protocol::SolutionFlow> flow = twoCardFlow()) {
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
        QList<std::shared_ptr<protocol::SolutionFlow>>{std::move(flow)};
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

// Where the page's warnings box stands on its canvas's surface; empty while it is hidden.
QRectF warningsOnSurface(flow_editor::SolutionFlowEditPage *page) {
    auto *box = page->findChild<QWidget *>(QStringLiteral("flowWarnings"));
    if (!box || !box->isVisible())
        return {};
    // The box stands beside the surface, not in it: both mapped through the window.
    QWidget *surface = page->canvas()->surface();
    const QPoint inWindow = box->mapTo(box->window(), QPoint());
    return QRectF(QRect(surface->mapFrom(box->window(), inWindow), box->size()));
}

// A drag over the surface from a point no card covers, at its right edge.
void dragSurface(QWidget *surface, QPoint by) {
    const QPoint from(surface->width() - 6, surface->height() / 2);
    QTest::mousePress(surface, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(surface, from + by * step / 4);
    QTest::mouseRelease(surface, Qt::LeftButton, {}, from + by);
    test_support::drainEvents();
}

class FlowFitWindowTest : public app_test::AuthorWindowTest {
protected:
    explicit FlowFitWindowTest(std::shared_ptr<protocol::SolutionFlow> flow = twoCardFlow())
        : AuthorWindowTest(
              fitAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af91")),
              fitSpectrum(flow))
        , cardCount_(int(flow->segments.size())) {}

    // Signed in, the spectrum opened, the problem's page from the map and its statement's
    // "逻辑脉络": the flow page, its cards measured.
    flow_editor::SolutionFlowEditPage *openFlowPage(QSize windowSize = smallWindow) {
        flow_editor::SolutionFlowEditPage *page = nullptr;
        [&] {
            ASSERT_NO_FATAL_FAILURE(launch(windowSize, app_test::RunClock::fake));
            ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
            ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
            node_editor::NodeEditPage *editor = app_test::openNodeFromMap(window(), fitProblemId);
            ASSERT_NE(editor, nullptr);
            node_editor::ProblemQuillEditor *problem = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (problem = app_test::problemEditorOf(editor)); }));
            page = app_test::openFlowFromStatement(*running, problem);
            ASSERT_NE(page, nullptr);
            ASSERT_TRUE(waitUntil([&] {
                return int(page->canvas()->cards().size()) == cardCount_ &&
                       page->canvas()->logic().nodeSizes().size() == cardCount_;
            }));
            test_support::drainEvents();
        }();
        return page;
    }

    // Where the title band of the selected card shows on the canvas's surface.
    static QRectF selectedTitleOnSurface(flow_editor::SolutionFlowEditPage *page) {
        const auto selected = page->controller()->selectedSegmentId();
        solution_flow::FlowNodeCard *card = selected ? page->canvas()->cardFor(*selected) : nullptr;
        if (!card || !card->headerRect()) {
            ADD_FAILURE() << "no selected card with a title";
            return {};
        }
        return page->canvas()->transform().mapRect(*card->headerRect());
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

private:
    int cardCount_;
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

std::string windowSizeName(const testing::TestParamInfo<QSize> &info) {
    return QStringLiteral("W%1x%2").arg(info.param.width()).arg(info.param.height()).toStdString();
}

class FlowFitWarningsWindowTest : public FlowFitWindowTest,
                                  public testing::WithParamInterface<QSize> {
protected:
    explicit FlowFitWarningsWindowTest(std::shared_ptr<protocol::SolutionFlow> flow = twoCardFlow())
        : FlowFitWindowTest(std::move(flow)) {}

    // The page at the parameter's size, its warnings box over the canvas: `canvas`, `surface`
    // and `box` set.
    flow_editor::SolutionFlowEditPage *openWarnedPage() {
        flow_editor::SolutionFlowEditPage *page = openFlowPage(GetParam());
        if (!page)
            return nullptr;
        canvas = page->canvas();
        surface = QRectF(canvas->surface()->rect());
        box = warningsOnSurface(page);
        EXPECT_FALSE(box.isEmpty()) << "the flow's warnings show over the canvas";
        return box.isEmpty() ? nullptr : page;
    }
    // Where `rect` shows, beside the scale, the box's edge and the surface.
    std::string where(const QRectF &rect) const {
        return QStringLiteral("%1,%2 %3x%4 at scale %5 (box to %6, surface %7x%8)")
            .arg(rect.x())
            .arg(rect.y())
            .arg(rect.width())
            .arg(rect.height())
            .arg(canvas->transform().m11())
            .arg(box.bottom())
            .arg(surface.width())
            .arg(surface.height())
            .toStdString();
    }

    solution_flow::SolutionFlowCanvas *canvas = nullptr;
    QRectF surface;
    QRectF box;
};

TEST_P(FlowFitWarningsWindowTest, TheSelectedCardOpensClearOfTheWarningsBox) {
    flow_editor::SolutionFlowEditPage *page = openWarnedPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->controller()->warnings().messages.value(0),
              QStringLiteral("第1步：缺少“命中子题型”。"));

    const auto selected = page->controller()->selectedSegmentId();
    ASSERT_TRUE(selected);
    EXPECT_TRUE(page->controller()->selectedIsStemAnalysis()) << "the page opens on the stem";
    solution_flow::FlowNodeCard *card = canvas->cardFor(*selected);
    ASSERT_NE(card, nullptr);
    const QRectF shown = shownOnSurface(canvas, card);
    EXPECT_TRUE(surface.contains(shown)) << where(shown);
    EXPECT_FALSE(shown.intersects(box)) << "the card under the warnings: " << where(shown);
    if (qEnvironmentVariableIsSet("FLOW_FIT_SHOT"))
        window()->grab().save(qEnvironmentVariable("FLOW_FIT_SHOT") +
                              QStringLiteral("-warned-%1.png").arg(GetParam().width()));

    // A drag moves the view on from there, by as much as the pointer went, and one downwards
    // stops with the canvas's top at the box's lower edge.
    const QPointF grip(surface.width() - 6, surface.height() / 2);
    for (solution_flow::FlowNodeCard *each : canvas->cards())
        ASSERT_FALSE(shownOnSurface(canvas, each).contains(grip)) << "the drag starts on a card";
    const double top = canvas->transform().dy();
    dragSurface(canvas->surface(), QPoint(0, -30));
    EXPECT_DOUBLE_EQ(canvas->transform().dy(), top - 30);
    dragSurface(canvas->surface(), QPoint(0, 300));
    EXPECT_NEAR(canvas->toSurface(canvas->flowLayout().canvasRect.topLeft()).y(), box.bottom(),
                1e-6)
        << "the canvas's top came down as far as the box reaches";
}

// "放大" pressed again and again: the view's centre stays, and the selected card's title, in view
// below the warnings box as the page opened, stays there.
TEST_P(FlowFitWarningsWindowTest, ZoomingInKeepsTheSelectedTitleBelowTheWarningsBox) {
    flow_editor::SolutionFlowEditPage *page = openWarnedPage();
    ASSERT_NE(page, nullptr);
    ASSERT_GE(selectedTitleOnSurface(page).top(), box.bottom())
        << "as it opened: " << where(selectedTitleOnSurface(page));

    QWidget *zoomIn = canvas->zoomControls()->buttons().value(0);
    ASSERT_NE(zoomIn, nullptr);
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        const double before = canvas->transform().m11();
        app_test::clickAt(zoomIn);
        ASSERT_GT(canvas->transform().m11(), before) << "放大 zooms in";
        const QRectF title = selectedTitleOnSurface(page);
        EXPECT_GE(title.top(), box.bottom()) << where(title);
        EXPECT_LE(title.bottom(), surface.bottom()) << where(title);
        EXPECT_GE(title.left(), surface.left()) << "the title's start in view: " << where(title);
    }
    if (GetParam() != smallWindow)
        return;
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, dark ? app::AppThemeModeOption::dark
                                                               : app::AppThemeModeOption::light));
        ASSERT_NO_FATAL_FAILURE(
            app_test::saveGalleryShot(window(), QStringLiteral("flow-page-1024-zoomed-in"), dark));
    }
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, FlowFitWarningsWindowTest,
                         testing::Values(smallWindow, wideWindow), windowSizeName);

class FlowFitUnwarnedWindowTest : public FlowFitWindowTest {
protected:
    FlowFitUnwarnedWindowTest()
        : FlowFitWindowTest(unwarnedFlow()) {}
};

// Nothing floats over the canvas: the first view is as it always was, the canvas's top at the
// view's and the selected card whole below it.
TEST_F(FlowFitUnwarnedWindowTest, WithoutWarningsTheFirstViewIsAsBefore) {
    flow_editor::SolutionFlowEditPage *page = openFlowPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->controller()->warnings().messages.isEmpty())
        << page->controller()->warnings().messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warningsOnSurface(page).isEmpty());
    solution_flow::SolutionFlowCanvas *canvas = page->canvas();
    const auto selected = page->controller()->selectedSegmentId();
    ASSERT_TRUE(selected);
    solution_flow::FlowNodeCard *card = canvas->cardFor(*selected);
    ASSERT_NE(card, nullptr);
    const QRectF shown = shownOnSurface(canvas, card);
    EXPECT_TRUE(QRectF(canvas->surface()->rect()).contains(shown));
    EXPECT_DOUBLE_EQ(canvas->toSurface(canvas->flowLayout().canvasRect.topLeft()).y(), 0);
    EXPECT_DOUBLE_EQ(shown.top(), canvas->transform().m22() * card->rect().top())
        << "the card stands where the canvas's margin puts it";
}

// The stem's analysis and twelve steps after it, one below the other: a flow far taller than the
// view, which a fit of the whole shows by its middle.
std::shared_ptr<protocol::SolutionFlow> longFlow() {
    auto flow = twoCardFlow();
    flow->segments.removeLast();
    flow->edges.clear();
    for (int step = 1; step <= 12; ++step)
        app_test::appendChainedStep(*flow, QStringLiteral("long%1").arg(step), step);
    return flow;
}

class FlowFitLongWindowTest : public FlowFitWarningsWindowTest {
protected:
    FlowFitLongWindowTest()
        : FlowFitWarningsWindowTest(longFlow()) {}
};

// The selected step, the stem's analysis at the flow's top, lies outside the view that fits the
// whole flow: the page opens on it whole, below the warnings box, not on the flow's middle.
TEST_P(FlowFitLongWindowTest, ALongFlowOpensOnItsSelectedStepWholeNotOnItsMiddle) {
    flow_editor::SolutionFlowEditPage *page = openWarnedPage();
    ASSERT_NE(page, nullptr);
    const QRectF canvasShown = canvas->transform().mapRect(canvas->flowLayout().canvasRect);
    ASSERT_GT(canvasShown.height(), 2 * surface.height()) << "the flow is far taller than the view";
    ASSERT_TRUE(page->controller()->selectedIsStemAnalysis()) << "the page opens on the stem";
    const auto selected = page->controller()->selectedSegmentId();
    ASSERT_TRUE(selected);
    solution_flow::FlowNodeCard *card = canvas->cardFor(*selected);
    ASSERT_NE(card, nullptr);
    const QRectF shown = shownOnSurface(canvas, card);
    EXPECT_TRUE(surface.contains(shown)) << where(shown);
    EXPECT_GE(shown.top(), box.bottom())
        << "the selected card under the warnings box: " << where(shown);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, FlowFitLongWindowTest,
                         testing::Values(smallWindow, wideWindow), windowSizeName);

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
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, dark ? app::AppThemeModeOption::dark
                                                               : app::AppThemeModeOption::light));
        ASSERT_NO_FATAL_FAILURE(
            app_test::saveGalleryShot(window(), QStringLiteral("flow-page-1024"), dark));
    }
    ASSERT_NO_FATAL_FAILURE(app_test::insertLogicalStep(page));
    rich_text::Editor *derivation = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (derivation = page->selectionTextEditor()); }));
    ASSERT_NO_FATAL_FAILURE(app_test::writeInto(derivation, QStringLiteral("由 a>0 得 2a>0")));
    app_test::clickAt(page->saveButton());
    ASSERT_TRUE(waitUntil([&] { return app_test::topDialogOf(window()) != nullptr; }));
    for (const bool dark : {true, false}) {
        ASSERT_TRUE(app_test::switchThemeAtOnce(*running, dark ? app::AppThemeModeOption::dark
                                                               : app::AppThemeModeOption::light));
        ASSERT_NO_FATAL_FAILURE(app_test::saveGalleryShot(
            window(), QStringLiteral("flow-page-1024-warnings-dialog"), dark));
    }
}

}  // namespace
}  // namespace flow_fit_window_test
