// The painters under the flow cards: what they stroke, in which pens, and when they paint again.

#include "lib/theme/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/solution_flow/flow_layout_engine.h"
#include "shared/solution_flow/canvas/flow_edge_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using node_editing::ConnectorPen;
using node_editing::FlowLayoutEngine;
using node_editing::FlowLayoutInput;
using node_editing::TrunkLayoutData;
using solution_flow::FlowEdgePainter;
using solution_flow::GridPainter;
using solution_flow::TrunkLayoutPtr;

// Both themes come from the zinc palette, so swapping one for the other changes brightness alone.
// They are built during static initialisation, so themeFor has to work before main has made an
// application object.
const ui::Theme edgeLight = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light);
const ui::Theme edgeDark = ui::themeFor(ui::PaletteName::zinc, ui::Brightness::dark);

// A malformed id becomes a null QUuid, and two such ids would collide in the layout's id lookup,
// so callers pass well-formed text.
std::shared_ptr<protocol::SolutionSegment> painterSegment(const char *id, const char *step) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->id = QUuid::fromString(QString::fromLatin1(id));
    segment->type = protocol::SolutionSegmentType::logical;
    segment->role = protocol::SolutionSegmentRole::main;
    segment->stepKey = QString::fromLatin1(step);
    return segment;
}

// Fixed ids let a test find the placed cards again by id after twoSteps has returned.
const char *const idA = "{00000000-0000-4000-8000-00000000000a}";
const char *const idB = "{00000000-0000-4000-8000-00000000000b}";

// Step A above step B, one card each, as the layout engine places them.
TrunkLayoutPtr twoSteps() {
    // The segments go in first because the edge copies its two ids from them: A at index 0 leads
    // to B at index 1.
    FlowLayoutInput input;
    input.segments = {painterSegment(idA, "A"), painterSegment(idB, "B")};
    auto edge = std::make_shared<protocol::SolutionSegmentEdge>();
    edge->fromSegmentId = input.segments[0]->id;
    edge->toSegmentId = input.segments[1]->id;
    edge->edgeType = protocol::SolutionSegmentEdgeType::next;
    input.edges = {edge};
    // The layout is held as a shared const object because painters compare layouts by object, not
    // by content.
    return std::make_shared<const TrunkLayoutData>(FlowLayoutEngine().calculateLayout(input));
}

// The opaque white ground makes the result of a translucent pen predictable: blendedOnWhite
// computes the same mix.
QImage paintEdges(const FlowEdgePainter &painter, QSize size = {640, 400}) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    painter.paint(p, size);
    return image;
}

// Source-over on white gives c * a + (1 - a) per channel. A black channel at alpha 0.4 becomes
// 0.6, or 153 of 255; at alpha 1 the pen's colour comes back unchanged.
QColor blendedOnWhite(const QPen &pen) {
    const QColor c = pen.color();
    const double a = c.alphaF();
    return QColor::fromRgbF(float(c.redF() * a + (1 - a)), float(c.greenF() * a + (1 - a)),
                            float(c.blueF() * a + (1 - a)));
}

// Three steps per channel absorb the rounding of 8-bit premultiplied blending. Alpha is not
// compared.
bool nearEdge(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

TEST(FlowEdgePainter, PensHaveTheirColoursWidthsAndRoundCaps) {
    struct Row {
        ConnectorPen which;
        QColor colour;
        double alpha;
        double width;
    } rows[] = {
        {ConnectorPen::normal, edgeLight.mutedForeground, 0.4, 2.5},
        {ConnectorPen::highlighted, edgeLight.primary, 1.0, 3.0},
        {ConnectorPen::dimmed, edgeLight.mutedForeground, 0.15, 2.5},
    };
    for (const auto &row : rows) {
        const QPen pen = FlowEdgePainter::connectorPen(row.which, edgeLight);
        // rgb() reports an opaque value whatever the alpha, so the alpha needs its own check
        // below.
        EXPECT_EQ(pen.color().rgb(), row.colour.rgb()) << int(row.which);
        // QColor stores alpha as an integer, so 0.4 does not come back exactly; the widths are
        // exact in binary and are compared with EXPECT_EQ.
        EXPECT_NEAR(pen.color().alphaF(), row.alpha, 0.01) << int(row.which);
        EXPECT_EQ(pen.widthF(), row.width) << int(row.which);
        EXPECT_EQ(pen.capStyle(), Qt::RoundCap) << int(row.which);
    }
    // Comparing whole colours here covers alpha too: the trunk must be exactly as opaque as the
    // theme's primary.
    EXPECT_EQ(FlowEdgePainter::trunkPen(edgeLight).color(), edgeLight.primary);
    EXPECT_EQ(FlowEdgePainter::trunkPen(edgeLight).widthF(), 4.0);
    EXPECT_EQ(FlowEdgePainter::trunkPen(edgeLight).capStyle(), Qt::RoundCap);
}

TEST(FlowEdgePainter, StrokesTheSelectedStepInPrimaryAndDimsTheOthers) {
    const auto layout = twoSteps();
    const auto *cardA = layout->nodeLayouts.find(QUuid::fromString(QString::fromLatin1(idA)));
    const auto *cardB = layout->nodeLayouts.find(QUuid::fromString(QString::fromLatin1(idB)));
    // The lookup yields a null pointer for an unknown id, so the test stops here before the
    // offsets are read.
    ASSERT_TRUE(cardA && cardB);
    // Midway along each entry line, away from the trunk and the dots.
    const QPoint entryA(60, int(cardA->offset.y() + cardA->size.height() / 2));
    const QPoint entryB(60, int(cardB->offset.y() + cardB->size.height() / 2));

    const auto selected =
        paintEdges(FlowEdgePainter(layout, edgeLight, QUuid::fromString(QString::fromLatin1(idB))));
    EXPECT_TRUE(nearEdge(selected.pixelColor(entryB), edgeLight.primary));
    EXPECT_TRUE(nearEdge(selected.pixelColor(entryA), blendedOnWhite(FlowEdgePainter::connectorPen(
                                                          ConnectorPen::dimmed, edgeLight))))
        << selected.pixelColor(entryA).name().toStdString();

    // Without a selection there is nothing to dim, so A's line goes back to the normal pen, alpha
    // 0.4 instead of 0.15.
    const auto none = paintEdges(FlowEdgePainter(layout, edgeLight));
    EXPECT_TRUE(nearEdge(none.pixelColor(entryA), blendedOnWhite(FlowEdgePainter::connectorPen(
                                                      ConnectorPen::normal, edgeLight))));
    // The trunk and the trunk dots keep the primary colour whatever is selected.
    EXPECT_TRUE(nearEdge(selected.pixelColor(40, 10), edgeLight.primary));
    EXPECT_TRUE(nearEdge(none.pixelColor(40, int(layout->steps[0].bottom)), edgeLight.primary));
}

TEST(FlowEdgePainter, AnEmptyLayoutPaintsNothing) {
    const auto layout = std::make_shared<const TrunkLayoutData>();
    const auto image = paintEdges(FlowEdgePainter(layout, edgeLight));
    // QImage equality also requires the same size and format, so the blank sheet takes both from
    // the painted image.
    QImage blank(image.size(), image.format());
    blank.fill(Qt::white);
    EXPECT_EQ(image, blank);
}

TEST(FlowEdgePainter, RepaintsForANewLayoutObjectThemeOrSelection) {
    const auto layout = twoSteps();
    // Equal content at another address: the row using it shows that a new layout object is enough
    // to repaint.
    const auto equalCopy = std::make_shared<const TrunkLayoutData>(*layout);
    const FlowEdgePainter old(layout, edgeLight, std::nullopt, QString("A"));
    // The first row repeats the old painter's inputs and the others each depart from them in one
    // input. The segment row uses a random id that is not in the layout, so the answer follows the
    // stored selection and not whether a line would look different.
    struct Row {
        const char *name;
        FlowEdgePainter next;
        bool repaint;
    } rows[] = {
        {"same", FlowEdgePainter(layout, edgeLight, std::nullopt, QString("A")), false},
        {"equalLayoutOtherObject",
         FlowEdgePainter(equalCopy, edgeLight, std::nullopt, QString("A")), true},
        {"theme", FlowEdgePainter(layout, edgeDark, std::nullopt, QString("A")), true},
        {"segment", FlowEdgePainter(layout, edgeLight, QUuid::createUuid(), QString("A")), true},
        {"summary", FlowEdgePainter(layout, edgeLight, std::nullopt, QString("B")), true},
        {"summaryCleared", FlowEdgePainter(layout, edgeLight), true},
    };
    for (const auto &row : rows)
        EXPECT_EQ(row.next.shouldRepaint(old), row.repaint) << row.name;
}

TEST(GridPainter, RepaintsOnlyWhenTheThemeDiffers) {
    // Two separate painters with the same theme count as unchanged, so the answer does not rest on
    // painter identity.
    EXPECT_FALSE(GridPainter(edgeLight).shouldRepaint(GridPainter(edgeLight)));
    EXPECT_TRUE(GridPainter(edgeDark).shouldRepaint(GridPainter(edgeLight)));
    EXPECT_TRUE(GridPainter(edgeLight).shouldRepaint(GridPainter(edgeDark)));
    // Same brightness, other palette: a change of palette alone must repaint.
    auto violet = ui::themeFor(ui::PaletteName::violet, ui::Brightness::light);
    EXPECT_TRUE(GridPainter(violet).shouldRepaint(GridPainter(edgeLight)));
}

TEST(GridPainter, DrawsLinesEveryFortyFromTheCentreInTheFaintBorderColour) {
    // The centre is (200, 100). Vertical lines lie at 200 ± 40k, which gives 0 to 360 inside the
    // image, and horizontal ones at 100 ± 40k, which gives 20 to 180.
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before any pixel is read.
        QPainter p(&image);
        GridPainter(edgeLight).paint(p, QSizeF(400, 200));
    }
    const QColor line = blendedOnWhite(GridPainter::pen(edgeLight));
    // If the blended pen came out white, the line checks below would pass on an empty sheet.
    EXPECT_NE(line.rgb(), QColor(Qt::white).rgb());
    // Rows away from the horizontal lines (y 100 ± 40k) show the vertical lines only.
    for (int x : {0, 40, 80, 120, 160, 200, 240, 280, 320, 360})
        EXPECT_TRUE(nearEdge(image.pixelColor(x, 30), line)) << x;
    // 20 lies midway between two lines, 219 and 221 flank the midpoint 220, and 399 is one short
    // of where the next line would fall. The exact comparison also catches colour bleeding from a
    // line.
    for (int x : {20, 219, 221, 399})
        EXPECT_EQ(image.pixelColor(x, 30).rgb(), QColor(Qt::white).rgb()) << x;
    // x 10 lies between the vertical lines at 0 and 40, so the colour found here can come from the
    // horizontal lines alone.
    for (int y : {20, 60, 100, 140, 180})
        EXPECT_TRUE(nearEdge(image.pixelColor(10, y), line)) << y;
}

}  // namespace
