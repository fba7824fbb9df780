// Renders formulas into build/gallery/formulas-{light,dark}.png for review by eye (ctest -R
// Gallery): the benchmark's lines at two sizes, a formula inline in Chinese text on the text's
// baseline, a formula that fails to parse as the embed shows it, and an empty-slot placeholder.

#include "lib/tex/tex.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Reads the file named by the TEX_FORMULAS_PATH macro and returns its non-empty lines. A file that
// cannot be opened gives an empty list, which the size check in renderGallery then reports as a
// failure.
QStringList galleryFormulas() {
    QFile file(QStringLiteral(TEX_FORMULAS_PATH));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Draws all the samples on one tall image, with y as a cursor that moves down the page. The ASSERT
// macros leave only this function when they fail, so the caller still goes on to its next image.
void renderGallery(const QString &path, const QColor &background, const QColor &foreground) {
    const QStringList formulas = galleryFormulas();
    ASSERT_EQ(formulas.size(), 20);
    constexpr int width = 1500;
    constexpr int scale = 2;
    // The image has 3000 by 5400 device pixels, but with a device pixel ratio of 2 the painter
    // works in 1500 by 2700 units, and all coordinates below are in those. The height is fixed,
    // and what is drawn below it is clipped without an error, so more samples may need a taller
    // image.
    QImage image(QSize(width, 2700) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont label(QStringLiteral("Noto Sans CJK SC"));
    label.setPixelSize(12);
    QColor muted = foreground;
    muted.setAlphaF(0.5f);
    double y = 20;
    for (const QString &latex : formulas) {
        const tex::Formula small = tex::layout(latex, 18);
        const tex::Formula large = tex::layout(latex, 36);
        // Both sizes share one baseline, so the row must clear the larger extent on either side of
        // it. With y at 20, ascents of 15 and 30 put the baseline at 50, and descents of 5 and 10
        // put the next row's top at 50 + 10 + 18 = 78.
        const double rowAscent = std::max(small.ascent(), large.ascent());
        const double rowDescent = std::max(small.descent(), large.descent());
        const double baseline = y + rowAscent;
        painter.setFont(label);
        painter.setPen(muted);
        painter.drawText(QPointF(10, baseline), latex);
        // The baseline and the box of the large one, faintly, to check ascent and descent.
        QColor guide = foreground;
        guide.setAlphaF(0.12f);
        painter.fillRect(QRectF(1000, baseline - large.ascent(), large.width(),
                                large.ascent() + large.descent()),
                         guide);
        small.paint(painter, QPointF(700, baseline), foreground);
        large.paint(painter, QPointF(1000, baseline), foreground);
        y = baseline + rowDescent + 18;
    }
    // Inline in Chinese text, on the text's baseline, in text style at the text's size.
    QFont body(QStringLiteral("Noto Sans CJK SC"));
    body.setPixelSize(18);
    const QFontMetricsF metrics(body);
    const tex::Formula inlineFormula =
        tex::layout(QStringLiteral("\\frac{1}{2}x^2+\\sqrt{y}"), 18, tex::Style::text);
    // In the loop above y was the top of a row; from here on it is a baseline, and this step must
    // leave room for the ascent.
    y += 30;
    const QString before = QStringLiteral("已知函数 ");
    const QString after = QStringLiteral(" 的最小值为零，求 α ≤ x 时的取值范围。");
    painter.setFont(body);
    painter.setPen(foreground);
    double x = 10;
    painter.drawText(QPointF(x, y), before);
    // The advance includes the trailing space, so the formula starts where the text would have
    // gone on. This holds only while metrics and the painter use the same font.
    x += metrics.horizontalAdvance(before);
    inlineFormula.paint(painter, QPointF(x, y), foreground);
    x += inlineFormula.width();
    painter.drawText(QPointF(x, y), after);
    // The same in display style, with Chinese inside the formula.
    y += 60;
    const tex::Formula mixed =
        tex::layout(QStringLiteral("\\text{速度} v = \\frac{\\Delta s}{\\Delta t}, \\quad "
                                   "\\color{#e11d48}{\\alpha} \\le \\beta"),
                    18);
    painter.drawText(QPointF(10, y), QStringLiteral("公式中含中文："));
    mixed.paint(painter,
                QPointF(10 + metrics.horizontalAdvance(QStringLiteral("公式中含中文：")), y),
                foreground);
    // An error as the formula embed shows it.
    y += 50;
    // The second argument's brace is never closed, so the layout has to throw. ADD_FAILURE only
    // records the failure and does not leave the function, so the rest of the image is still drawn
    // and saved.
    const QString broken = QStringLiteral("\\frac{1}{");
    try {
        tex::layout(broken, 18);
        ADD_FAILURE() << "the broken formula laid out";
    } catch (const tex::TexError &) {
        painter.setPen(QColor(QStringLiteral("#ef4444")));
        painter.drawText(QPointF(10, y), QStringLiteral("公式渲染错误: ") + broken);
    }
    // A placeholder for an empty slot.
    y += 50;
    // The error text left the pen red, so the colour is put back first.
    painter.setPen(foreground);
    painter.drawText(QPointF(10, y), QStringLiteral("占位："));
    const tex::Formula placeholder = tex::layout(QStringLiteral("\\square"), 18);
    placeholder.paint(painter, QPointF(10 + metrics.horizontalAdvance(QStringLiteral("占位：")), y),
                      foreground);
    const tex::Formula emptySlots = tex::layout(
        QStringLiteral("\\frac{\\;}{\\;} + \\begin{matrix} \\; & \\; \\\\ \\; & \\; "
                       "\\end{matrix} + \\begin{cases} \\;, & \\; \\\\ \\;, & \\; \\end{cases}"),
        18);
    emptySlots.paint(painter, QPointF(200, y), foreground);
    // More forms.
    const QStringList more = {
        QStringLiteral("\\hat{x}+\\bar{y}+\\dot{z}+\\tilde{w}+\\overline{AB}+\\vec{F}"),
        QStringLiteral("\\begin{pmatrix} 1 & 0 \\\\ 0 & 1 \\end{pmatrix} \\begin{bmatrix} a "
                       "\\\\ b \\end{bmatrix} \\left\\langle u, v \\right\\rangle"),
        QStringLiteral("\\sqrt{\\frac{\\frac{a}{b}}{\\frac{c}{d}}} \\left( \\frac{\\frac{a}{b}}"
                       "{\\frac{c}{d}} \\right) \\left\\{ \\begin{matrix} 1 \\\\ 2 \\\\ 3 \\\\ 4 "
                       "\\end{matrix} \\right."),
        QStringLiteral("\\oint_C \\vec{F} \\cdot d\\vec{r} = \\iint_S \\nabla \\times \\vec{F} "
                       "\\, dS \\quad \\max_{x \\in A} f(x) \\pm \\infty"),
        QStringLiteral("\\alpha\\beta\\gamma\\delta\\epsilon\\theta\\lambda\\mu\\pi\\sigma\\phi"
                       "\\omega \\Gamma\\Delta\\Theta\\Lambda\\Sigma\\Phi\\Psi\\Omega"),
        QStringLiteral("\\forall x \\in \\mathbb{R}: \\mathcal{L}(x) \\Bigl( \\bigl[ x \\bigr] "
                       "\\Bigr) \\quad \\textstyle \\sum_{i=1}^{n} \\frac{1}{i} \\quad "
                       "\\displaystyle \\sum_{i=1}^{n} \\frac{1}{i}"),
        QStringLiteral("\\mathbf{v} \\mathrm{d}x \\dfrac{1}{2} \\tfrac{1}{2} e^{i\\pi}+1=0 "
                       "\\sqrt[n]{x^n} f'(x)"),
        // A typed root sign stands on the line; the radical beside it grows.
        QStringLiteral("√2≈1.414 \\quad \\sqrt{2}"),
    };
    for (const QString &latex : more) {
        const tex::Formula formula = tex::layout(latex, 24);
        // Here y enters as the bottom of the row above, becomes the baseline by adding the ascent
        // and a gap of 30, and leaves as this row's bottom.
        y += formula.ascent() + 30;
        formula.paint(painter, QPointF(10, y), foreground);
        y += formula.descent();
    }
    painter.end();
    // Saving an image does not create directories. The result of mkpath is not looked at, but a
    // directory that could not be made shows up as a failed save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(image.save(path));
}

// The pictures are not compared with anything. The test passes when each formula but the broken
// one lays out, the broken one throws, and both files are written.
TEST(TexGallery, RendersLightAndDark) {
    renderGallery(QStringLiteral(GALLERY_DIR "/formulas-light.png"), Qt::white,
                  QColor(QStringLiteral("#18181b")));
    renderGallery(QStringLiteral(GALLERY_DIR "/formulas-dark.png"),
                  QColor(QStringLiteral("#09090b")), QColor(QStringLiteral("#fafafa")));
}

}  // namespace
