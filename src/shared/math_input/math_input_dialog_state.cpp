/*
 * Makes the formula dialog's decisions that need no widgets. What the dialog was opened with
 * becomes the first state through initialState, and the notifier's setters then replace that state
 * with changed copies, taking their values unchecked. On confirmation generateLatexForMode picks
 * the text in force, and confirmedMathData packs it with the size and tree that the state allows.
 * Both need the same mode, or the LaTeX and the tree written beside it would disagree.
 */
#include "shared/math_input/math_input_dialog_state.h"

#include "shared/math_input/math_expression.h"
#include "shared/math_input/math_expression_json.h"

#include <QPlainTextDocumentLayout>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace math_input {

// A stored tree counts even when its LaTeX is empty; empty LaTeX alone is still a new formula.
bool MathInputDialogInit::isEdit() const {
    return (latex && !latex->isEmpty()) || visual.has_value();
}

MathInputDialogUiState MathInputDialogUiState::copyWith(const Changes &changes) const {
    return {changes.mode.value_or(mode), changes.fontSize.value_or(fontSize),
            changes.hasCustomFontSize.value_or(hasCustomFontSize),
            changes.showFontSizeSlider.value_or(showFontSizeSlider)};
}

MathInputDialogController::MathInputDialogController(MathInputDialogInitKey init)
    : init_(std::move(init)) {}

MathInputDialogUiState MathInputDialogController::initialState(const MathInputDialogInit &init) {
    MathInputDialogUiState result;
    // A stored size of 0 or below is no size: the default shows and nothing is written.
    if (init.fontSize && *init.fontSize > 0) {
        result.fontSize = *init.fontSize;
        result.hasCustomFontSize = true;
    }
    // Only a formula stored as LaTeX alone opens on its code; a new one starts visual.
    const bool latexOnly = !init.visual && init.latex && !init.latex->isEmpty();
    result.mode = latexOnly ? MathInputMode::custom : MathInputMode::visual;
    return result;
}

// A null key behaves like an empty init: visual mode, size 18, and no size to write.
MathInputDialogUiState MathInputDialogController::build(state::Ref &) {
    return initialState(init_ ? *init_ : MathInputDialogInit{});
}

void MathInputDialogController::setMode(MathInputMode mode) {
    setState(state().copyWith({.mode = mode}));
}

void MathInputDialogController::setFontSize(double size) {
    setState(state().copyWith({.fontSize = size, .hasCustomFontSize = true}));
}

void MathInputDialogController::toggleFontSizeSlider() {
    setState(state().copyWith({.showFontSizeSlider = !state().showFontSizeSlider}));
}

MathInputControllers::MathInputControllers() {
    // The field is a plain-text editor, which shows only documents laid out as plain text.
    latex.setDocumentLayout(new QPlainTextDocumentLayout(&latex));
}

QString generateLatexForMode(MathInputMode mode, const MathInputControllers &controllers,
                             const MathExpression &expression,
                             const MathExpressionToLatex &toLatex) {
    if (mode == MathInputMode::visual)
        return toLatex(expression);
    return controllers.latex.toPlainText();
}

// Clamping keeps the result within 0..1: size 30 gives (30 - 12) / 36 = 0.5, while 60 counts as 48
// and gives 1.
double sliderPositionForFontSize(double fontSize) {
    return (std::clamp(fontSize, minFontSize, maxFontSize) - minFontSize) /
           (maxFontSize - minFontSize);
}

double fontSizeForSliderPosition(double position) {
    return minFontSize + (maxFontSize - minFontSize) * position;
}

rich_text::MathEmbedData confirmedMathData(const MathInputDialogUiState &state,
                                           const QString &latex, const MathExpression &root) {
    rich_text::MathEmbedData result;
    result.latex = latex;
    if (state.hasCustomFontSize)
        result.fontSize = state.fontSize;
    // Without a tree, a formula with LaTeX counts as code alone, so initialState opens it in the
    // custom mode next time.
    if (state.mode == MathInputMode::visual)
        result.visual = serializeExpression(root);
    return result;
}

}  // namespace math_input
