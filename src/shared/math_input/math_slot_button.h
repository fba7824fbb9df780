#pragma once

// A slot of the active template or grid in the formula dialog: its label, "：", and what it
// holds drawn as a small formula ("\square" while empty). LaTeX that does not parse shows as
// plain text, cut with an ellipsis.

#include "lib/ui/buttons.h"

#include <memory>

namespace tex {
class Formula;
}

namespace math_input {

class MathSlotButton : public ui::Button {
    Q_OBJECT

public:
    static constexpr int formulaPixelSize = 14;
    static constexpr int maxFormulaWidth = 240;

    MathSlotButton(const QString &label, const QString &latex, QWidget *parent = nullptr);
    ~MathSlotButton() override;

    QString label() const { return label_; }
    QString latex() const { return latex_; }
    // False when the LaTeX did not parse and shows as text.
    bool showsFormula() const { return formula_ != nullptr; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont labelFont() const;
    double contentWidth() const;

    QString label_;
    QString latex_;
    std::unique_ptr<tex::Formula> formula_;
};

}  // namespace math_input
