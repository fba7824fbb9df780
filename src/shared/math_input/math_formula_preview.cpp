/*
 * Lays out LaTeX and paints it centred in a widget, or shows one line of text in its place.
 * setFormula() does the parsing and leaves either a laid-out formula or a status; sizeHint(),
 * message() and paintEvent() only read what it left. The status is `formula` exactly while
 * formula_ is set, and the painting and sizing code relies on that pairing.
 */
#include "shared/math_input/math_formula_preview.h"

#include "lib/tex/tex.h"
#include "lib/ui/theme.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace math_input {

MathFormulaPreview::MathFormulaPreview(QWidget *parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setFormula(QString(), 18);
}

// Defined here because unique_ptr needs the complete tex::Formula to delete it, and the header
// only declares that class.
MathFormulaPreview::~MathFormulaPreview() = default;

void MathFormulaPreview::setFormula(const QString &latex, double fontSize) {
    if (formula_ && latex == latex_ && fontSize == fontSize_)
        return;
    latex_ = latex;
    fontSize_ = fontSize;
    // Dropped before the layout, which may throw: a syntax error must not leave the previous
    // formula on show.
    formula_.reset();
    if (latex.isEmpty()) {
        status_ = MathPreviewStatus::hint;
    } else {
        try {
            formula_ = std::make_unique<tex::Formula>(tex::layout(latex, fontSize));
            status_ = MathPreviewStatus::formula;
        } catch (const tex::TexError &) {
            status_ = MathPreviewStatus::syntaxError;
        }
    }
    updateGeometry();
    update();
}

QString MathFormulaPreview::message() const {
    switch (status_) {
    case MathPreviewStatus::hint:
        return QStringLiteral("请填写公式参数");
    case MathPreviewStatus::syntaxError:
        return QStringLiteral("公式语法错误");
    case MathPreviewStatus::formula:
        break;
    }
    return {};
}

QSize MathFormulaPreview::sizeHint() const {
    if (formula_) {
        // Rounded up so that no fraction of a pixel is cut off: a width of 40.2 asks for 41 + 24 =
        // 65.
        return QSize(int(std::ceil(formula_->width())) + 2 * padding,
                     int(std::ceil(formula_->ascent() + formula_->descent())) + 2 * padding);
    }
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(message()) + 2 * padding,
                 metrics.height() + 2 * padding);
}

QSize MathFormulaPreview::minimumSizeHint() const {
    // A wide formula scrolls with the dialog's body rather than widening it.
    return QSize(0, sizeHint().height());
}

void MathFormulaPreview::paintEvent(QPaintEvent *) {
    const auto &theme = ui::themeOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (formula_) {
        const double height = formula_->ascent() + formula_->descent();
        // The origin lies on the baseline, hence the added ascent: height 60, ascent 20 and
        // descent 10 give y = 15 + 20 = 35.
        const QPointF origin((width() - formula_->width()) / 2,
                             (this->height() - height) / 2 + formula_->ascent());
        formula_->paint(painter, origin, theme.foreground);
        return;
    }
    painter.setPen(status_ == MathPreviewStatus::syntaxError ? theme.destructive
                                                             : theme.mutedForeground);
    painter.drawText(rect(), Qt::AlignCenter, message());
}

}  // namespace math_input
