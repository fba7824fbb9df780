// The drawer: the publish-blocking table and the availability flags; offscreen, its entries in
// each mode with the seat-fee summary, what can be pressed at each opening, one sheet however
// fast the rail is tapped, and where each entry leads (the learning order, the guide over the
// sheet, the presentation route, the publish hook, the to-do list and the AI dialog after a
// slow commit). Then the AI dialog against the fake server.

#include "editing_page_fixture.h"
#include "editor_dialog_fixture.h"
#include "features/mindmap_editor/widgets/drawer/ai_generation_dialog.h"
#include "features/mindmap_editor/widgets/drawer/learning_path_dialog.h"
#include "features/mindmap_editor/widgets/drawer/mindmap_drawer_panel.h"
#include "features/mindmap_editor/widgets/errata/errata_publish_hooks.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "lib/async/completion.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/text_field.h"
#include "lib/ui/tile.h"
#include "protocol/features/ai/ai.h"
#include "protocol/features/spectrum/production/production.h"
#include "shared/authoring/ai_generation_controller.h"
#include "shared/authoring/sync/mindmap_save_service.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using mindmap_editor::MindmapDrawerFlags;
using mindmap_editor::MindmapDrawerPanel;
using mindmap_editor::detail::_DrawerContent;
using test_support::drainEvents;

// ---- The derived values ----------------------------------------------------------------------

struct StateShape {
    // The defaults describe a session that is loaded, synced and has a node and an id, so a table
    // row names only what differs. When present is false the other fields have no effect.
    bool present = true;
    bool nodes = true;
    bool hasId = true;
    bool loading = false;
    bool synced = true;
};

// Puts the state together by hand instead of loading a session, which makes combinations such as
// loading and unsynced simple to reach.
std::optional<authoring::EditMindmapState> stateOf(StateShape shape) {
    if (!shape.present)
        return std::nullopt;
    auto history = std::make_shared<authoring::History>();
    if (shape.nodes)
        history->nodes = authoring::NodeSequence::fromNodes(
            QList<std::shared_ptr<protocol::ServerNode>>{edit_mindmap_test::makeNode("A")});
    // The spectrum object exists in every state. The rows without an id are about an object whose
    // id is not set, not about a null pointer.
    auto spectrum = std::make_shared<protocol::Spectrum>();
    if (shape.hasId)
        spectrum->id = 7;
    return authoring::EditMindmapState({.history = history,
                                        .onloading = shape.loading,
                                        .spectrum = spectrum,
                                        .remoteSynced = shape.synced});
}

// Turns the missing state into a null pointer, which is how the deriving function takes it. The
// pointer refers to the local above, so it is good for this call only.
MindmapDrawerFlags flagsOf(bool errata, std::optional<std::int64_t> productId, StateShape shape) {
    const auto state = stateOf(shape);
    return mindmap_editor::deriveMindmapDrawerFlags(
        errata ? authoring::MindmapEditorConfig::errata : authoring::MindmapEditorConfig::editable,
        productId, state ? &*state : nullptr);
}

// When several causes apply, one reason is shown, in a fixed order. No state or no spectrum id
// comes first, then, for errata alone, the missing product id, then loading, and last, for
// editable maps alone, unsynced changes. So an errata map without a product id that is also
// loading reports the product id. The wording of a cause can differ between the modes.
TEST(MindmapDrawerFlags, ThePublishBlockingTableFirstRowWins) {
    const struct {
        const char *name;
        bool errata;
        std::optional<std::int64_t> productId;
        StateShape shape;
        const char *reason;  // none: publishing can be pressed
    } rows[] = {
        {"errata, no state", true, 5, {.present = false}, "题谱尚未初始化，暂不可发布勘误"},
        {"errata, no spectrum id, no product id either",
         true,
         std::nullopt,
         {.hasId = false},
         "题谱尚未初始化，暂不可发布勘误"},
        {"errata, no product id, loading too",
         true,
         std::nullopt,
         {.loading = true},
         "勘误会话缺少题谱产品标识"},
        {"errata, loading", true, 5, {.loading = true}, "题谱加载中，请稍后再试"},
        {"errata, unsynced does not matter", true, 5, {.synced = false}, nullptr},
        {"editable, no state",
         false,
         std::nullopt,
         {.present = false},
         "题谱尚未初始化，暂不可发布"},
        {"editable, no spectrum id, loading too",
         false,
         std::nullopt,
         {.hasId = false, .loading = true},
         "题谱尚未初始化，暂不可发布"},
        {"editable, loading and unsynced",
         false,
         std::nullopt,
         {.loading = true, .synced = false},
         "题谱同步中，请稍后再试"},
        {"editable, synced", false, std::nullopt, {}, nullptr},
        {"editable, unsynced", false, std::nullopt, {.synced = false}, "请先同步题谱后再发布"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const MindmapDrawerFlags flags = flagsOf(row.errata, row.productId, row.shape);
        if (row.reason) {
            EXPECT_EQ(flags.publishBlockedReason, QString::fromUtf8(row.reason));
            // canPublish() has to agree with the reason: false exactly when there is one.
            EXPECT_FALSE(flags.canPublish());
        } else {
            EXPECT_EQ(flags.publishBlockedReason, std::nullopt);
            EXPECT_TRUE(flags.canPublish());
        }
    }
}

// The three entries depend on different things. The learning order needs nodes and no loading, but
// no spectrum id. Presentation and the AI draft need the editable mode, an id and no loading, yet
// work on an empty map.
TEST(MindmapDrawerFlags, AvailabilityByModeAndSession) {
    const struct {
        const char *name;
        bool errata;
        StateShape shape;
        bool learningPath;
        bool presentation;
        bool aiDraft;
    } rows[] = {
        {"editable, ready", false, {}, true, true, true},
        {"editable, loading", false, {.loading = true}, false, false, false},
        {"editable, an empty history", false, {.nodes = false}, false, true, true},
        {"editable, no spectrum id", false, {.hasId = false}, true, false, false},
        {"editable, no state", false, {.present = false}, false, false, false},
        {"errata, ready: neither presentation nor AI", true, {}, true, false, false},
        {"errata, loading", true, {.loading = true}, false, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The product id is the same in all rows, as it matters for publishing and not for these
        // three flags.
        const MindmapDrawerFlags flags = flagsOf(row.errata, 5, row.shape);
        EXPECT_EQ(flags.canOpenLearningPath, row.learningPath);
        EXPECT_EQ(flags.canStartPresentation, row.presentation);
        EXPECT_EQ(flags.canGenerateAiDraft, row.aiDraft);
    }
}

// ---- The panel over a session -------------------------------------------------------------

using editing_page_test::Fixture;
using editing_page_test::FixtureOptions;

// Returns the content of the sheet that is open now, or null. A closed sheet's widget can still be
// in the tree until it is deleted, so content whose overlay has finished is passed over.
_DrawerContent *sheetContent(QWidget &window) {
    for (auto *content :
         window.findChildren<_DrawerContent *>(QStringLiteral("MindmapDrawerSheet")))
        if (ui::Overlay *sheet = ui::Overlay::enclosing(content); sheet && !sheet->isFinished())
            return content;
    return nullptr;
}

// Opens the sheet through the rail, as a user does, and returns its content. The result is null
// when no sheet opened.
_DrawerContent *openSheet(QWidget &window, MindmapDrawerPanel *panel) {
    panel->rail()->click();
    drainEvents();
    return sheetContent(window);
}

// Counts the overlays that have not finished, so a sheet on its way out is not taken for an open
// one.
int openOverlayCount(QWidget &window) {
    int count = 0;
    for (ui::Overlay *overlay : ui::Overlay::openOverlays(&window))
        count += !overlay->isFinished();
    return count;
}

void closeSheet(_DrawerContent *content) {
    content->closeButton()->click();
    drainEvents();
}

// What a tile shows, as one value: a failed comparison then prints both the enabled state and the
// subtitle through the operator below.
struct TileShape {
    bool enabled;
    QString subtitle;
    friend bool operator==(const TileShape &, const TileShape &) = default;
    friend std::ostream &operator<<(std::ostream &out, const TileShape &shape) {
        return out << (shape.enabled ? "enabled" : "disabled") << " \""
                   << shape.subtitle.toStdString() << "\"";
    }
};

TileShape shapeOf(_DrawerContent *content, const QString &title) {
    ui::Tile *tile = content->tile(title);
    EXPECT_NE(tile, nullptr) << title.toStdString();
    // A missing tile has already failed the expectation above. The empty shape lets the test carry
    // on without touching a null pointer.
    return tile ? TileShape{tile->isEnabled(), tile->subtitle()} : TileShape{};
}

// Makes an available estimate for 4 nodes and 3 problems. Passing nullopt for the quote leaves
// serverQuote null, which means that the server has not priced the map.
authoring::SeatFeeEstimateState estimateOf(int localPoints, std::optional<int> quotePoints,
                                           bool quoting) {
    authoring::SeatFeeEstimateState estimate;
    estimate.available = true;
    estimate.nodeCount = 4;
    estimate.problemCount = 3;
    estimate.localEstimatePoints = localPoints;
    estimate.isQuoting = quoting;
    if (quotePoints) {
        auto quote = std::make_shared<protocol::SeatFeeQuoteResult>();
        quote->seatFeePoints = *quotePoints;
        estimate.serverQuote = quote;
    }
    return estimate;
}

// Places the panel inside the real overlay body, because the position is the body's doing and not
// the panel's.
TEST(MindmapDrawer, TheOverlayBodyHoldsTheRailAtTheLeftEdge) {
    Fixture fixture;
    const auto &state = fixture.state();
    auto *body = fixture.show(new mindmap_editor::MindmapOverlayBody(
        state, fixture.root->read(authoring::rollbackProvider), {}, nullptr, nullptr,
        fixture.host));
    auto *panel = body->findChild<MindmapDrawerPanel *>();
    ASSERT_NE(panel, nullptr);
    auto *rail = panel->rail();
    EXPECT_EQ(rail->objectName(), "mindmap-drawer-visible");
    EXPECT_EQ(rail->size(), QSize(28, 138));
    auto *tooltip = rail->findChild<ui::Tooltip *>();
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(tooltip->text(), "展开侧边操作面板");
    EXPECT_EQ(panel->mapTo(body, QPoint()).x(), 0);
    // The rail is centred vertically. The tolerance of one pixel takes up the rounding of the two
    // halved heights.
    EXPECT_NEAR(panel->mapTo(body, QPoint()).y() + panel->height() / 2, body->height() / 2, 1);
}

// Checks the entries in their order, then feeds new estimates to the sheet while it stays open.
// The fee is shown in points and in yuan at ten points to one: 27 gives ¥2.7 and 40 gives ¥4.
TEST(MindmapDrawer, EditableEntriesAndALiveSeatFeeSummary) {
    Fixture fixture({.estimate = estimateOf(27, std::nullopt, false)});
    auto *panel = fixture.show(new MindmapDrawerPanel(fixture.host));

    _DrawerContent *content = openSheet(fixture.window, panel);

    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->tileTitles(), (QStringList{"预览学习顺序", "待办事项", "开始讲课",
                                                  "AI 建谱草稿", "发布题谱", "使用思路"}));
    EXPECT_EQ(shapeOf(content, "AI 建谱草稿"), (TileShape{true, "仅注入草稿，需人工复核后发布"}));
    EXPECT_EQ(shapeOf(content, "发布题谱"), (TileShape{true, ""}));
    auto *summary = content->seatFeeSummary();
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->details(), (QStringList{"27（¥2.7/人）", "4 个", "3 道"}));
    EXPECT_EQ(summary->feeTile()->subtitle(), "估算 · 不含媒体加价，发布前会精算");

    // The sheet follows the estimate while it is open.
    const struct {
        const char *name;
        authoring::SeatFeeEstimateState estimate;
        const char *fee;
        const char *subtitle;
    } rows[] = {
        {"a quote is asked for", estimateOf(27, std::nullopt, true), "27（¥2.7/人）",
         "估算（等待精算） · 不含媒体加价，发布前会精算"},
        {"the server's quote", estimateOf(27, 40, false), "40（¥4/人）", "精算 · 已含媒体加价"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fixture.setEstimate(row.estimate);
        // The same widget must still be there, so the summary is updated in place and not replaced
        // on each change.
        ASSERT_EQ(content->seatFeeSummary(), summary);
        EXPECT_EQ(summary->details().value(0), QString::fromUtf8(row.fee));
        EXPECT_EQ(summary->feeTile()->subtitle(), QString::fromUtf8(row.subtitle));
    }
    auto unavailable = estimateOf(27, std::nullopt, false);
    // The points are still set, but an estimate that is not available takes the whole summary out
    // of the open sheet.
    unavailable.available = false;
    fixture.setEstimate(unavailable);
    EXPECT_EQ(content->seatFeeSummary(), nullptr);
}

// The estimate is available here, so a missing summary is due to the errata mode. The product id
// is absent at the first opening and set before the second, which turns the publish tile from
// blocked to enabled.
TEST(MindmapDrawer, ErrataEntriesWithoutSeatFeeAndTheProductIdAtEachOpening) {
    Fixture fixture({.errata = true, .estimate = estimateOf(27, std::nullopt, false)});
    auto *panel = fixture.show(new MindmapDrawerPanel(fixture.host));

    _DrawerContent *content = openSheet(fixture.window, panel);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->tileTitles(),
              (QStringList{"预览学习顺序", "待办事项", "发布勘误", "使用思路"}));
    EXPECT_EQ(content->seatFeeSummary(), nullptr);
    EXPECT_EQ(shapeOf(content, "发布勘误"), (TileShape{false, "勘误会话缺少题谱产品标识"}));
    closeSheet(content);

    // Set while the sheet is closed; the tiles take their values when the sheet opens, so the next
    // opening is the one to show it.
    fixture.root->notifier(app::routeSpectrumProductIdProvider).set(5);
    drainEvents();
    content = openSheet(fixture.window, panel);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(shapeOf(content, "发布勘误"), (TileShape{true, "仅提交内容级修订，并重新走审核"}));
    EXPECT_EQ(content->seatFeeSummary(), nullptr);
}

// Loading greys the entries that need a settled session, while the to-do list and the guide stay
// enabled. After loading ends, the sheet has to be opened again to show it.
TEST(MindmapDrawer, WhatCanBePressedIsTakenAtEachOpening) {
    Fixture fixture;
    auto *panel = fixture.show(new MindmapDrawerPanel(fixture.host));

    fixture.notifier().setOnloading(true);
    drainEvents();
    _DrawerContent *content = openSheet(fixture.window, panel);
    ASSERT_NE(content, nullptr);
    for (const char *title : {"预览学习顺序", "开始讲课", "AI 建谱草稿"})
        EXPECT_FALSE(content->tile(QString::fromUtf8(title))->isEnabled()) << title;
    for (const char *title : {"待办事项", "使用思路"})
        EXPECT_TRUE(content->tile(QString::fromUtf8(title))->isEnabled()) << title;
    EXPECT_EQ(shapeOf(content, "发布题谱"), (TileShape{false, "题谱同步中，请稍后再试"}));
    // The open sheet keeps the values of its opening.
    fixture.notifier().setOnloading(false);
    drainEvents();
    EXPECT_FALSE(content->tile("预览学习顺序")->isEnabled());
    closeSheet(content);

    // The edit leaves the session unsynced. The reopened sheet therefore drops the loading reason
    // and gives the sync one, while the learning order, which does not depend on syncing, is
    // enabled again.
    fixture.notifier().addNode(edit_mindmap_test::makeNode("新"), 1);
    drainEvents();
    content = openSheet(fixture.window, panel);
    ASSERT_NE(content, nullptr);
    EXPECT_TRUE(content->tile("预览学习顺序")->isEnabled());
    EXPECT_EQ(shapeOf(content, "发布题谱"), (TileShape{false, "请先同步题谱后再发布"}));
}

TEST(MindmapDrawer, AnEmptyMapGreysTheLearningOrderOnly) {
    Fixture fixture({.editSpectrum = edit_mindmap_test::makeEditSpectrum({}, {})});
    auto *panel = fixture.show(new MindmapDrawerPanel(fixture.host));
    _DrawerContent *content = openSheet(fixture.window, panel);
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content->tile("预览学习顺序")->isEnabled());
    EXPECT_TRUE(content->tile("待办事项")->isEnabled());
}

TEST(MindmapDrawer, ADoubleTapOpensOneSheetAndTheRailComesBackWhenItCloses) {
    Fixture fixture;
    auto *panel = fixture.show(new MindmapDrawerPanel(fixture.host));

    // No events are handled between the two clicks, so the second one comes before the panel has
    // had a turn of the event loop. The panel has to refuse it by its own flag, not by the rail
    // having gone.
    panel->rail()->click();
    panel->rail()->click();
    drainEvents();

    EXPECT_EQ(openOverlayCount(fixture.window), 1);
    // Counts every sheet content in the window, finished or not, so a second sheet that was made
    // and closed at once would show up too.
    EXPECT_EQ(fixture.window.findChildren<_DrawerContent *>().size(), 1);
    EXPECT_TRUE(panel->isSheetOpen());
    // The placeholder becomes the current child at once, but the rail is hidden only when the
    // animation has run out, hence the wait before the next check.
    EXPECT_EQ(panel->currentChild()->objectName(), "mindmap-drawer-hidden");
    test_support::finishAnimations(panel);
    EXPECT_TRUE(panel->rail()->isHidden());

    closeSheet(sheetContent(fixture.window));
    test_support::finishAnimations(panel);
    EXPECT_EQ(openOverlayCount(fixture.window), 0);
    EXPECT_FALSE(panel->isSheetOpen());
    EXPECT_EQ(panel->currentChild(), panel->rail());
    EXPECT_FALSE(panel->rail()->isHidden());
    EXPECT_TRUE(panel->placeholder()->isHidden());

    // Dismissed from outside, the sheet clears the flag too.
    ASSERT_NE(openSheet(fixture.window, panel), nullptr);
    // The last overlay in the list is the topmost, here the sheet. Dismissing it skips the close
    // button, so the panel must learn of the closing from the overlay itself; otherwise the flag
    // would stay set and the rail would not return.
    ui::Overlay::openOverlays(&fixture.window).last()->dismiss();
    drainEvents();
    EXPECT_FALSE(panel->isSheetOpen());
}

// The two entries treat the sheet differently: the guide is laid over it and leaves it open, while
// the learning order closes it first and opens in its place.
TEST(MindmapDrawer, TheGuideOpensOverTheSheetAndTheLearningOrderAfterIt) {
    Fixture fixture;
    auto *panel = fixture.show(new MindmapDrawerPanel(fixture.host));
    _DrawerContent *content = openSheet(fixture.window, panel);
    ASSERT_NE(content, nullptr);

    content->tile("使用思路")->click();
    drainEvents();
    auto open = ui::Overlay::openOverlays(&fixture.window);
    // The sheet and the guide, with the guide last as the topmost.
    ASSERT_EQ(open.size(), 2);
    auto *guide = qobject_cast<ui::Dialog *>(open.last());
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->titleLabel()->text(), "使用思路");
    guide->done();
    drainEvents();
    // Compared by pointer: the sheet has to be the same one, not one opened again after the guide.
    ASSERT_EQ(sheetContent(fixture.window), content);

    content->tile("预览学习顺序")->click();
    drainEvents();
    open = ui::Overlay::openOverlays(&fixture.window);
    // A single overlay, so the sheet has gone by the time the dialog is up.
    ASSERT_EQ(open.size(), 1);
    auto *dialog = qobject_cast<ui::Dialog *>(open.last());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "学习路径预览");
    EXPECT_EQ(dialog->body()->size(), QSize(400, 500));
    auto *list = dialog->findChild<mindmap_editor::LearningPathListView *>();
    ASSERT_NE(list, nullptr);
    // R1 holds A; R2 and R3 are leaves.
    EXPECT_EQ(list->header()->text(), "共 4 个节点（后序遍历，跳过重复）");
    EXPECT_EQ(dialog->actions().size(), 1);
    EXPECT_EQ(dialog->actions()[0]->text(), "关闭");
    EXPECT_FALSE(panel->isSheetOpen());
}

TEST(MindmapDrawer, StartPresentationPushesThePresentationRoute) {
    Fixture fixture;
    // Filled by the route's builder, which runs when the page stack makes the page. It is
    // therefore null until the stack is shown, and the assertion after that checks that the page
    // was really built.
    QPointer<MindmapDrawerPanel> panel;
    router::Router router(
        QList<router::Route>{{"/", "edit",
                              [&panel](const router::RouteMatch &) {
                                  auto *page = new QWidget();
                                  panel = new MindmapDrawerPanel(page);
                                  return page;
                              }},
                             {"/presentation/:spectrumId", "presentation",
                              [](const router::RouteMatch &) { return new QWidget(); }}},
        "/");
    fixture.show(new router::PageStack(&router));
    ASSERT_TRUE(panel);

    _DrawerContent *content = openSheet(fixture.window, panel);
    ASSERT_NE(content, nullptr);
    content->tile("开始讲课")->click();
    drainEvents();

    // The 7 is the id of the fixture's spectrum, put into the route's parameter.
    EXPECT_EQ(router.top().path, "/presentation/7");
    EXPECT_EQ(sheetContent(fixture.window), nullptr);
}

// The publish dialog is supplied from outside through a hook. The fake hook records its arguments
// and how many overlays were open at the time it was called, which is the only moment that shows
// whether the sheet had closed beforehand.
TEST(MindmapDrawer, PublishOpensTheApplicationsDialogWithTheSpectrumAfterTheSheetCloses) {
    struct Call {
        QPointer<QWidget> context;
        std::optional<std::int64_t> spectrumId;
        int overlaysOpen = 0;
    };
    // Shared, because the hook is moved into the fixture's overrides and must still write where
    // the test can read.
    auto calls = std::make_shared<QList<Call>>();
    // The hook has to be given before the fixture exists, but the window belongs to the fixture.
    // The pointer is captured empty and filled once the fixture is built.
    auto window = std::make_shared<QPointer<QWidget>>();
    mindmap_editor::ErrataPublishHooks hooks;
    hooks.showPublishDialog =
        [calls, window](QWidget *context,
                        std::shared_ptr<const protocol::Spectrum> spectrum) -> QCoro::Task<> {
        int open = 0;
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(*window))
            open += !overlay->isFinished();
        calls->append({context, spectrum ? spectrum->id : std::nullopt, open});
        co_return;
    };
    Fixture fixture({.overrides = {mindmap_editor::errataPublishHooksProvider.overrideWithValue(
                         std::move(hooks))}});
    *window = &fixture.window;
    auto *panel = fixture.show(new MindmapDrawerPanel(fixture.host));

    openSheet(fixture.window, panel)->tile("发布题谱")->click();
    drainEvents();

    ASSERT_EQ(calls->size(), 1);
    // The dialog gets the panel as its context, not the sheet, which is closing and would not
    // outlive the dialog.
    EXPECT_EQ(calls->at(0).context.data(), static_cast<QWidget *>(panel));
    EXPECT_EQ(calls->at(0).spectrumId, 7);
    EXPECT_EQ(calls->at(0).overlaysOpen, 0);
}

// ---- Entries that commit the open editors first ----------------------------------------------

// A commit that ends only when the test says so.
class SlowCommitService : public authoring::MindmapSaveService {
public:
    SlowCommitService(state::Ref &ref, std::shared_ptr<async::Completion> gate,
                      std::shared_ptr<int> calls)
        : MindmapSaveService(ref)
        , gate_(std::move(gate))
        , calls_(std::move(calls)) {}

    QCoro::Task<void> commitOpenEditorDrafts() override {
        // Counted before the wait, so a test can see that the commit has begun while it is still
        // held.
        ++*calls_;
        // The copy lives in the coroutine's frame, so the gate stays alive through the wait even
        // if the service is destroyed meanwhile.
        const auto gate = gate_;
        co_await gate->wait();
    }

private:
    // Both are shared with the test fixture, which opens the gate and reads the count.
    std::shared_ptr<async::Completion> gate_;
    std::shared_ptr<int> calls_;
};

// A loaded session whose save service is the slow one, with a panel over it. A test presses an
// entry, looks at the window while the commit is held, then completes the gate and looks again.
class DrawerCommitTest : public editor_dialog_test::EditorDialogFixture {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The override builds the service when the container asks for it, since the service needs
        // that container's Ref. The lambda takes copies of the gate and the counter; the member
        // initialisers have made both before SetUp runs.
        start({.given = editing_page_test::threeRoots(),
               .overrides = {authoring::mindmapSaveServiceProvider.overrideWithBuild(
                   [gate = gate, calls = commits](state::Ref &ref) {
                       return std::shared_ptr<authoring::MindmapSaveService>(
                           std::make_shared<SlowCommitService>(ref, gate, calls));
                   })}});
        ASSERT_TRUE(waitLoaded());
        showWindow();
        panel = new MindmapDrawerPanel(view);
        panel->show();
        drainEvents();
    }

    // Made anew for each test, as googletest builds a new fixture object every time. A gate left
    // open by one test cannot reach the next.
    std::shared_ptr<async::Completion> gate = std::make_shared<async::Completion>();
    std::shared_ptr<int> commits = std::make_shared<int>(0);
    // A QPointer, because one test deletes the panel while the view is still alive.
    QPointer<MindmapDrawerPanel> panel;
};

TEST_F(DrawerCommitTest, TheTodoListOpensFromThePanelAfterASlowCommit) {
    _DrawerContent *content = openSheet(*window, panel);
    ASSERT_NE(content, nullptr);
    // Turns null when the widget is deleted, which shows that the sheet was not just hidden but
    // destroyed before the commit ended. What opens next can therefore not depend on it.
    QPointer<_DrawerContent> sheetBody(content);

    content->tile("待办事项")->click();
    drainEvents();
    // The sheet has closed and gone while the commit runs.
    EXPECT_EQ(*commits, 1);
    EXPECT_FALSE(sheetBody);
    EXPECT_EQ(openOverlayCount(*window), 0);
    EXPECT_FALSE(panel->isSheetOpen());

    gate->complete();
    drainEvents();

    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "TodoListDialog");
}

TEST_F(DrawerCommitTest, TheAiDialogOpensOnceTheCommitEnds) {
    openSheet(*window, panel)->tile("AI 建谱草稿")->click();
    drainEvents();
    // The commit has started but not ended, and no dialog is there yet. It may open only after the
    // gate completes.
    EXPECT_EQ(*commits, 1);
    EXPECT_EQ(openOverlayCount(*window), 0);

    gate->complete();
    drainEvents();

    ui::Dialog *dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(qobject_cast<mindmap_editor::AiGenerationDialog *>(dialog), nullptr);
}

TEST_F(DrawerCommitTest, NothingOpensWhenThePanelWentDuringTheCommit) {
    openSheet(*window, panel)->tile("待办事项")->click();
    drainEvents();
    // Deleted while the entry's task is waiting at the gate. When the task resumes it must notice
    // that its panel has gone and open nothing.
    delete panel.data();

    gate->complete();
    drainEvents();

    EXPECT_EQ(openOverlayCount(*window), 0);
}

// ---- The AI dialog ---------------------------------------------------------------------------

QByteArray failureReply(protocol::AiGenerationErrorCode code) {
    // Bodies are built from the protocol type and not written as text, so they keep to the form
    // the client parses.
    protocol::AiGenerationResponse reply;
    reply.success = false;
    reply.status = protocol::AiGenerationTaskStatus::failed;
    reply.errorCode = code;
    return app_test::jsonText(reply.toJson());
}

// A successful reply with one node that is also the only root. The root order has to name the id
// of a node in the draft, so both come from the same object.
QByteArray draftReply() {
    auto draft = std::make_shared<protocol::AiGenerationDraftPayload>();
    auto node = edit_mindmap_test::makeNode("草稿节点");
    draft->nodes = {node};
    draft->rootNodeOrder = {node->id};
    protocol::AiGenerationResponse reply;
    reply.success = true;
    reply.status = protocol::AiGenerationTaskStatus::succeeded;
    reply.draftPayload = draft;
    return app_test::jsonText(reply.toJson());
}

// A session and a window without a panel: the dialog is opened by its function, so these tests
// concern the dialog and its requests alone.
class AiDialogTest : public editor_dialog_test::EditorDialogFixture {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        start({.given = editing_page_test::threeRoots()});
        ASSERT_TRUE(waitLoaded());
        showWindow();
    }

    // Starts the dialog without waiting for its task and returns it once events have run. The
    // result is null if the topmost dialog is of another kind.
    mindmap_editor::AiGenerationDialog *open() {
        QCoro::connect(mindmap_editor::showAiGenerationDialog(view), view, [] {});
        drainEvents();
        return qobject_cast<mindmap_editor::AiGenerationDialog *>(topDialog());
    }

    // The texts of the generation requests in the order they were sent. Requests to other
    // endpoints are skipped, and the text is taken from the "request" object inside the body.
    QStringList sentInputs() const {
        QStringList inputs;
        for (const auto &request : server.requests()) {
            if (request.endpoint != "aiSpectrum" || request.method != "generateDraft")
                continue;
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            inputs.append(body["request"].toObject()["inputText"].toString());
        }
        return inputs;
    }
};

TEST_F(AiDialogTest, OpensIdleWithItsTextsAndGenerateFollowsTheField) {
    auto *dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "AI 建谱草稿");
    EXPECT_EQ(dialog->body()->width(), 680);
    // The explanation has no accessor, so every label in the body is searched for the exact text.
    bool explained = false;
    for (auto *label : dialog->body()->findChildren<QLabel *>())
        explained |=
            label->text() ==
            "输入你的教学意图、题型范围或关键知识点，系统会生成可编辑草稿并注入当前题谱。\n"
            "注意：草稿仅用于辅助，必须人工复核后再发布。";
    EXPECT_TRUE(explained);
    EXPECT_EQ(dialog->field()->edit()->placeholderText(),
              "例如：请围绕一元二次方程构建“定义-判别式-根的情况-典型例题”的题谱草稿。");
    // The field has the focus on opening, so the user can type without clicking first.
    EXPECT_TRUE(dialog->field()->edit()->hasFocus());
    EXPECT_TRUE(dialog->progressRow()->isHidden());
    EXPECT_TRUE(dialog->messageLabel()->isHidden());
    EXPECT_TRUE(dialog->retryButton()->isHidden());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->generateButton()->isEnabled());

    // Blank text counts as empty: spaces, then a line break and a tab, leave the button greyed.
    // The first real characters enable it, although the blanks in front of them remain.
    QTest::keyClicks(dialog->field()->edit(), QStringLiteral("   "));
    EXPECT_FALSE(dialog->generateButton()->isEnabled());
    dialog->field()->edit()->insertPlainText(QStringLiteral("\n\t"));
    EXPECT_FALSE(dialog->generateButton()->isEnabled());
    dialog->field()->edit()->insertPlainText(QStringLiteral("函数"));
    EXPECT_TRUE(dialog->generateButton()->isEnabled());
    // Opening and typing must not send anything; a request starts with a press of the button.
    EXPECT_TRUE(server.requests().isEmpty());
}

// Takes one dialog through a held request, a timeout, a retry that fails differently and a
// success. It then opens another to check that no message, text or button state is left over from
// the first.
TEST_F(AiDialogTest, RunningFailureRetryAndSuccessThenAnIdleReopening) {
    auto *dialog = open();
    ASSERT_NE(dialog, nullptr);
    // The dialog closes by itself on success and may be deleted then. The QPointer lets the last
    // wait notice that without touching a dead object.
    QPointer<mindmap_editor::AiGenerationDialog> kept(dialog);

    // Running: no second request can start, and there is no leaving by "取消".
    server.replyAlways(
        "aiSpectrum", "generateDraft",
        {.body = failureReply(protocol::AiGenerationErrorCode::aiTimeout), .held = true});
    dialog->field()->setText(QStringLiteral("函数"));
    dialog->generateButton()->click();
    ASSERT_TRUE(test_support::waitUntil([&] { return server.requests().size() == 1; }));
    drainEvents();
    EXPECT_FALSE(dialog->progressRow()->isHidden());
    EXPECT_FALSE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->generateButton()->isEnabled());
    EXPECT_TRUE(dialog->retryButton()->isHidden());

    // A failure keeps the dialog open with its message, in orange, and "重试".
    server.releaseHeld();
    ASSERT_TRUE(test_support::waitUntil([&] { return !dialog->messageLabel()->isHidden(); }));
    EXPECT_EQ(dialog->messageLabel()->text(), "生成超时，请稍后重试");
    EXPECT_EQ(dialog->messageLabel()->palette().color(QPalette::WindowText),
              QColor(0xf9, 0x73, 0x16));
    EXPECT_TRUE(dialog->progressRow()->isHidden());
    EXPECT_FALSE(dialog->retryButton()->isHidden());
    EXPECT_TRUE(dialog->cancelButton()->isEnabled());
    EXPECT_FALSE(dialog->isFinished());

    // "重试" resends the text the controller sent, not the field's new one.
    dialog->field()->setText(QStringLiteral("导数"));
    // Replaces the reply used so far and is not held, so the retry is answered straight away.
    server.replyAlways("aiSpectrum", "generateDraft",
                       {.body = failureReply(protocol::AiGenerationErrorCode::parseFailed)});
    dialog->retryButton()->click();
    // The wait is on the text and not on visibility, because the label already holds the message
    // of the first failure.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return dialog->messageLabel()->text() == "生成结果解析失败，请重试"; }));
    // The field read "导数" when the retry was pressed, yet the earlier text went out a second time.
    EXPECT_EQ(sentInputs(), (QStringList{"函数", "函数"}));

    // "生成草稿" sends the field; the merged draft closes the dialog.
    server.replyAlways("aiSpectrum", "generateDraft", {.body = draftReply()});
    dialog->generateButton()->click();
    // Either outcome means closed. The null test comes first, so isFinished() is not called on a
    // deleted dialog.
    ASSERT_TRUE(test_support::waitUntil([&] { return !kept || kept->isFinished(); }));
    EXPECT_EQ(sentInputs(), (QStringList{"函数", "函数", "导数"}));
    // The draft's node has reached the open session under the id it had in the reply.
    EXPECT_TRUE(mindmap().history().nodes.contains(edit_mindmap_test::idOf("草稿节点")));
    drainEvents();
    EXPECT_EQ(topDialog(), nullptr);

    auto *again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->field()->text().isEmpty());
    EXPECT_TRUE(again->messageLabel()->isHidden());
    EXPECT_TRUE(again->retryButton()->isHidden());
    EXPECT_TRUE(again->progressRow()->isHidden());
    // Greyed again because the new field is empty.
    EXPECT_FALSE(again->generateButton()->isEnabled());
}

}  // namespace
