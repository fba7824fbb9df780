// The stroke path against coordinates worked out by hand (a quadratic curve is stored as the
// cubic with control points two thirds of the way to the quadratic's control), and what the
// painter leaves in an image: a dot for one point, a glow around a laser trace, strokes under a
// transform.

#include "features/presentation/blackboard/blackboard_painter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

using presentation::BlackboardPainter;
using presentation::strokePath;
using presentation_state::BlackboardStroke;
using presentation_state::StrokePtr;

struct Element {
    QPainterPath::ElementType type;
    double x, y;
    bool operator==(const Element &other) const {
        return type == other.type && qFuzzyCompare(1 + x, 1 + other.x) &&
               qFuzzyCompare(1 + y, 1 + other.y);
    }
};

void PrintTo(const Element &element, std::ostream *out) {
    *out << int(element.type) << "(" << element.x << ", " << element.y << ")";
}

std::vector<Element> elementsOf(const QPainterPath &path) {
    std::vector<Element> elements;
    for (int i = 0; i < path.elementCount(); ++i)
        elements.push_back({path.elementAt(i).type, path.elementAt(i).x, path.elementAt(i).y});
    return elements;
}

constexpr auto Move = QPainterPath::MoveToElement;
constexpr auto Line = QPainterPath::LineToElement;
constexpr auto Curve = QPainterPath::CurveToElement;
constexpr auto Data = QPainterPath::CurveToDataElement;

TEST(StrokePathTest, PassesThroughTheMidpointsAndEndsAtTheLastSample) {
    struct Row {
        const char *name;
        std::vector<QPointF> points;
        std::vector<Element> expected;
    };
    const Row rows[] = {
        {"one point only moves", {{3, 4}}, {{Move, 3, 4}}},
        // Quad (0,0) → (6,3), control (0,0): cubic controls (0,0) and (2,1).
        {"two points",
         {{0, 0}, {12, 6}},
         {{Move, 0, 0}, {Curve, 0, 0}, {Data, 2, 1}, {Data, 6, 3}, {Line, 12, 6}}},
        // Then quad (6,0) → (12,6), control (12,0): cubic controls (10,0) and (12,2).
        {"three points",
         {{0, 0}, {12, 0}, {12, 12}},
         {{Move, 0, 0},
          {Curve, 0, 0},
          {Data, 2, 0},
          {Data, 6, 0},
          {Curve, 10, 0},
          {Data, 12, 2},
          {Data, 12, 6},
          {Line, 12, 12}}},
        // Then quad (12,6) → (6,12), control (12,12): cubic controls (12,10) and (10,12).
        {"four points",
         {{0, 0}, {12, 0}, {12, 12}, {0, 12}},
         {{Move, 0, 0},
          {Curve, 0, 0},
          {Data, 2, 0},
          {Data, 6, 0},
          {Curve, 10, 0},
          {Data, 12, 2},
          {Data, 12, 6},
          {Curve, 12, 10},
          {Data, 10, 12},
          {Data, 6, 12},
          {Line, 0, 12}}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(elementsOf(strokePath(row.points)), row.expected) << row.name;
}

QImage paintedImage(const QList<StrokePtr> &strokes, const QTransform &transform = {}) {
    QImage image(120, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setTransform(transform);
    BlackboardPainter::paint(painter, strokes);
    return image;
}

StrokePtr stroke(QList<QPointF> points, double width, bool laser = false) {
    return std::make_shared<const BlackboardStroke>(points, QColor(Qt::white), width, laser);
}

int brightness(const QImage &image, int x, int y) {
    return qGray(image.pixel(x, y));
}

TEST(BlackboardPainterTest, OnePointIsARoundDotAsWideAsTheStroke) {
    const QImage image = paintedImage({stroke({{60, 40}}, 10)});
    EXPECT_GT(brightness(image, 60, 40), 240);
    EXPECT_GT(brightness(image, 63, 40), 200) << "inside the radius of 5";
    EXPECT_LT(brightness(image, 67, 40), 10) << "outside it";
    // Round, not square: the corner of the square around it stays dark.
    EXPECT_LT(brightness(image, 64, 44), 40);
}

TEST(BlackboardPainterTest, ALaserTraceGlowsBeyondItsWidthWhereAPenStrokeStops) {
    const QList<QPointF> line{{10, 40}, {60, 40}, {110, 40}};
    const QImage pen = paintedImage({stroke(line, 4)});
    const QImage laser = paintedImage({stroke(line, 4, true)});
    EXPECT_LT(brightness(pen, 60, 46), 5);
    EXPECT_GT(brightness(laser, 60, 46), 20) << "the glow reaches past the edge";
    EXPECT_LT(brightness(laser, 60, 55), 5) << "but fades within three deviations";
    EXPECT_GT(brightness(laser, 60, 40), 150);
}

TEST(BlackboardPainterTest, StrokesPaintUnderThePaintersTransform) {
    // Content point (10, 10) shown at twice the size, moved by (20, 10): (40, 30).
    QTransform transform;
    transform.translate(20, 10);
    transform.scale(2, 2);
    const QImage image = paintedImage({stroke({{10, 10}}, 6)}, transform);
    EXPECT_GT(brightness(image, 40, 30), 240);
    EXPECT_GT(brightness(image, 45, 30), 200) << "the dot is 12 wide once scaled";
    EXPECT_LT(brightness(image, 10, 10), 5);
}

}  // namespace
