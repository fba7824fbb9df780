// Teaching from the program's own window against the fake server: signed in on the login page,
// the author's list opened from the home, his spectrum opened from its card, the editor's drawer
// and its "开始讲课"; there a node chosen on the map, two steps revealed with Space and the
// remote's "下一步", a stroke drawn on the flow in drawing mode, and Escape back to the map.

#include "app/app.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/drawer/mindmap_drawer_panel.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/mindmap_editor/widgets/mindmap_overlay_body.h"
#include "features/mindmap_editor/widgets/mindmap_panel.h"
#include "features/presentation/blackboard/blackboard_canvas_layer.h"
#include "features/presentation/blackboard/blackboard_overlay.h"
#include "features/presentation/presentation_floating_remote.h"
#include "features/presentation/presentation_flow_view.h"
#include "features/presentation/presentation_page.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/tile.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/presentation_state/presentation.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "signed_in_author_script.h"
#include "support/await_task.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace presentation_window_test {
namespace {

using presentation_state::BlackboardLayerKind;
using presentation_state::BlackboardMode;
using test_support::waitUntil;

const QUuid authUserId = QUuid::fromString(QStringLiteral("6f1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7e6a"));
const QUuid rootId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f01"));
const QUuid childId = QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000f02"));

// The author's spectrum 6: a section over one problem; the section's flow has three steps.
std::shared_ptr<protocol::EditSpectrum> lectureSpectrum() {
    using app_test::serverNode;
    auto edit = app_test::authorsSpectrum(
        6, QStringLiteral("导数"),
        {serverNode(rootId, "导数的定义", {childId}), serverNode(childId, "切线斜率")}, {rootId});
    edit->spectrum->nodes[0]->kind = protocol::ServerNodeKind::section;
    auto flow = std::make_shared<protocol::SolutionFlow>();
    flow->scopeKind = protocol::SolutionFlowScopeKind::section;
    flow->scopeRefId = rootId.toString(QUuid::WithoutBraces);
    for (int i = 0; i < 3; ++i) {
        auto segment = std::make_shared<protocol::SolutionSegment>();
        segment->role = protocol::SolutionSegmentRole::main;
        segment->outputDelta = QStringLiteral("[{\"insert\":\"第 %1 步\\n\"}]").arg(i + 1);
        flow->segments.append(segment);
        if (i > 0) {
            auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
            edge->fromSegmentId = flow->segments[i - 1]->id;
            edge->toSegmentId = segment->id;
            edge->edgeType = protocol::SolutionSegmentEdgeType::next;
            flow->edges.append(edge);
        }
    }
    edit->spectrum->solutionFlows = QList<std::shared_ptr<protocol::SolutionFlow>>{flow};
    return edit;
}

class PresentationWindowTest : public app_test::AuthorWindowTest {
protected:
    PresentationWindowTest()
        : AuthorWindowTest(
              authUserId, QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000ae6a")),
              lectureSpectrum()) {}

    void SetUp() override {
        AuthorWindowTest::SetUp();
        server.replyAlways("lectureBookmark", "getBookmark", {.body = "null"});
        server.replyAlways("lectureBookmark", "setBookmark", {.body = "null"});
    }

    void key(Qt::Key key) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "a key pressed with the focus nowhere";
        QTest::keyClick(focus, key);
        test_support::drainEvents();
    }
    const presentation_state::PresentationState &session() {
        return state::Container::of(page)->read(presentation_state::presentationProvider(6));
    }

    presentation::PresentationPage *page = nullptr;
};

TEST_F(PresentationWindowTest, TheAuthorTeachesFromTheEditorsDrawer) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 800), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    // The editor has loaded the map before its drawer is opened.
    mindmap_editor::MindmapDrawerPanel *drawer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto *panel = visible<mindmap_editor::MindmapPanel>();
        drawer = visible<mindmap_editor::MindmapDrawerPanel>();
        return panel && panel->body() && panel->body()->editView() &&
               panel->body()->editView()->chipOf(rootId).has_value() && drawer && drawer->rail() &&
               drawer->rail()->isVisible();
    }));
    app_test::clickAt(drawer->rail());
    ui::Tile *lecture = nullptr;
    QPoint lastSeen(-1, -1);
    // Once seen at rest it stays found: the wait looks once more when it stops, and by then a
    // busy machine may have moved the sheet by a frame it had held back.
    bool found = false;
    ASSERT_TRUE(waitUntil([&] {
        if (found)
            return true;
        for (auto *content : window()->findChildren<mindmap_editor::detail::_DrawerContent *>())
            if (content->isVisible())
                lecture = content->tile(QStringLiteral("开始讲课"));
        if (!lecture || !lecture->isVisible() || !lecture->isEnabled())
            return false;
        // The sheet has come to rest: the tile stands where it stood at the last look.
        const QPoint at = lecture->mapTo(window(), lecture->rect().center());
        const bool resting = at == lastSeen;
        lastSeen = at;
        QWidget *hit = window()->childAt(at);
        found = resting && hit && (hit == lecture || lecture->isAncestorOf(hit));
        return found;
    }));
    app_test::clickAt(lecture);

    ASSERT_TRUE(waitUntil([&] {
        page = visible<presentation::PresentationPage>();
        return page && page->remote() && page->sidebar() && page->sidebar()->mapView();
    })) << topPath().toStdString()
        << " page " << (page != nullptr) << " methods: " << [&] {
               QStringList names;
               for (const auto &request : server.requests())
                   names << request.method;
               return names.join(',').toStdString();
           }();
    EXPECT_EQ(topPath(), QStringLiteral("/presentation/6"));
    test_support::drainEvents();
    EXPECT_EQ(page->header()->title(), QStringLiteral("教师讲课 · 导数"));

    // The root chosen on the map.
    auto *map = page->sidebar()->mapView();
    app_test::tapNodeChip(map, rootId);
    ASSERT_TRUE(waitUntil([&] { return session().currentNode() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return calls("setBookmark") == 1; }));
    test_support::drainEvents();
    EXPECT_TRUE(page->overlay()->isVisible());

    // Two steps: one by Space, one by the remote.
    key(Qt::Key_Space);
    EXPECT_EQ(session().revealedSegmentCount(), 1);
    app_test::clickAt(page->remote()->nextButton()->button());
    EXPECT_EQ(session().revealedSegmentCount(), 2);
    EXPECT_EQ(page->flowView()->flowHeading()->text(), QStringLiteral("逻辑脉络（已揭示 2 / 3）"));

    // Drawing: B twice, then a stroke across the flow's panel lands on the inner layer.
    key(Qt::Key_B);
    key(Qt::Key_B);
    ASSERT_EQ(session().blackboardMode(), BlackboardMode::drawing);
    ASSERT_TRUE(waitUntil([&] { return page->blockedRect().has_value(); }));
    auto *layer = page->flowView()->innerLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->interactive());
    QWidget *panel = page->flowView()->flowPanel();
    const QPoint start = panel->mapTo(window(), QPoint(panel->width() / 3, panel->height() / 3));
    QTest::mousePress(window()->windowHandle(), Qt::LeftButton, {}, start);
    QTest::mouseMove(window()->windowHandle(), start + QPoint(40, 10));
    QTest::mouseMove(window()->windowHandle(), start + QPoint(80, 30));
    QTest::mouseRelease(window()->windowHandle(), Qt::LeftButton, {}, start + QPoint(80, 30));
    test_support::drainEvents();
    EXPECT_EQ(page->controller()->strokesOf(BlackboardLayerKind::inner).size(), 1);
    EXPECT_TRUE(page->controller()->strokesOf(BlackboardLayerKind::outer).isEmpty());

    // Escape: the map alone again, the node last taught marked.
    key(Qt::Key_Escape);
    EXPECT_EQ(session().currentNode(), nullptr);
    EXPECT_EQ(session().lastLectureNodeId(), rootId);
    EXPECT_FALSE(page->overlay()->isVisible());
    EXPECT_TRUE(page->sidebar()->isVisible());
}

}  // namespace
}  // namespace presentation_window_test
