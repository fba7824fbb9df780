// Where the main window opens, from fake screens: the rule alone, no real screen involved.

#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Runs the placement rule over a table of screens, saved placements and window frames. Each row's
// fake screens are turned into available areas and passed to the rule with the saved placement and
// the frame. The result is compared with the expected rectangle, then checked separately for
// fitting the intended screen with its frame and for keeping the minimum size. Rectangles are
// printed as width x height + x + y in failure messages.
std::string text(const QRect &rect) {
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height()) + "+" +
           std::to_string(rect.x()) + "+" + std::to_string(rect.y());
}

}  // namespace

namespace app {
// GoogleTest finds this printer through the argument's namespace, so it has to stand in app rather
// than in the unnamed namespace.
static void PrintTo(const WindowPlacement &placement, std::ostream *out) {
    *out << text(placement.geometry) << (placement.maximized ? " maximised" : "");
}
}  // namespace app

namespace {

using app::WindowPlacement;

// A screen as the hardware has it; Qt reports its available area divided by the scale factor.
struct FakeScreen {
    QRect devicePixels;
    // Taken off the bottom edge, in device pixels, before the scale is applied.
    int taskbarDevicePixels = 0;
    int scale = 1;

    // At scale 2 the laptop gives 1366 × (768 - 40) = 1366 × 728, halved to 683 × 364. The
    // top-left corner is divided as well.
    QRect available() const {
        const QRect area = devicePixels.adjusted(0, 0, 0, -taskbarDevicePixels);
        return QRect(area.topLeft() / scale, area.size() / scale);
    }
};

const FakeScreen laptop{QRect(0, 0, 1366, 768), 40, 1};
const FakeScreen laptopAtTwo{QRect(0, 0, 1366, 768), 40, 2};
// Begins at x = 1366, where the laptop's screen ends, so the two touch without overlapping.
const FakeScreen monitorRightOfLaptop{QRect(1366, 0, 1920, 1080), 40, 1};
// Lies wholly outside the laptop's screen but overlaps the right-hand monitor in its bottom 140
// available rows.
const QRect fromLargeScreen(1800, 900, 2560, 1440);
// Left, top, right, bottom: the frame takes 2 pixels of width and 31 of height.
const QMargins titleBar(1, 30, 1, 1);

struct PlacementRow {
    // Becomes part of the test's name, so it must be unique and hold just letters, digits or
    // underscores.
    std::string name;
    std::vector<FakeScreen> screens;
    // No value means a first run, with nothing saved.
    std::optional<WindowPlacement> saved;
    WindowPlacement expected;
    // The screen the window must end up on.
    int screen = 0;
    // The window's decoration: a title bar and thin borders.
    QMargins frame;
};

class WindowPlacementTest : public ::testing::TestWithParam<PlacementRow> {};

TEST_P(WindowPlacementTest, FitsTheAvailableArea) {
    const PlacementRow &row = GetParam();
    std::vector<QRect> areas;
    for (const FakeScreen &screen : row.screens)
        areas.push_back(screen.available());

    // The areas keep the order of the row's screens, so the row's screen index picks the matching
    // area below.
    const WindowPlacement placed = app::placeWindow(areas, row.saved, row.frame);

    EXPECT_EQ(placed, row.expected);
    const QRect &area = areas.at(row.screen);
    // For the title bar at scale one, 1280 × 697 at (43, 30) grows to 1282 × 728 at (42, 0), which
    // just fills the available height.
    const QRect framed = placed.geometry.marginsAdded(row.frame);
    EXPECT_TRUE(area.contains(framed)) << text(area) << " does not hold " << text(framed);
    // The minimum holds as far as the screen has room for it. At scale two without a frame the
    // bounds drop from 800 × 500 to 683 × 364.
    const QSize room = area.marginsRemoved(row.frame).size();
    EXPECT_GE(placed.geometry.width(), std::min(app::minimumWindowSize.width(), room.width()));
    EXPECT_GE(placed.geometry.height(), std::min(app::minimumWindowSize.height(), room.height()));
}

// A rectangle past an edge is moved before it is shrunk: the one at x = -300 goes to 0, and its y
// of 200 to 728 - 600 = 128. The one across two screens covers 366 columns of the laptop and 1234
// of the monitor, so it moves to x = 1366. An empty saved rectangle also loses its maximised flag.
// A row with a frame must spell out the screen index before it, as the fields are filled in order.
INSTANTIATE_TEST_SUITE_P(
    Screens, WindowPlacementTest,
    ::testing::Values(
        // 1366 × 728 available: the width fits, the height does not.
        PlacementRow{"FirstRunAtScaleOne", {laptop}, std::nullopt, {QRect(43, 0, 1280, 728)}},
        // 683 × 364 available: the whole area, below the usual minimum.
        PlacementRow{"FirstRunAtScaleTwo", {laptopAtTwo}, std::nullopt, {QRect(0, 0, 683, 364)}},
        PlacementRow{"FirstRunOnALargeScreen",
                     {{QRect(0, 0, 2560, 1440), 0, 1}},
                     std::nullopt,
                     {QRect(640, 320, 1280, 800)}},
        // The large screen is gone: the saved rectangle overlaps nothing left.
        PlacementRow{"SavedOnALargerScreenAtScaleOne",
                     {laptop},
                     WindowPlacement{fromLargeScreen},
                     {QRect(0, 0, 1366, 728)}},
        PlacementRow{"SavedOnALargerScreenAtScaleTwo",
                     {laptopAtTwo},
                     WindowPlacement{fromLargeScreen},
                     {QRect(0, 0, 683, 364)}},
        PlacementRow{"SavedMaximisedStaysMaximised",
                     {laptopAtTwo},
                     WindowPlacement{fromLargeScreen, true},
                     {QRect(0, 0, 683, 364), true}},
        PlacementRow{"SavedThatFitsIsKept",
                     {laptop},
                     WindowPlacement{QRect(100, 50, 1000, 600)},
                     {QRect(100, 50, 1000, 600)}},
        PlacementRow{"SavedHalfOffTheLeftEdgeIsPulledIn",
                     {laptop},
                     WindowPlacement{QRect(-300, 200, 1000, 600)},
                     {QRect(0, 128, 1000, 600)}},
        PlacementRow{"SavedTooSmallGrowsToTheMinimum",
                     {laptop},
                     WindowPlacement{QRect(10, 10, 120, 80)},
                     {QRect(10, 10, 800, 500)}},
        // Mostly on the second screen, so it is fitted there and not on the primary one.
        PlacementRow{"SavedAcrossTwoScreensGoesToTheOneItMostlyCovers",
                     {laptop, monitorRightOfLaptop},
                     WindowPlacement{QRect(1000, 100, 1600, 900)},
                     {QRect(1366, 100, 1600, 900)},
                     1},
        PlacementRow{"SavedLargerThanTheSecondScreenShrinksToIt",
                     {laptop, monitorRightOfLaptop},
                     WindowPlacement{fromLargeScreen},
                     {QRect(1366, 0, 1920, 1040)},
                     1},
        PlacementRow{"TheTitleBarFitsTooAtScaleOne",
                     {laptop},
                     std::nullopt,
                     {QRect(43, 30, 1280, 697)},
                     0,
                     titleBar},
        PlacementRow{"TheTitleBarFitsTooAtScaleTwo",
                     {laptopAtTwo},
                     std::nullopt,
                     {QRect(1, 30, 681, 333)},
                     0,
                     titleBar},
        PlacementRow{"SavedUnderTheTopEdgeMakesRoomForTheTitleBar",
                     {laptop},
                     WindowPlacement{QRect(0, 0, 1000, 600)},
                     {QRect(1, 30, 1000, 600)},
                     0,
                     titleBar},
        PlacementRow{"AnEmptySavedRectangleCountsAsNone",
                     {laptop},
                     WindowPlacement{QRect(), true},
                     {QRect(43, 0, 1280, 728)}}),
    [](const ::testing::TestParamInfo<PlacementRow> &row) { return row.param.name; });

}  // namespace
