/*
 * Wraps plain texts as one-run titles, so that they share layout, ellipsis and painting with the
 * mindmap's titles. A caller lays a text out, sets its place and colour on the result, and then
 * paints it.
 */
#include "shared/solution_flow/canvas/painted_text.h"

#include <QPainter>

namespace solution_flow {

QString PaintedText::text() const {
    QString joined;
    // Wrapped lines of one text: joined as the text was written.
    for (const auto &line : layout.lines) {
        // A formula piece with the latex x^2 comes out as [[math:x^2]].
        for (const auto &piece : line.pieces)
            joined += piece.kind == mindmap::TitlePiece::Kind::formula
                          ? QStringLiteral("[[math:%1]]").arg(piece.latex)
                          : piece.text;
    }
    return joined;
}

std::vector<rich_text::TitleRun> plainTextRuns(const QString &text) {
    rich_text::TitleRun run;
    run.text = text;
    return {run};
}

PaintedText layoutPlainText(const QString &text, const QFont &font, double width,
                            std::optional<int> maxLines) {
    // Place and colour keep their defaults here.
    return PaintedText{mindmap::layoutTitle(plainTextRuns(text), font, width, maxLines,
                                            mindmap::TitleOverflow::ellipsis),
                       {},
                       {}};
}

void paintText(QPainter &painter, const PaintedText &text) {
    mindmap::paintTitle(painter, text.layout, text.topLeft, text.color);
}

// Changes a copy; the pixel size replaces any point size of the base font.
QFont flowFont(const QFont &base, int pixels, int weight, bool italic) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    return font;
}

}  // namespace solution_flow
