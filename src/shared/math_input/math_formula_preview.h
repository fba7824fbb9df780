#pragma once

// The formula dialog's preview: the LaTeX in force drawn at the chosen size, a hint while there
// is none, and a plain error line when it does not parse (the author may still confirm it).

#include <QString>
#include <QWidget>

#include <memory>

namespace tex {
class Formula;
}

namespace math_input {

enum class MathPreviewStatus { hint, formula, syntaxError };

class MathFormulaPreview : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 12;

    explicit MathFormulaPreview(QWidget *parent = nullptr);
    ~MathFormulaPreview() override;

    // Lays the formula out again only when the LaTeX or the size changed.
    void setFormula(const QString &latex, double fontSize);

    MathPreviewStatus status() const { return status_; }
    // The line shown instead of a formula; empty while a formula shows.
    QString message() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString latex_;
    double fontSize_ = 0;
    MathPreviewStatus status_ = MathPreviewStatus::hint;
    std::unique_ptr<tex::Formula> formula_;
};

}  // namespace math_input
