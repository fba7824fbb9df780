#pragma once

// Texts of the painted flow items: a plain text or a title laid out once for a width and drawn
// at a place, in a colour. Items keep these between layout and paint.

#include "lib/rich_text/title_delta.h"
#include "shared/mindmap/views/title_delta_renderer.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <optional>
#include <vector>

namespace solution_flow {

struct PaintedText {
    mindmap::TitleLayout layout;
    QPointF topLeft;
    QColor color;

    double height() const { return layout.height(); }
    // The texts of its pieces joined, formulas as their markers: what a reader sees, for tests.
    QString text() const;
};

std::vector<rich_text::TitleRun> plainTextRuns(const QString &text);

// `width` infinite: one line per paragraph.
PaintedText layoutPlainText(const QString &text, const QFont &font, double width,
                            std::optional<int> maxLines = std::nullopt);

void paintText(QPainter &painter, const PaintedText &text);

QFont flowFont(const QFont &base, int pixels, int weight = QFont::Normal, bool italic = false);

}  // namespace solution_flow
