/*
 * Lays out a slot's LaTeX once, when the button is built, and afterwards only measures and paints
 * the result. A parse failure leaves the formula null, and that one pointer decides between
 * formula and plain text in the width, the size hint and the painting alike. The size hint and the
 * painting must add up the same padding, label width and content width, or content is cut even at
 * the hinted size.
 */
#include "shared/math_input/math_slot_button.h"

#include "lib/tex/tex.h"
#include "lib/ui/paint_helpers.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace math_input {
namespace {

constexpr int padding = 12;
constexpr int verticalPadding = 6;

}  // namespace

MathSlotButton::MathSlotButton(const QString &label, const QString &latex, QWidget *parent)
    : ui::Button(QString(), ui::ButtonVariant::outline, parent)
    , label_(label + QStringLiteral("："))
    , latex_(latex) {
    setButtonSize(ui::ButtonSize::small);
    try {
        formula_ =
            std::make_unique<tex::Formula>(tex::layout(latex, formulaPixelSize, tex::Style::text));
    } catch (const tex::TexError &) {
        formula_.reset();
    }
    setAccessibleName(label_ + latex_);
}

// Defined here because the header only forward-declares tex::Formula, and destroying the
// unique_ptr needs the complete type.
MathSlotButton::~MathSlotButton() = default;

QFont MathSlotButton::labelFont() const {
    return ui::withPixelSize(font(), 14, true);
}

double MathSlotButton::contentWidth() const {
    if (formula_)
        return std::min<double>(formula_->width(), maxFormulaWidth);
    return std::min(QFontMetrics(font()).horizontalAdvance(latex_), maxFormulaWidth);
}

QSize MathSlotButton::sizeHint() const {
    const int labelWidth = QFontMetrics(labelFont()).horizontalAdvance(label_);
    int contentHeight = QFontMetrics(font()).height();
    if (formula_)
        contentHeight =
            std::max(contentHeight, int(std::ceil(formula_->ascent() + formula_->descent())));
    // A label 40 wide with a formula 100.2 wide gives 24 + 40 + 101 = 165; paintEvent then starts
    // the formula at x = 52 and has 165 - 52 - 12 = 101 left for it.
    return {2 * padding + labelWidth + int(std::ceil(contentWidth())),
            std::max(ui::metrics::smallControlHeight, contentHeight + 2 * verticalPadding)};
}

void MathSlotButton::paintEvent(QPaintEvent *event) {
    ui::Button::paintEvent(event);  // ground, border and focus ring; the text is empty
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colors c = colors();
    painter.setPen(c.text);
    painter.setFont(labelFont());
    const QFontMetrics labelMetrics(painter.font());
    const int labelWidth = labelMetrics.horizontalAdvance(label_);
    painter.drawText(QRect(padding, 0, labelWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     label_);
    const double x = padding + labelWidth;
    // A button squeezed below its label would give a negative width here, hence the floor of 0.
    const double available = std::max(0.0, width() - x - padding);
    if (formula_) {
        const double height = formula_->ascent() + formula_->descent();
        painter.save();
        // A formula wider than its room is cut at the button's edge rather than squeezed.
        painter.setClipRect(QRectF(x, 0, available, this->height()));
        // The y is the top of the centred formula plus its ascent: in a height of 32, ascent 10
        // and descent 4 give (32 - 14) / 2 + 10 = 19.
        formula_->paint(painter, QPointF(x, (this->height() - height) / 2 + formula_->ascent()),
                        c.text);
        painter.restore();
        return;
    }
    painter.setFont(font());
    const QString shown = painter.fontMetrics().elidedText(latex_, Qt::ElideRight, int(available));
    painter.drawText(QRectF(x, 0, available, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

}  // namespace math_input
