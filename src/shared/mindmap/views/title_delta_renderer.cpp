#include "shared/mindmap/views/title_delta_renderer.h"

#include "lib/tex/tex.h"
#include "lib/ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace mindmap {

namespace {

TitleFormulaPainter &formulaPainter() {
    static TitleFormulaPainter painter;
    return painter;
}

QFont formulaFont(const QFont &title, const rich_text::TitleRun &run) {
    QFont font = title;
    if (run.fontSize && *run.fontSize > 0)
        font.setPixelSize(int(std::lround(*run.fontSize)));
    return font;
}

double pixelSizeOf(const QFont &font) {
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() > 0 ? font.pointSizeF() * 96.0 / 72.0 : 16.0;
}

const QString &formulaErrorText() {
    static const QString text = QStringLiteral("公式渲染错误");
    return text;
}

// Titles are painted over and over (a map holds many); their formulas are laid out once per size.
std::optional<tex::Formula> laidOutFormula(const QString &latex, const QFont &font) {
    constexpr std::size_t maxCached = 512;
    static std::map<std::pair<QString, double>, std::optional<tex::Formula>> cache;
    const auto key = std::make_pair(latex, pixelSizeOf(font));
    if (const auto found = cache.find(key); found != cache.end())
        return found->second;
    if (cache.size() >= maxCached)
        cache.clear();
    std::optional<tex::Formula> formula;
    try {
        formula = tex::layout(latex, key.second, tex::Style::display);
    } catch (const tex::TexError &) {
    }
    return cache.emplace(key, formula).first->second;
}

double formulaWidth(const QString &latex, const QFont &font) {
    if (const auto formula = laidOutFormula(latex, font))
        return formula->width();
    return QFontMetricsF(font).horizontalAdvance(formulaErrorText());
}

// A formula sits in the middle of the title's line; one that does not parse shows the error text.
void paintFormula(QPainter &painter, const QString &latex, const QFont &font,
                  const QPointF &baseline, const QColor &color) {
    const QFontMetricsF metrics(font);
    const auto formula = laidOutFormula(latex, font);
    if (!formula) {
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(baseline, formulaErrorText());
        return;
    }
    const double middle = baseline.y() - metrics.ascent() + metrics.height() / 2;
    const double formulaBaseline =
        middle - (formula->ascent() + formula->descent()) / 2 + formula->ascent();
    formula->paint(painter, QPointF(baseline.x(), formulaBaseline), color);
}

double runWidth(const rich_text::TitleRun &run, const QFont &title) {
    if (run.kind != rich_text::TitleRun::Kind::formula)
        return QFontMetricsF(title).horizontalAdvance(run.text);
    const QFont font = formulaFont(title, run);
    if (formulaPainter().width)
        return formulaPainter().width(run.latex, font);
    return formulaWidth(run.latex, font);
}

}  // namespace

void setTitleFormulaPainter(TitleFormulaPainter painter) {
    formulaPainter() = std::move(painter);
}

double titleLineWidth(const std::vector<rich_text::TitleRun> &runs, const QFont &font) {
    double width = 0;
    for (const auto &run : runs)
        width += runWidth(run, font);
    return width;
}

void paintTitleLine(QPainter &painter, const std::vector<rich_text::TitleRun> &runs,
                    const QFont &font, const QRectF &box, const QColor &color) {
    const QFontMetricsF metrics(font);
    const double baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
    const QString ellipsis = QStringLiteral("…");
    double x = box.left();
    const double right = box.right();
    painter.setPen(color);
    for (const auto &run : runs) {
        const double width = runWidth(run, font);
        const bool fits = x + width <= right + 0.5;
        if (run.kind == rich_text::TitleRun::Kind::formula && fits) {
            const QFont shown = formulaFont(font, run);
            if (formulaPainter().paint)
                formulaPainter().paint(painter, run.latex, shown, QPointF(x, baseline), color);
            else
                paintFormula(painter, run.latex, shown, QPointF(x, baseline), color);
            x += width;
            continue;
        }
        painter.setFont(font);
        if (fits) {
            painter.drawText(QPointF(x, baseline), run.text);
            x += width;
            continue;
        }
        QString elided;
        if (run.kind != rich_text::TitleRun::Kind::formula)
            elided = metrics.elidedText(run.text, Qt::ElideRight, std::max(0.0, right - x));
        if (elided.isEmpty() && metrics.horizontalAdvance(ellipsis) <= right - x + 0.5)
            elided = ellipsis;
        painter.drawText(QPointF(x, baseline), elided);
        break;
    }
}

TitleDeltaRenderer::TitleDeltaRenderer(const QString &title, QWidget *parent)
    : QWidget(parent) {
    setTitle(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TitleDeltaRenderer::setTitle(const QString &title) {
    title_ = title;
    runs_ = rich_text::titleRuns(title);
    updateGeometry();
    update();
}

QSize TitleDeltaRenderer::sizeHint() const {
    return {int(std::ceil(titleLineWidth(runs_, font()))),
            int(std::ceil(QFontMetricsF(font()).height()))};
}

void TitleDeltaRenderer::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTitleLine(painter, runs_, font(), QRectF(rect()), ui::themeOf(this).foreground);
}

}  // namespace mindmap
