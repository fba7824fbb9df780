// The preview of the formula dialog: which LaTeX shows a formula, the hint or the error line,
// that the size reaches the drawing, and its look in the gallery.

#include "lib/ui/theme.h"
#include "shared/math_input/math_formula_preview.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using math_input::MathFormulaPreview;
using math_input::MathPreviewStatus;

struct PreviewRow {
    std::string name;
    QString latex;
    MathPreviewStatus status;
    QString message;
};

// GoogleTest finds this overload through the row's type and prints the name in messages instead of
// the raw bytes of the struct.
void PrintTo(const PreviewRow &row, std::ostream *out) {
    *out << row.name;
}

class PreviewTest : public testing::TestWithParam<PreviewRow> {};

// A new preview is made for each row, so no status or message can carry over from the row before.
TEST_P(PreviewTest, ShowsWhatTheLatexAllows) {
    const PreviewRow &row = GetParam();
    MathFormulaPreview preview;
    preview.setFormula(row.latex, 18);
    EXPECT_EQ(preview.status(), row.status);
    EXPECT_EQ(preview.message(), row.message);
}

// Only an empty string gives the hint. The placeholder \; is LaTeX that can be drawn, so an empty
// slot counts as a formula with no message. An unclosed group and an unknown command share one
// message. The row names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, PreviewTest,
    testing::Values(PreviewRow{"Empty", "", MathPreviewStatus::hint,
                               QStringLiteral("请填写公式参数")},
                    PreviewRow{"Fraction", "\\frac{1}{2}", MathPreviewStatus::formula, ""},
                    PreviewRow{"EmptySlot", "\\;", MathPreviewStatus::formula, ""},
                    PreviewRow{"UnclosedGroup", "\\frac{1}{2", MathPreviewStatus::syntaxError,
                               QStringLiteral("公式语法错误")},
                    PreviewRow{"UnknownCommand", "\\notacommand x", MathPreviewStatus::syntaxError,
                               QStringLiteral("公式语法错误")}),
    [](const testing::TestParamInfo<PreviewRow> &row) { return row.param.name; });

// The rows above register as Rows/PreviewTest, which lets this plain test use the name PreviewTest
// without their fixture. The size goes from 12 to 48, four times as large, but the width need only
// more than double, so the check doesn't depend on exact measurements.
TEST(PreviewTest, TheSizeReachesTheDrawing) {
    MathFormulaPreview preview;
    preview.setFormula("x^2+1", 12);
    const QSize small = preview.sizeHint();
    preview.setFormula("x^2+1", 48);
    const QSize large = preview.sizeHint();
    EXPECT_GT(large.width(), small.width() * 2);
    EXPECT_GT(large.height(), small.height());
}

// Writes one picture per brightness for people to look at. The test itself only demands that the
// window appears and the file is saved; it compares no pixels.
TEST(PreviewGallery, FormulaHintAndErrorLightAndDark) {
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(GALLERY_DIR)));
    for (const ui::Brightness brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        const QString mode = brightness == ui::Brightness::dark ? "dark" : "light";
        QWidget window;
        (new ui::ThemeHost(&window))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&window);
        for (const auto &[latex, size] :
             {std::pair{QStringLiteral("\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}"), 24.0},
              std::pair{QString(), 18.0}, std::pair{QStringLiteral("\\frac{1}{"), 18.0}}) {
            // Made without a parent; adding it to the column, which is the window's layout, hands
            // it to the window. The window is a local of the loop, so its previews go with it at
            // the end of each pass.
            auto *preview = new MathFormulaPreview;
            preview->setFormula(latex, size);
            column->addWidget(preview);
        }
        // The height is asked for after all three previews are in the column, so that each gets
        // the room it wants at a width of 400.
        window.resize(400, window.sizeHint().height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Twice the window's size with a device pixel ratio of 2 keeps the logical size the same
        // and doubles the detail: a window 400 wide gives 800 pixels. A new QImage holds undefined
        // pixels, hence the fill before rendering.
        QImage image(window.size() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        window.render(&image);
        const QString file = QStringLiteral(GALLERY_DIR "/formula_preview-%1.png").arg(mode);
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
}

}  // namespace
