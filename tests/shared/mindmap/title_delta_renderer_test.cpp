#include "lib/ui/theme.h"
#include "shared/mindmap/views/title_delta_renderer.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A title delta: text, a formula of 20 px, then text.
const QString titleWithFormula = QStringLiteral(
    R"([{"insert":"求 "},{"insert":{"custom":"{\"math\":\"{\\\"latex\\\":\\\"x^2\\\",\\\"fontSize\\\":20}\"}"}},{"insert":" 的最小值\n"}])");

// Records what the formula layer is asked to draw, at a fixed width per formula.
struct RecordingFormulas {
    QStringList painted;
    QList<int> pixelSizes;

    RecordingFormulas() {
        mindmap::setTitleFormulaPainter(
            {.width = [](const QString &, const QFont &) { return 30.0; },
             .paint =
                 [this](QPainter &, const QString &latex, const QFont &font, const QPointF &,
                        const QColor &) {
                     painted.push_back(latex);
                     pixelSizes.push_back(font.pixelSize());
                 }});
    }
    ~RecordingFormulas() { mindmap::setTitleFormulaPainter({}); }
};

QImage paintAt(mindmap::TitleDeltaRenderer &renderer, int width) {
    renderer.resize(width, renderer.sizeHint().height());
    QImage image(renderer.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    renderer.render(&image);
    return image;
}

TEST(TitleDeltaRenderer, DrawsFormulasInlineThroughTheFormulaLayer) {
    RecordingFormulas formulas;
    mindmap::TitleDeltaRenderer renderer(titleWithFormula);
    QFont font = renderer.font();
    font.setPixelSize(14);
    renderer.setFont(font);
    const QFontMetricsF metrics(font);
    EXPECT_EQ(renderer.sizeHint().width(),
              int(std::ceil(metrics.horizontalAdvance(QStringLiteral("求 ")) + 30 +
                            metrics.horizontalAdvance(QStringLiteral(" 的最小值")))));
    paintAt(renderer, renderer.sizeHint().width());
    EXPECT_EQ(formulas.painted, QStringList{QStringLiteral("x^2")});
    EXPECT_EQ(formulas.pixelSizes, QList<int>{20});

    // Too narrow for the formula: the line ends in an ellipsis before it, and it is not drawn.
    formulas.painted.clear();
    paintAt(renderer, int(metrics.horizontalAdvance(QStringLiteral("求 ")) + 10));
    EXPECT_TRUE(formulas.painted.isEmpty());
}

TEST(TitleDeltaRenderer, PlainAndEmptyTitles) {
    mindmap::TitleDeltaRenderer plain(QStringLiteral("函数的单调性"));
    EXPECT_EQ(plain.sizeHint().width(),
              int(std::ceil(
                  QFontMetricsF(plain.font()).horizontalAdvance(QStringLiteral("函数的单调性")))));
    mindmap::TitleDeltaRenderer empty;
    EXPECT_EQ(empty.sizeHint().width(), 0);
    // A marker in plain text is a formula too.
    RecordingFormulas formulas;
    mindmap::TitleDeltaRenderer marked(QStringLiteral("a [[math:x%2By]] b"));
    paintAt(marked, 400);
    EXPECT_EQ(formulas.painted, QStringList{QStringLiteral("x+y")});
}

}  // namespace
