// Arbitrary text as a formula: it parses or fails with TexError, what parses lays out (or fails
// with TexError) at two sizes and both styles, with finite metrics, and paints into an image.

#include "lib/tex/tex.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(const tex::Formula &formula, QImage &image) {
    if (!std::isfinite(formula.width()) || !std::isfinite(formula.ascent()) ||
        !std::isfinite(formula.descent()) || formula.width() < 0 || formula.ascent() < 0 ||
        formula.descent() < 0)
        std::abort();
    QPainter painter(&image);
    formula.paint(painter, QPointF(2, 40), Qt::black);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const QString latex =
        QString::fromUtf8(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size));
    std::shared_ptr<const tex::Node> tree;
    try {
        tree = tex::parse(latex);
    } catch (const tex::TexError &error) {
        if (error.position() < 0 || error.position() > latex.size())
            std::abort();
        return 0;
    }
    static QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    try {
        check(tex::layout(tree, 18, tex::Style::display), image);
        check(tex::layout(tree, 7.5, tex::Style::text), image);
    } catch (const tex::TexError &error) {
        if (error.position() < 0 || error.position() > latex.size())
            std::abort();
    }
    return 0;
}
