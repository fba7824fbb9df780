#pragma once

// A title (a title delta or plain text) drawn on one line with its formulas inline; what does
// not fit ends in an ellipsis. The node chip paints its title with it, and the widget shows one
// anywhere else.

#include "lib/rich_text/title_delta.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

namespace mindmap {

// Draws the formulas of titles in place of the formula layout, for tests that record them; empty
// functions leave it to the layout.
struct TitleFormulaPainter {
    std::function<double(const QString &latex, const QFont &font)> width;
    // baseline: the left end of the text baseline the formula sits on.
    std::function<void(QPainter &painter, const QString &latex, const QFont &font,
                       const QPointF &baseline, const QColor &color)>
        paint;
};
void setTitleFormulaPainter(TitleFormulaPainter painter);

// The width the runs take on one line in the font.
double titleLineWidth(const std::vector<rich_text::TitleRun> &runs, const QFont &font);
// Draws the runs on one line, vertically centred in the box.
void paintTitleLine(QPainter &painter, const std::vector<rich_text::TitleRun> &runs,
                    const QFont &font, const QRectF &box, const QColor &color);

class TitleDeltaRenderer : public QWidget {
    Q_OBJECT

public:
    // The widget's font is the text style; the colour is the theme's foreground.
    explicit TitleDeltaRenderer(const QString &title = {}, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    const QString &title() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    std::vector<rich_text::TitleRun> runs_;
};

}  // namespace mindmap
