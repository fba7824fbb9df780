// The preview page against the fake server on the offscreen platform: its header and back
// button, the tabs and their labels, the empty texts, the flow block of each problem, the
// section body and its embeds; and the gallery of a section, a problem node and proposition
// chips, light and dark.

#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/document_item.h"
#include "lib/rich_text/editor/document_mirror.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/rich_text/math_payload.h"
#include "lib/ui/layout.h"
#include "lib/ui/tabs.h"
#include "lib/ui/theme.h"
#include "preview_fixture.h"
#include "protocol/features/user/user.h"
#include "services/node_editing/solution_flow/proposition_tracker.h"
#include "services/session/providers/session_providers.h"
#include "shared/formulas/math_embed.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/node_content/embeds/node_preview_chip.h"
#include "shared/node_content/embeds/nodes_embed.h"
#include "shared/node_content/preview/preview_node_page.h"
#include "shared/node_content/viewer/quill_content_view.h"
#include "shared/node_content/viewer/viewer_embed_builders.h"
#include "shared/rich_content/embeds/todo/author_todo_embed.h"
#include "shared/rich_content/embeds/todo/author_todo_embed_builder.h"
#include "shared/rich_content/embeds/todo/author_todo_utils.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/canvas/solution_segment_narrative_card.h"
#include "shared/solution_flow/proposition_embed.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "support/every_embed_statement.h"
#include "support/painted_text.h"
#include "support/shown_error_view.h"
#include "support/widget_rendering.h"
#include "widgets/shared/app_controls.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <functional>

namespace node_content_test {
namespace {

QStringList labelTexts(const QWidget *root) {
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root->window()))
            texts.push_back(label->text());
    return texts;
}

QStringList buttonTexts(const QWidget *root) {
    QStringList texts;
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (!button->text().isEmpty())
            texts.push_back(button->text());
    return texts;
}

class PreviewViews : public PreviewFixture {
protected:
    void SetUp() override {
        PreviewFixture::SetUp();
        root = scopeWithAuthor();
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), root);
        window->resize(640, 720);
    }
    void TearDown() override {
        window.reset();
        test_support::drainEvents();
        PreviewFixture::TearDown();
    }

    // The page over the window, settled.
    node_content::PreviewNodePage *open(const node_editing::ContentInitArgsPtr &args,
                                        node_content::HeaderSuffixBuilder suffix = {}) {
        window->show();
        node_content::previewNode(args, window.get(), std::move(suffix));
        node_content::PreviewNodePage *page = nullptr;
        EXPECT_TRUE(test_support::waitUntil([&] {
            page = window->findChild<node_content::PreviewNodePage *>();
            return page && !root->read(node_content::previewContentProvider(args)).isLoading();
        }));
        test_support::drainEvents();
        return page;
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(PreviewViews, ThePageShowsItsHeaderAndTheBackButtonClosesIt) {
    const auto args = previewArgsFor(nodeWith({problemNamed("甲", R"([{"insert":"题干\n"}])")}));
    int suffixes = 0;
    auto *page = open(args, [&] {
        ++suffixes;
        return QList<QWidget *>{new QLabel("尾部")};
    });
    ASSERT_TRUE(page);
    EXPECT_EQ(page->header()->title(), "预览节点");
    EXPECT_EQ(suffixes, 1);
    EXPECT_TRUE(labelTexts(page->header()).contains("尾部"));
    EXPECT_TRUE(labelTexts(page).contains("标题"));
    QPointer<node_content::PreviewNodePage> alive(page);
    QTest::mouseClick(page->backButton()->button(), Qt::LeftButton);
    test_support::drainEvents();
    EXPECT_FALSE(alive);
}

// The problems' contents fail to load: the page shows the user's message with "重试", which asks
// the server again; its answer shows the statement.
TEST_F(PreviewViews, AFailedLoadShowsTheMessageAndRetryLoadsTheContent) {
    server.replyAlways("problem", "getOwnedProblemContents", {.status = 500, .body = "{}"});
    auto args = previewArgsFor(nodeWith({problemNamed("甲", std::nullopt)}));
    node_content::PreviewNodePage *page = open(args);
    ASSERT_NE(page, nullptr);
    app::OnErrorWidget *error = test_support::shownErrorView(page);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorText(), QStringLiteral("请求失败，请稍后重试"));
    ASSERT_NE(error->retryButton(), nullptr);
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("重试"));

    protocol::Json contents = protocol::Json::array();
    contents.push_back(problemNamed("甲", R"([{"insert":"取回的题干\n"}])")->toJson());
    server.replyAlways("problem", "getOwnedProblemContents",
                       {.body = app_test::jsonText(contents)});
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] {
        auto *view = page->findChild<node_content::ProblemQuillView *>();
        return view && view->editor() &&
               view->editor()->controller()->document().plainText().contains(
                   QStringLiteral("取回的题干"));
    }));
    EXPECT_EQ(page->findChild<app::OnErrorWidget *>(), nullptr);
}

TEST_F(PreviewViews, ProblemsShowInTabsWithTheirStatementAndFlow) {
    auto named = problemNamed("甲", R"([{"insert":"第一题题干\n"}])");
    auto unnamed = problemNamed("", R"([{"insert":"第二题题干\n"}])");
    unnamed->name = std::nullopt;
    auto third = problemNamed("", R"([{"insert":"第三题题干\n"}])");
    auto args = std::const_pointer_cast<node_editing::ContentInitArgs>(
        previewArgsFor(nodeWith({named, unnamed, third})));
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = idOf("甲").toString(QUuid::WithoutBraces);
    // A flow shows as content only with a segment.
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = QUuid::createUuid();
    segment->type = protocol::SolutionSegmentType::logical;
    flow->segments.append(segment);
    args->flowSource = node_editing::PreviewFlowSource{QList<node_editing::ConstFlowPtr>{flow}, {}};
    auto *page = open(args);
    ASSERT_TRUE(page);
    ui::Tabs *tabs = page->contentView()->tabs();
    ASSERT_TRUE(tabs);
    ASSERT_EQ(tabs->count(), 3);
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return page->findChild<node_content::ProblemQuillView *>() != nullptr; }));
    auto *problemView = page->findChild<node_content::ProblemQuillView *>();
    ASSERT_TRUE(test_support::waitUntil([&] { return problemView->editor() != nullptr; }));
    EXPECT_EQ(problemView->editor()->controller()->document().plainText(), "第一题题干\n");
    EXPECT_TRUE(problemView->editor()->controller()->isReadOnly());
    EXPECT_FALSE(problemView->editor()->config().embedSearch);
    EXPECT_EQ(problemView->editor()->config().namedSizes.at("huge"), 36);
    const QStringList texts = labelTexts(problemView);
    EXPECT_TRUE(texts.contains("题目内容"));
    EXPECT_TRUE(texts.contains("逻辑脉络"));
    EXPECT_FALSE(texts.contains("暂无逻辑脉络内容")) << "the first problem has a flow";
    // No map being edited holds the node (a snapshot, a product): nothing could open the
    // editor, so the card has no button for it.
    EXPECT_FALSE(buttonTexts(problemView).contains("进入逻辑脉络编辑器"));

    // Choosing a tab selects it in the state and fills that tab.
    QTest::mouseClick(tabs->bar(), Qt::LeftButton, {}, tabs->tabRect(1).center());
    test_support::drainEvents();
    EXPECT_EQ(root->read(node_content::previewContentProvider(args)).value()->problemIndex, 1);
    ASSERT_TRUE(test_support::waitUntil([&] {
        auto *shown = tabs->pages()->widget(1)->findChild<node_content::ProblemQuillView *>();
        return shown && shown->editor();
    }));
    test_support::drainEvents();
    auto *second = tabs->pages()->widget(1)->findChild<node_content::ProblemQuillView *>();
    EXPECT_EQ(second->editor()->controller()->document().plainText(), "第二题题干\n");
    EXPECT_TRUE(labelTexts(second).contains("暂无逻辑脉络内容"));
}

// A viewer's read-only preview (the data dashboards open one) draws the problem's flow on the
// card's canvas, without the button into the flow editor and with taps on nodes leading nowhere.
TEST_F(PreviewViews, AViewersPreviewShowsTheFlowCardWithoutTheEditorButton) {
    auto problem = problemNamed("甲", R"([{"insert":"题干\n"}])");
    auto args = std::const_pointer_cast<node_editing::ContentInitArgs>(
        previewArgsFor(nodeWith({problem}), true));
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::problem;
    flow->scopeRefId = idText("甲");
    for (int step = 0; step < 2; ++step) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->id = QUuid::createUuid();
        segment->type = protocol::SolutionSegmentType::logical;
        flow->segments.append(segment);
    }
    args->flowSource = node_editing::PreviewFlowSource{QList<node_editing::ConstFlowPtr>{flow}, {}};
    auto *page = open(args);
    ASSERT_TRUE(page);
    solution_flow::SolutionFlowPreview *card = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
        card = page->findChild<solution_flow::SolutionFlowPreview *>();
        return card && card->canvasArea() && card->canvasArea()->canvas()->cards().size() == 2;
    }));
    EXPECT_TRUE(labelTexts(card).contains("逻辑脉络"));
    EXPECT_EQ(card->editorButton(), nullptr);
    EXPECT_FALSE(buttonTexts(page).contains("进入逻辑脉络编辑器"));
    EXPECT_NE(card->fullscreenButton(), nullptr);
    EXPECT_FALSE(card->canvasArea()->canvas()->options().onPreviewNode);
    EXPECT_TRUE(card->canvasArea()->canvas()->options().inputs.readOnly);
}

// In a viewer's section preview a node chip shows its title but leads nowhere: the preview
// gives it no tap handler, so the chip's button, the widget under the pointer, is disabled and
// a press on it opens no other preview.
TEST_F(PreviewViews, AViewersSectionPreviewShowsItsNodeChipsInert) {
    nlohmann::json chip = nlohmann::json::object();
    chip["nodes"] = nlohmann::json{{"token", "c1"}, {"title", "二次函数"}}.dump();
    nlohmann::json ops = nlohmann::json::array();
    ops.push_back({{"insert", "见 "}});
    ops.push_back({{"insert", {{"custom", chip.dump()}}}});
    ops.push_back({{"insert", " 一节\n"}});
    auto *page = open(previewArgsFor(sectionNode({}, QString::fromStdString(ops.dump())), true));
    ASSERT_TRUE(page);
    node_content::detail::ViewerNodeChip *shown = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
        const auto chips = page->findChildren<node_content::detail::ViewerNodeChip *>();
        shown = chips.size() == 1 ? chips.front() : nullptr;
        return shown && shown->isVisible();
    }));
    EXPECT_EQ(shown->title(), QStringLiteral("二次函数"));
    QAbstractButton *button = shown->button();
    EXPECT_FALSE(button->isEnabled());

    const qsizetype requestsBefore = methodsCalled().size();
    const QPoint centre = button->mapTo(window.get(), button->rect().center());
    EXPECT_EQ(window->childAt(centre), button);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
    test_support::drainEvents();
    EXPECT_EQ(window->findChildren<node_content::PreviewNodePage *>().size(), 1);
    EXPECT_EQ(window->findChild<node_content::PreviewNodePage *>(), page);
    EXPECT_EQ(methodsCalled().size(), requestsBefore) << "the press loaded nothing";
}

// A to-do mark in a flow card's text is painted in the theme of the canvas it is drawn on, as
// the proposition marks are: a resolved one on a dark canvas takes the dark muted ground, not
// the light one of the editor that lays the text out.
TEST_F(PreviewViews, ToDoMarksOnAFlowCanvasTakeTheCanvasTheme) {
    delta::Json payload = delta::Json::object();
    payload["id"] = "todo-1";
    payload["type_id"] = 0;
    payload["content"] = "补一张图";
    payload["is_resolved"] = true;
    payload["author_id"] = rich_content::todoAuthorIdHash(kAuthor.toString(QUuid::WithoutBraces));
    delta::Json inner = delta::Json::object();
    inner["author_todo"] = payload.dump();
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = QUuid::createUuid();
    segment->role = protocol::SolutionSegmentRole::main;
    segment->type = protocol::SolutionSegmentType::logical;
    segment->stepKey = QStringLiteral("S1");
    segment->derivationDelta =
        QString::fromStdString(delta::Delta()
                                   .insert("由 ")
                                   .insertEmbed(delta::Json{{"custom", inner.dump()}})
                                   .insert("\n")
                                   .toJsonText());

    const ui::Theme dark = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::dark);
    const ui::Theme light = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
    (new ui::ThemeHost(window.get()))->setTheme(dark, false);
    window->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(window.get());
    solution_flow::SolutionFlowCanvasOptions options;
    options.inputs.segments = {segment};
    options.inputs.readOnly = true;
    options.inputs.embedBuilders = {std::make_shared<rich_content::AuthorTodoEmbedBuilder>(root)};
    auto *canvas = new solution_flow::SolutionFlowCanvas(options, window.get());
    column->addWidget(canvas);
    window->show();
    for (int turn = 0; turn < 8; ++turn)
        test_support::drainEvents();

    solution_flow::FlowNodeCard *card = canvas->cardFor(segment->id);
    ASSERT_TRUE(card && card->body());
    const auto area = card->body()->areaRect(solution_flow::NarrativeField::derivation);
    rich_text::DocumentItem *item = card->body()->area(solution_flow::NarrativeField::derivation);
    ASSERT_TRUE(area && item);
    const auto *embed = item->mirror().embedAt(2);
    ASSERT_NE(embed, nullptr);
    // Inside the chip's left padding: its ground, clear of the icon and the text.
    const QRectF chip =
        item->embedRect(embed).translated(area->topLeft() + card->bodyRect().topLeft());
    const QPoint onSurface =
        canvas->transform().map(QPointF(chip.left() + 6, chip.center().y())).toPoint();
    const QImage image = test_support::renderWidget(window.get());
    const QPoint at = canvas->surface()->mapTo(window.get(), onSurface) * image.devicePixelRatio();
    ASSERT_TRUE(image.rect().contains(at));
    const QColor painted = image.pixelColor(at);
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    EXPECT_LE(distance(painted, dark.muted), 12) << painted.name().toStdString();
    EXPECT_GT(distance(painted, light.muted), 200) << painted.name().toStdString();
}

TEST_F(PreviewViews, TabLabelsAreTheNamesElseTheirPosition) {
    auto named = problemNamed("甲", R"([{"insert":"一\n"}])");
    auto unnamed = problemNamed("乙", R"([{"insert":"二\n"}])");
    unnamed->name = "";
    auto node = nodeWith({named, unnamed});
    node->title = "<b>不是粗体</b>";
    auto *page = open(previewArgsFor(node));
    // What the server sends is shown as text, never read as markup.
    EXPECT_EQ(page->contentView()->titleView()->title(), "<b>不是粗体</b>");
    for (const QLabel *label : page->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    ASSERT_TRUE(page && page->contentView()->tabs());
    ui::Tabs *tabs = page->contentView()->tabs();
    QStringList titles;
    for (int index = 0; index < tabs->count(); ++index)
        titles.push_back(tabs->tabText(index));
    EXPECT_EQ(titles, (QStringList{"甲", "题目 2"}));
}

TEST_F(PreviewViews, EmptyNodesSayWhatIsMissing) {
    // A viewer's node whose problems all lack content.
    auto bare = problemNamed("甲", std::nullopt);
    auto *viewerPage = open(previewArgsFor(nodeWith({bare}), true));
    ASSERT_TRUE(viewerPage);
    EXPECT_TRUE(labelTexts(viewerPage).contains("暂无可预览题目"));
    EXPECT_EQ(viewerPage->contentView()->tabs(), nullptr);
    viewerPage->done();
    test_support::drainEvents();

    // A problem without an id of its own has no flow to show.
    auto loose = problemNamed("乙", R"([{"insert":"题\n"}])", false);
    const auto args = previewArgsFor(nodeWith({loose}));
    auto *view = new node_content::ProblemQuillView(
        node_content::ProblemEditorInitArgs(args, loose), window.get());
    view->show();
    ASSERT_TRUE(test_support::waitUntil([&] { return view->editor() != nullptr; }));
    test_support::drainEvents();
    EXPECT_TRUE(labelTexts(view).contains("解析数据缺失或标识不完整"));
}

// A statement holding each embed the authoring writes into one: a formula, a to-do mark and the
// flow block, each shown by a builder of its own, never as "[embed]".
TEST_F(PreviewViews, AStatementsEmbedsShowAsThemselves_TheFlowBlockAsTheCard) {
    const QString scope = idOf("甲").toString(QUuid::WithoutBraces);
    delta::Delta statement;
    statement.insert(QStringLiteral("用公式 "))
        .insertEmbed(rich_text::buildMathBlockEmbed(QStringLiteral("S=\\frac{n(a_1+a_n)}{2}")))
        .insert(QStringLiteral(" "))
        .insertEmbed(rich_content::AuthorTodoEmbed::fromData(
                         QStringLiteral("t1"), 1, QStringLiteral("补充"), false, 7,
                         rich_content::TodoTimestamp{QDateTime::currentDateTimeUtc(), 0})
                         .insertValue())
        .insert(QStringLiteral("\n"))
        .insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(
            protocol::SolutionFlowScopeKind::problem, scope))
        .insert(QStringLiteral("\n"));
    auto problem = problemNamed("甲", QString::fromStdString(statement.toJsonText()));
    auto *page = open(previewArgsFor(nodeWith({problem})));
    ASSERT_TRUE(page);
    node_content::ProblemQuillView *view = nullptr;
    ASSERT_TRUE(test_support::waitUntil([&] {
        view = page->findChild<node_content::ProblemQuillView *>();
        return view && view->editor();
    }));
    test_support::drainEvents();
    QWidget *viewport = view->editor()->textEdit()->viewport();
    // The statement's block is a card of its own, beside the page's "逻辑脉络" card.
    EXPECT_NE(viewport->findChild<solution_flow::SolutionFlowPreview *>(), nullptr);
    const QStringList painted = test_support::paintedTexts(view->editor());
    EXPECT_FALSE(painted.join(QString()).contains(QStringLiteral("[embed]")))
        << painted.join(QString()).toStdString();
    EXPECT_TRUE(painted.join(QString()).contains(QStringLiteral("用公式")));
}

// A statement holding every embed the authoring writes into one (a formula, a to-do mark, a
// node reference, a picture, a video and the flow block), in each view that shows a statement
// from here: the author's preview, a viewer's read-only preview and the learner's view, and a
// section's body in the author's and a viewer's preview. Each embed shows through a builder of
// its own; none falls back to "[embed]".
TEST_F(PreviewViews, EveryViewOfAStatementShowsEachWrittenEmbedNeverAsAnUnknownEmbed) {
    auto referenced = nodeWith({});
    referenced->title = "另一节点";
    test_support::EveryEmbedStatement written{.referencedId = referenced->id,
                                              .referencedTitle = referenced->title,
                                              .mediaBase = server.url() + QStringLiteral("/"),
                                              .scopeKind = protocol::SolutionFlowScopeKind::problem,
                                              .scopeRefId =
                                                  idOf("甲").toString(QUuid::WithoutBraces)};
    // The reference is the node chip's own writing.
    EXPECT_EQ(test_support::nodeReferenceEmbed(referenced->id, referenced->title),
              node_content::NodesBlockEmbed::fromNode(*referenced));
    const QString json = written.json();
    // A section's body holds the block of the section's flow.
    const auto section = sectionNode({});
    written.scopeKind = protocol::SolutionFlowScopeKind::section;
    written.scopeRefId = section->id.toString(QUuid::WithoutBraces);
    section->introBody = written.json();

    // Each row opens its view of the statement and gives the widget whose painting shows it.
    struct Row {
        const char *view;
        std::function<QWidget *()> open;
    };
    const auto previewOf = [&](bool viewerReadonly) -> QWidget * {
        auto *page = open(previewArgsFor(nodeWith({problemNamed("甲", json)}), viewerReadonly));
        if (!page)
            return nullptr;
        node_content::ProblemQuillView *view = nullptr;
        if (!test_support::waitUntil([&] {
                view = page->findChild<node_content::ProblemQuillView *>();
                return view && view->editor();
            }))
            return nullptr;
        return view->editor();
    };
    const auto sectionPreviewOf = [&](bool viewerReadonly) -> QWidget * {
        auto *page = open(previewArgsFor(section, viewerReadonly));
        if (!page || !page->contentView()->sectionView())
            return nullptr;
        return page->contentView()->sectionView()->editor();
    };
    const Row rows[] = {
        {"the author's preview", [&] { return previewOf(false); }},
        {"a viewer's read-only preview", [&] { return previewOf(true); }},
        {"the author's preview of a section", [&] { return sectionPreviewOf(false); }},
        {"a viewer's read-only preview of a section", [&] { return sectionPreviewOf(true); }},
        {"the learner's view",
         [&]() -> QWidget * {
             auto *view = new node_content::QuillContentView(json, {}, window.get());
             view->resize(600, 600);
             view->show();
             window->show();
             return view->editor();
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.view);
        QWidget *shown = row.open();
        ASSERT_NE(shown, nullptr);
        test_support::drainEvents();
        const auto *editor = qobject_cast<rich_text::Editor *>(shown);
        ASSERT_NE(editor, nullptr);
        const QString painted = test_support::paintedTexts(shown).join(QString());
        EXPECT_TRUE(painted.contains(test_support::everyEmbedStatementText))
            << painted.toStdString();
        EXPECT_FALSE(painted.contains(QStringLiteral("[embed]"))) << painted.toStdString();
        // Closes what the row opened before the next one.
        for (auto *page : window->findChildren<node_content::PreviewNodePage *>())
            page->done();
        delete window->findChild<node_content::QuillContentView *>();
        test_support::drainEvents();
    }
}

}  // namespace
}  // namespace node_content_test
