/*
 * Drives the mind map widget in a real window with synthetic mouse, wheel and pinch events, then
 * reads back its state: chip rectangles, transform, tooltip, recorded callbacks. The fixture owns
 * the window and a state container; a builder turns each node into a chip whose presses land in
 * the fixture's vectors. Tests find their targets through the view's own geometry, so a point must
 * be computed again after a zoom or pan. The gallery at the end uses no fixture: it builds a
 * container and window per picture and saves PNG files without comparing them to anything.
 */
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "mind_map_fixtures.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/show_index.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using mind_map_test::id;
using mind_map_test::node;
using mindmap::MindmapType;
using mindmap::MindmapView;
using mindmap::NodeButton;
using mindmap::NodeDiffStatus;

namespace {

// Roots are given by name and turned into ids the same way as in the node helper, so a test can
// refer to a node by its letter alone.
mindmap::MindmapIndex indexOf(mindmap::NodeList nodes, std::initializer_list<const char *> roots) {
    return mindmap::MindmapIndex(
        {.nodes = std::move(nodes), .rootOrder = mind_map_test::ids(roots)});
}

// A: B, C (with E), D.
mindmap::MindmapIndex smallMap() {
    // The shape matters to the tests: three children give A a trunk to click beside, and E, a leaf
    // below C, can be deleted alone or together with its parent.
    return indexOf({node("A", {"B", "C", "D"}), node("B"), node("C", {"E"}), node("D"), node("E")},
                   {"A"});
}

struct Pressed {
    QString title;
    // Position relative to the chip's top left corner, not to the view.
    QPointF local;
};

// A window with a theme and a state container holding one map view; its chips record presses.
class MindmapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = state::Container::root();
        window = std::make_unique<QWidget>();
        state::Container::attach(window.get(), container);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    }
    void TearDown() override {
        // The window goes first, taking the view with it, so no widget is left that could still
        // reach the container when it is disposed.
        window.reset();
        container->dispose();
    }

    // The returned builder captures the fixture, so the view holding it must not outlive the
    // fixture; TearDown destroys the window before that can happen.
    mindmap::NodeBuilder recordingBuilder() {
        return [this](QWidget *, const mindmap::NodePtr &shown, const mindmap::NodePtr &) {
            NodeButton button(shown);
            button.tooltipText = QStringLiteral("提示 ") + shown->title;
            // Records the node the button hands back rather than the one captured at build time,
            // so a press delivered with the wrong node shows up as a wrong title.
            button.onTap = [this](const NodeButton::NodePtr &tapped) {
                taps.push_back(tapped->title);
            };
            button.onSecondaryTapDown = [this](const mindmap::TapDownDetails &details,
                                               const NodeButton::NodePtr &pressed) {
                secondary.push_back({pressed->title, details.localPosition});
            };
            return button;
        };
    }

    // Call it once per test: it installs the window's layout, and Qt refuses a second one on the
    // same widget. The layout reparents the view to the window, so the returned pointer is valid
    // until TearDown.
    MindmapView *show(mindmap::MindmapIndex index, QSize size = {800, 600},
                      MindmapType type = MindmapType::edit) {
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the view fills the window, so the size passed in is the view's size; the
        // pan and empty map tests calculate with it.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new MindmapView(std::move(index), type, recordingBuilder());
        layout->addWidget(view);
        window->resize(size);
        window->show();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function returns a pointer. The wait lets the layout settle before chip positions are
        // read.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return view;
    }

    // The point follows the current zoom and pan and is rounded to whole pixels; take it afresh
    // after each change of the transform.
    static QPoint centreOf(const MindmapView *view, const char *name) {
        const int row = view->rowOf(id(QString::fromLatin1(name)));
        EXPECT_GE(row, 0) << name;
        return view->chipRectInView(row).center().toPoint();
    }

    std::shared_ptr<state::Container> container;
    std::unique_ptr<QWidget> window;
    std::vector<QString> taps;
    std::vector<Pressed> secondary;
};

// Sent straight to the widget, so it has been handled when this returns. The angle is in eighths
// of a degree, 120 for one usual wheel notch, positive to zoom in; the pixel delta is left empty.
void ctrlWheel(QWidget *target, int angle, QPointF at) {
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// ---- Presses ---------------------------------------------------------------------------------

TEST_F(MindmapViewTest, PressesReachTheChipUnderThePointerAtAnyScale) {
    MindmapView *view = show(smallMap());
    for (const double scale : {1.0, 0.5}) {
        // zoomAt multiplies the current scale, so dividing by that scale first reaches an absolute
        // one: going from 1.0 to 0.5 passes 0.5 / 1.0 = 0.5.
        view->zoomAt(scale / view->scale(), QPointF(0, 0));
        for (const char *name : {"A", "C", "E", "D"}) {
            taps.clear();
            QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(view, name));
            // Comparing the whole vector also catches a second tap from the same click, or one on
            // another chip as well.
            EXPECT_EQ(taps, std::vector<QString>{QString::fromLatin1(name)})
                << name << " at " << scale;
        }
    }
    // Between B and D, left of their chips, lies the trunk: no chip there.
    taps.clear();
    // The loop has left the scale at 0.5, so 30 view pixels to the left of B are 60 map units.
    const QRectF b = view->chipRectInView(view->rowOf(id("B")));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(b.left()) - 30, int(b.bottom()) + 4));
    EXPECT_TRUE(taps.empty());
}

TEST_F(MindmapViewTest, SecondaryPressGivesTheChipAndThePointInIt) {
    MindmapView *view = show(smallMap());
    const QRectF d = view->chipRectInView(view->rowOf(id("D")));
    // Mouse positions are whole pixels, so the expected offsets below are measured from the
    // rounded point and not from 12 and 9.
    const QPoint at = (d.topLeft() + QPointF(12, 9)).toPoint();
    QTest::mousePress(view, Qt::RightButton, {}, at);
    QTest::mouseRelease(view, Qt::RightButton, {}, at);
    // Exactly one entry after press and release: the callback belongs to the press, and the
    // release must not add another.
    ASSERT_EQ(secondary.size(), 1u);
    EXPECT_EQ(secondary[0].title, QStringLiteral("D"));
    EXPECT_NEAR(secondary[0].local.x(), at.x() - d.left(), 1.0);
    EXPECT_NEAR(secondary[0].local.y(), at.y() - d.top(), 1.0);
    EXPECT_TRUE(taps.empty());
}

TEST_F(MindmapViewTest, APressDraggedOffAChipPansInsteadOfTapping) {
    // The window is small so that the map has room to pan. By the layout's measures the map is at
    // least 32 margin + 3 * 54 for connector, dot and gap + 50 branch padding = 244 wide before
    // any chip is counted, against 200.
    MindmapView *view = show(smallMap(), {200, 120});
    const QPoint start = centreOf(view, "A");
    const QTransform before = view->mapTransform();
    QTest::mousePress(view, Qt::LeftButton, {}, start);
    // The move has to come before the release and go well past the drag distance; a press and
    // release alone would be a tap.
    QTest::mouseMove(view, start + QPoint(-30, -30));
    QTest::mouseRelease(view, Qt::LeftButton, {}, start + QPoint(-30, -30));
    EXPECT_TRUE(taps.empty());
    EXPECT_NE(view->mapTransform(), before);
}

TEST_F(MindmapViewTest, ADisplayChipLetsPressesThroughToTheMap) {
    MindmapView *view = show(smallMap(), {200, 120});
    // Copied into the new builder by value, since the view keeps that builder after this test's
    // locals are gone.
    const auto recording = recordingBuilder();
    view->setNodeBuilder([recording](QWidget *context, const mindmap::NodePtr &shown,
                                     const mindmap::NodePtr &parent) {
        NodeButton button = recording(context, shown, parent);
        // The tap callbacks stay set, so an empty list of taps below shows that the mode holds
        // them back and not that there was nothing to call.
        button.interactionMode = mindmap::NodeInteractionMode::display;
        return button;
    });
    const QPoint start = centreOf(view, "A");
    QTest::mouseClick(view, Qt::LeftButton, {}, start);
    EXPECT_TRUE(taps.empty());
    // Held and moved by a few pixels (under the drag distance): the map follows all the same.
    const QTransform before = view->mapTransform();
    QTest::mousePress(view, Qt::LeftButton, {}, start);
    QTest::mouseMove(view, start + QPoint(-3, -2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, start + QPoint(-3, -2));
    // The map moves one to one with the pointer, from the first pixel. The exact comparison needs
    // room to pan on both axes, otherwise the boundary would clamp the move.
    EXPECT_EQ(view->mapTransform().dx(), before.dx() - 3);
    EXPECT_EQ(view->mapTransform().dy(), before.dy() - 2);
    EXPECT_TRUE(taps.empty());
}

// ---- Tooltips --------------------------------------------------------------------------------

TEST_F(MindmapViewTest, TooltipFollowsTheChipUnderThePointer) {
    MindmapView *view = show(smallMap());
    for (const char *name : {"B", "E", "A"}) {
        QTest::mouseMove(view, centreOf(view, name));
        EXPECT_TRUE(view->tooltip()->text().startsWith(QStringLiteral("提示 ") + name))
            << view->tooltip()->text().toStdString();
    }
    // The far corner of the 800x600 view lies off the chips, so leaving a chip must clear the
    // text.
    QTest::mouseMove(view, QPoint(view->width() - 2, view->height() - 2));
    EXPECT_EQ(view->tooltip()->text(), QString());
}

// The pointer rests on E while a node is deleted: E's tooltip goes with E (and so does not come
// back when the pointer re-enters the map), another node's deletion leaves it.
TEST_F(MindmapViewTest, TheTooltipOfADeletedNodeGoesWithIt) {
    const struct {
        const char *name;
        mindmap::MindmapIndex after;
        // An empty string means that the tooltip must be gone.
        QString tooltip;
    } rows[] = {
        {"the hovered node",
         indexOf({node("A", {"B", "C", "D"}), node("B"), node("C"), node("D")}, {"A"}), QString()},
        {"its parent with it", indexOf({node("A", {"B", "D"}), node("B"), node("D")}, {"A"}),
         QString()},
        {"another node",
         indexOf({node("A", {"B", "C"}), node("B"), node("C", {"E"}), node("E")}, {"A"}),
         QStringLiteral("提示 E")},
        // A deleted node waits on the paste board: still in the index, no longer on the map.
        {"the hovered node, kept off the map",
         indexOf({node("A", {"B", "C", "D"}), node("B"), node("C"), node("D"), node("E")}, {"A"}),
         QString()},
    };
    MindmapView *view = show(smallMap());
    for (const auto &row : rows) {
        // Each row starts over from the full map. The pointer goes to the empty corner first so
        // that moving to E is a real entry; after the previous row it already rests at that spot.
        view->setIndex(smallMap());
        QTest::mouseMove(view, QPoint(view->width() - 2, view->height() - 2));
        QTest::mouseMove(view, centreOf(view, "E"));
        ASSERT_TRUE(view->tooltip()->text().startsWith(QStringLiteral("提示 E"))) << row.name;
        view->setIndex(row.after);
        // Only the expected beginning is compared. For an empty expectation this is left(0)
        // against an empty string, which holds for whatever text is shown, so the next check on
        // emptiness is the one that decides those rows.
        EXPECT_EQ(view->tooltip()->text().left(row.tooltip.size()), row.tooltip) << row.name;
        EXPECT_EQ(view->tooltip()->text().isEmpty(), row.tooltip.isEmpty()) << row.name;
    }
}

// ---- Zoom and pan ----------------------------------------------------------------------------

TEST_F(MindmapViewTest, ZoomingInStopsAtNaturalSize) {
    MindmapView *view = show(smallMap());
    const QPointF at(100, 100);
    // Three notches out in one event.
    ctrlWheel(view, -360, at);
    const double zoomedOut = view->scale();
    EXPECT_LT(zoomedOut, 0.7);
    ctrlWheel(view, 120, at);
    EXPECT_GT(view->scale(), zoomedOut);
    for (int i = 0; i < 10; ++i)
        ctrlWheel(view, 120, at);
    // Compared exactly: ten more notches must end on the limit itself, not merely close to it.
    EXPECT_EQ(view->scale(), 1.0);
    view->zoomAt(4.0, at);
    EXPECT_EQ(view->scale(), 1.0);

    // A pinch on a touchpad zooms the same way and stops there too.
    const auto pinch = [&](double value) {
        // The gesture's value is a change relative to the current scale, which is multiplied by 1
        // + value: -0.5 takes 1.0 to 0.5, then 3.0 would give 0.5 * 4 = 2.0 and is held at 1.0.
        QNativeGestureEvent gesture(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(),
                                    2, at, view->mapToGlobal(at), view->mapToGlobal(at), value,
                                    QPointF());
        QApplication::sendEvent(view, &gesture);
    };
    pinch(-0.5);
    EXPECT_DOUBLE_EQ(view->scale(), 0.5);
    pinch(3.0);
    EXPECT_EQ(view->scale(), 1.0);
}

TEST_F(MindmapViewTest, PanStopsAtTheBoundaryMargin) {
    // Many roots: taller than the view, so it pans vertically only.
    mindmap::NodeList nodes;
    // Kept as std::string because the node helper takes a C string while the id is made from a
    // QString.
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("R" + std::to_string(i));
    QList<QUuid> rootOrder;
    for (const auto &name : names) {
        nodes.append(node(name.c_str()));
        rootOrder.append(id(QString::fromStdString(name)));
    }
    MindmapView *view =
        show(mindmap::MindmapIndex({.nodes = nodes, .rootOrder = rootOrder}), {600, 300});
    const double mapHeight = view->mapLayout().size.height();
    // Without this the map would fit and the vertical limits below would not apply.
    ASSERT_GT(mapHeight, 300);
    view->panBy({0, 1000});
    // Downwards, the map's top edge may come as far as the margin below the view's top.
    EXPECT_EQ(view->mapTransform().dy(), MindmapView::boundaryMargin);
    view->panBy({0, -100000});
    // Upwards, the map's bottom edge may stop the margin above the view's bottom. With a map 900
    // high the lowest offset is 300 - 900 = -600, less the margin.
    EXPECT_EQ(view->mapTransform().dy(), 300 - mapHeight - MindmapView::boundaryMargin);
    // Narrower than the view: centred across.
    EXPECT_DOUBLE_EQ(view->mapTransform().dx(), (600 - view->mapLayout().size.width()) / 2);
}

// ---- Overlay ---------------------------------------------------------------------------------

class RecordingOverlay : public mindmap::MindmapOverlay {
public:
    // The answer given to the view: true keeps the press for the overlay, false passes it on to
    // the chip below.
    bool accept = true;
    // In map coordinates, so they can be compared with map positions at any scale.
    std::vector<QPointF> presses;
    int releases = 0;
    QTransform paintedWith;
    QRectF paintedArea;

    // Draws nothing; it keeps the arguments of the latest paint for the test to compare.
    void paint(QPainter &, const QTransform &mapToView, const QRectF &area) override {
        paintedWith = mapToView;
        paintedArea = area;
    }
    bool press(const QPointF &mapPoint, const QMouseEvent &) override {
        presses.push_back(mapPoint);
        return accept;
    }
    void release(const QPointF &, const QMouseEvent &) override { ++releases; }
};

TEST_F(MindmapViewTest, OverlayTakesPressesBeyondTheMapUpToItsInset) {
    // At scale 0.2 a width of 1600 pixels shows 8000 map units, enough for points on both sides of
    // the 2000 inset to lie inside the view.
    MindmapView *view = show(smallMap(), {1600, 400});
    auto overlay = std::make_shared<RecordingOverlay>();
    view->setOverlay(overlay, 2000);
    view->zoomAt(0.2, QPointF(800, 200));
    const QSizeF map = view->mapLayout().size;
    // The inset is added on all four sides, hence 4000 more in width and height.
    EXPECT_EQ(view->overlayArea(), QRectF(-2000, -2000, map.width() + 4000, map.height() + 4000));

    struct Case {
        double mapX;
        bool reachesOverlay;
    };
    // -1990 is 10 units inside the left edge at -2000, which is 2 pixels at this scale; -2500 is
    // 100 pixels outside it.
    for (const Case &row : {Case{-500, true}, Case{-1990, true}, Case{-2500, false}}) {
        overlay->presses.clear();
        const QPointF at = view->mapTransform().map(QPointF(row.mapX, map.height() / 2));
        // A point outside the widget would make the case that expects no press pass for the wrong
        // reason.
        ASSERT_TRUE(view->rect().contains(at.toPoint())) << row.mapX;
        QTest::mouseClick(view, Qt::LeftButton, {}, at.toPoint());
        ASSERT_EQ(overlay->presses.size(), row.reachesOverlay ? 1u : 0u) << row.mapX;
        if (row.reachesOverlay) {
            // The click is rounded to whole pixels and one pixel is 5 map units here, so the
            // tolerance of 5 pixels comes to 25 units.
            EXPECT_NEAR(overlay->presses[0].x(), row.mapX, 5.0 / view->scale());
        }
    }
    // One release for each of the two presses the overlay took, none for the one outside its area.
    EXPECT_EQ(overlay->releases, 2);
    // repaint draws before it returns, unlike update, so the recorded values are current in the
    // next lines.
    view->repaint();
    EXPECT_EQ(overlay->paintedWith, view->mapTransform());
    EXPECT_EQ(overlay->paintedArea, view->overlayArea());

    // Over a chip, a taking overlay keeps the press; a declining one lets it through.
    view->zoomAt(5.0, QPointF(800, 200));
    // The factor of 5 has brought the scale from 0.2 back to 1.0, so B is clicked at its natural
    // size.
    taps.clear();
    QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(view, "B"));
    EXPECT_TRUE(taps.empty());
    // The same click again with only the overlay's answer changed, so the tap can come from
    // nothing else.
    overlay->accept = false;
    QTest::mouseClick(view, Qt::LeftButton, {}, centreOf(view, "B"));
    EXPECT_EQ(taps, std::vector<QString>{QStringLiteral("B")});
}

// ---- Empty map -------------------------------------------------------------------------------

TEST_F(MindmapViewTest, EmptyMapInTheEditorShowsTheAddRootButton) {
    MindmapView *view = show(mindmap::MindmapIndex(), {500, 300});
    int asked = 0;
    view->onAddRoot = [&] { ++asked; };
    auto *button = view->addRootButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->tooltip()->text(), QStringLiteral("新增根节点"));
    // Centres of integer rectangles are rounded, so an offset of up to 2 pixels, both axes added,
    // is accepted.
    EXPECT_LE((button->geometry().center() - view->rect().center()).manhattanLength(), 2);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(view->mapLayout().isEmpty());

    // A root arrives: the button goes and the map is drawn.
    view->setIndex(smallMap());
    // Asked of the view again; the earlier pointer must not be used once the button has gone.
    EXPECT_EQ(view->addRootButton(), nullptr);
    EXPECT_FALSE(view->mapLayout().isEmpty());
}

TEST_F(MindmapViewTest, EmptyPreviewShowsOnlyItsText) {
    MindmapView *view = show(mindmap::MindmapIndex(), {300, 200}, MindmapType::preview);
    EXPECT_EQ(view->addRootButton(), nullptr);
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Empty flags leave out the window background that render draws by default. With it the pixels
    // would be opaque and the search for ink would find it everywhere.
    view->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Ink in the middle (the text), none at the edges.
    const auto inked = [&](QRect area) {
        // QRect's bottom and right are the last pixels inside it, hence the inclusive bounds.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
        return false;
    };
    EXPECT_TRUE(inked(QRect(100, 80, 100, 40)));
    // The view is 200 high, so these two checks keep rows 0 to 59 and 140 to 199 clear, across the
    // full width.
    EXPECT_FALSE(inked(QRect(0, 0, 300, 60)));
    EXPECT_FALSE(inked(QRect(0, 140, 300, 60)));
}

// ---- Culling ---------------------------------------------------------------------------------

TEST_F(MindmapViewTest, ChipsOutsideTheViewportAreNotPainted) {
    // Each title holds one formula: every chip painted calls the formula painter once.
    int painted = 0;
    // The painter is shared by all titles and not tied to this view. It holds a reference to the
    // local counter, so it is taken out again at the end of the test, before the window is
    // destroyed.
    mindmap::setTitleFormulaPainter(
        {.width = [](const QString &, const QFont &) { return 10.0; },
         .paint = [&painted](QPainter &, const QString &, const QFont &, const QPointF &,
                             const QColor &) { ++painted; }});
    mindmap::NodeList nodes;
    QList<QUuid> rootOrder;
    for (int i = 0; i < 60; ++i) {
        auto root = node(("R" + std::to_string(i)).c_str());
        // Replacing the title leaves the id alone, so the root order stays valid.
        root->title = QStringLiteral("[[math:x]] %1").arg(i);
        rootOrder.append(root->id);
        nodes.append(root);
    }
    MindmapView *view =
        show(mindmap::MindmapIndex({.nodes = nodes, .rootOrder = rootOrder}), {400, 300});
    // The offsets add up: the first round looks at the top of the map, the second 700 pixels
    // further down.
    for (const double dy : {0.0, -700.0}) {
        view->panBy({0, dy});
        int expected = 0;
        // Roots without children take one row each, so rows 0 to 59 are the 60 roots.
        for (int row = 0; row < 60; ++row)
            expected += view->chipRectInView(row).intersects(QRectF(view->rect())) ? 1 : 0;
        ASSERT_GT(expected, 0);
        // Rows are at least 20 high, so 300 pixels hold about 15 of them. The two bounds make sure
        // that some chips are visible and many are not; otherwise the count would prove nothing.
        ASSERT_LT(expected, 30);
        // The window has already painted itself on screen; only the chips of the render below may
        // count.
        painted = 0;
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        view->render(&image);
        EXPECT_EQ(painted, expected) << dy;
    }
    mindmap::setTitleFormulaPainter({});
}

// ---- Gallery ---------------------------------------------------------------------------------

struct GalleryMap {
    // Becomes part of the file name, so it must be unique among the maps or one picture replaces
    // another.
    const char *name;
    mindmap::MindmapIndex index;
    MindmapType type;
    bool numbers;
    QHash<QUuid, NodeDiffStatus> diff;
    // Drawn dimmed, as the rollback view draws the ghosts of removed nodes.
    QSet<QUuid> ghosts = {};
};

// Ids come from the short name and the title is set afterwards, so children and diff entries can
// use letters while the picture shows real text.
mindmap::NodePtr titled(const char *name, const QString &title,
                        std::initializer_list<const char *> children = {},
                        protocol::ServerNodeKind kind = protocol::ServerNodeKind::problem) {
    auto made = node(name, children);
    made->title = title;
    made->kind = kind;
    return made;
}

mindmap::MindmapIndex threeLevels() {
    using protocol::ServerNodeKind;
    // Nodes with children are sections and leaves keep the default kind. The second root K shows
    // how two trees stack.
    return indexOf(
        {titled("A", QStringLiteral("函数"), {"B", "C", "D"}, ServerNodeKind::section),
         titled("B", QStringLiteral("函数的概念"), {"E", "F"}, ServerNodeKind::section),
         titled("C", QStringLiteral("函数的单调性"), {"G"}, ServerNodeKind::section),
         titled("D", QStringLiteral("函数的奇偶性"), {"H", "I", "J"}, ServerNodeKind::section),
         titled("E", QStringLiteral("定义域")), titled("F", QStringLiteral("值域")),
         titled("G", QStringLiteral("例题：判断单调区间")), titled("H", QStringLiteral("奇函数")),
         titled("I", QStringLiteral("偶函数")), titled("J", QStringLiteral("非奇非偶")),
         titled("K", QStringLiteral("导数"), {"L"}, ServerNodeKind::section),
         titled("L", QStringLiteral("导数的几何意义"))},
        {"A", "K"});
}

TEST(MindmapViewGallery, MapsLightAndDark) {
    // GALLERY_DIR has to be a string literal from the build, because it is joined to the text
    // after it at compile time.
    const QString folder = QStringLiteral(GALLERY_DIR "/../mindmap");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Changes are spread over inner nodes and leaves in both trees; nodes not listed stay without
    // a status.
    const QHash<QUuid, NodeDiffStatus> diff{{id("C"), NodeDiffStatus::editedBright},
                                            {id("G"), NodeDiffStatus::addedBright},
                                            {id("F"), NodeDiffStatus::removedDark},
                                            {id("J"), NodeDiffStatus::addedDark},
                                            {id("L"), NodeDiffStatus::removedBright}};
    const std::vector<GalleryMap> maps{
        {"numbers", threeLevels(), MindmapType::edit, true, {}},
        {"no-numbers", threeLevels(), MindmapType::edit, false, {}},
        {"diff", threeLevels(), MindmapType::preview, true, diff},
        {"ghosts", threeLevels(), MindmapType::preview, true, diff, {id("F"), id("L")}},
        {"empty-edit", mindmap::MindmapIndex(), MindmapType::edit, true, {}},
        {"empty-preview", mindmap::MindmapIndex(), MindmapType::preview, true, {}},
    };
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        for (const GalleryMap &map : maps) {
            auto container = state::Container::root();
            // Set before the view is built, so its first layout already has the right room for
            // numbers.
            container->notifier(mindmap::showNodeIndexProvider).set(map.numbers);
            {
                // The inner scope destroys the window before the container is disposed, the same
                // order as in TearDown.
                QWidget window;
                state::Container::attach(&window, container);
                (new ui::ThemeHost(&window))
                    ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
                window.setAutoFillBackground(true);
                auto *layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                const auto diffMap = map.diff;
                const auto ghosts = map.ghosts;
                auto *view =
                    new MindmapView(map.index, map.type,
                                    [diffMap, ghosts](QWidget *, const mindmap::NodePtr &shown,
                                                      const mindmap::NodePtr &) {
                                        NodeButton button(shown);
                                        button.onTap = [](const auto &) {};
                                        if (diffMap.contains(shown->id))
                                            button.diffStatus = diffMap.value(shown->id);
                                        button.dimmed = ghosts.contains(shown->id);
                                        return button;
                                    });
                // The builder colours the chips only; the view needs the map itself for the lines
                // and dots between them.
                if (!map.diff.isEmpty())
                    view->setDiffMap(map.diff);
                layout->addWidget(view);
                window.resize(map.index.getRoot().isEmpty() ? QSize(360, 200) : QSize(720, 460));
                window.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
                // Twice the pixels with a ratio of 2: a 720x460 window is drawn in its own
                // coordinates onto 1440x920 pixels, which keeps the text sharp.
                QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(2);
                image.fill(Qt::transparent);
                window.render(&image);
                // For example zinc-dark-map-diff.png; six maps in two modes give twelve files, and
                // a new run overwrites them.
                const QString file =
                    QStringLiteral("%1/zinc-%2-map-%3.png").arg(folder, mode, map.name);
                ASSERT_TRUE(image.save(file)) << file.toStdString();
            }
            container->dispose();
        }
    }
}

}  // namespace
