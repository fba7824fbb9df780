// The mark at the top of a scrolled node page, reached as the author reaches it: signed in, the
// spectrum opened from his list, the problem tapped on the map and its page wheeled down past
// the editing toolbar. What stands there is the detached toolbar's handle
// ("展开编辑工具栏与引用区"), and it shows as a tab of its own, not as a lone "⌄" over the text
// scrolled under it. It lies over nothing of the page: the page's view starts below it, so that
// wheeled on to its end the page never shows anything under the handle.

#include "app/app.h"
#include "author_window_data.h"
#include "author_window_fixture.h"
#include "author_window_steps.h"
#include "features/mindmap_editor/widgets/edit_mind_map_view.h"
#include "features/node_editor/editor/node_editor.h"
#include "features/node_editor/overlay/node_editor_detached_toolbar.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "map_walk_steps.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/general/general.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "support/drain_events.h"
#include "window_walk_steps.h"

#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace node_page_handle_window_test {
namespace {

using test_support::waitUntil;

const QUuid handleAuthUserId =
    QUuid::fromString(QStringLiteral("bf1c2e1a-0d4b-4b8e-9c39-2f5f1b9d7f7d"));
const QUuid handleRootId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000a01"));
const QUuid handleProblemId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000a02"));
const QUuid handleContentId =
    QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-000000000a03"));

// A problem whose statement runs over many lines, so that its page scrolls well past its
// toolbar.
std::shared_ptr<protocol::EditSpectrum> handleSpectrum() {
    using app_test::serverNode;
    QString lines;
    for (int line = 1; line <= 60; ++line)
        lines += QStringLiteral("第 %1 行：已知 a>0，求 a 的取值范围。\\n").arg(line);
    auto problemNode =
        app_test::savedProblemNode(handleProblemId, "一道长题干", handleContentId, handleAuthUserId,
                                   QStringLiteral(R"([{"insert":"%1"}])").arg(lines));
    return app_test::authorsSpectrum(
        15, QStringLiteral("长题干"),
        {serverNode(handleRootId, "长题干", {handleProblemId}), problemNode}, {handleRootId});
}

class NodePageHandleWindowTest : public app_test::AuthorWindowTest {
protected:
    NodePageHandleWindowTest()
        : AuthorWindowTest(
              handleAuthUserId,
              QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-00000000af7d")),
              handleSpectrum()) {}

    QImage shot() const {
        QImage image(window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window()->render(&image);
        return image;
    }
};

TEST_F(NodePageHandleWindowTest, TheMarkAtTheTopOfAScrolledNodePageIsTheHandleShownAsATab) {
    ASSERT_NO_FATAL_FAILURE(launch(QSize(1300, 820), app_test::RunClock::fake));
    ASSERT_NO_FATAL_FAILURE(app_test::signInOnLoginPage(*running));
    ASSERT_TRUE(app_test::openAuthorsSpectrum(*running, 0, app_test::CardPress::click));
    mindmap_editor::EditMindMapView *mapView = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        mapView = visible<mindmap_editor::EditMindMapView>();
        return mapView && mapView->chipOf(handleProblemId).has_value();
    }));
    test_support::drainEvents();
    mindmap::MindmapView *map = mapView->mapView();
    app_test::tapNodeChip(map, handleProblemId);
    node_editor::NodeEditPage *editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (editor = visible<node_editor::NodeEditPage>()); }));
    QScrollArea *area = nullptr;
    for (QWidget *up = editor->parentWidget(); up && !area; up = up->parentWidget())
        area = qobject_cast<QScrollArea *>(up);
    ASSERT_NE(area, nullptr);

    // The wheel, turned over the page until the handle hangs at its top.
    node_editor::DetachedToolbarHandle *handle = nullptr;
    QWidget *viewport = area->viewport();
    const QPoint at = viewport->rect().center();
    ASSERT_TRUE(waitUntil([&] {
        handle = visible<node_editor::DetachedToolbarHandle>();
        if (handle)
            return true;
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        test_support::drainEvents();
        return false;
    })) << "no handle once the page is wheeled down";
    test_support::finishAnimations(window());
    test_support::drainEvents();
    const QRect box(handle->mapTo(window(), QPoint()), handle->size());
    const auto viewportBox = [&] {
        return QRect(viewport->mapTo(window(), QPoint()), viewport->size());
    };
    EXPECT_LE(std::abs(box.top() - area->mapTo(window(), QPoint()).y()), 1)
        << "it hangs under the page's top";
    EXPECT_GT(viewportBox().top(), box.bottom()) << "the page's view starts below it";
    EXPECT_EQ(handle->accessibleName(), QStringLiteral("展开编辑工具栏与引用区"));

    // Wheeled on to the end, nothing of the page ever shows under the handle: not a line of the
    // statement, not the child list's "新增子节点".
    for (int turn = 0; turn < 400; ++turn) {
        const int before = area->verticalScrollBar()->value();
        EXPECT_FALSE(box.intersects(viewportBox())) << "after " << turn << " turns";
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -40), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
        test_support::drainEvents();
        if (area->verticalScrollBar()->value() == before)
            break;
    }
    EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
    ASSERT_NO_FATAL_FAILURE(
        app_test::saveGalleryShot(window(), QStringLiteral("node-page-handle-at-the-end"), false));
    ASSERT_TRUE(handle->isVisible());

    // Beyond its arrow it paints its own ground and border.
    const QImage with = shot();
    handle->hide();
    const QImage without = shot();
    handle->show();
    const int side = ui::metrics::iconSize;
    const QRect arrow(box.center() - QPoint(side / 2, side / 2), QSize(side, side));
    int outside = 0;
    int painted = 0;
    for (int y = box.top() * 2; y < (box.bottom() + 1) * 2; ++y)
        for (int x = box.left() * 2; x < (box.right() + 1) * 2; ++x) {
            if (arrow.contains(QPoint(x / 2, y / 2)))
                continue;
            ++outside;
            painted += with.pixel(x, y) != without.pixel(x, y);
        }
    ASSERT_GT(outside, 0);
    EXPECT_GT(painted, outside * 3 / 4) << "a lone arrow: " << outside - painted << " of "
                                        << outside << " pixels around it show the page";
    const QString folder = QStringLiteral(GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QRect around = box.adjusted(-160, -10, 160, 60).intersected(window()->rect());
    ASSERT_TRUE(with.copy(QRect(around.topLeft() * 2, around.size() * 2))
                    .save(folder + QStringLiteral("/zinc-light-node-page-handle.png")));
}

}  // namespace
}  // namespace node_page_handle_window_test
