// The formula dialog in its custom mode: one keystroke in the LaTeX field of a formula built
// from 20 templates, from the key event through the relayout it asks for to the preview
// repainted into an image. Every
// keystroke lays the whole formula out again, so this is what an author waits for while typing.

#include "lib/rich_text/controller.h"
#include "lib/state/state.h"
#include "lib/ui/theme.h"
#include "shared/math_input/math_expression.h"
#include "shared/math_input/math_expression_latex.h"
#include "shared/math_input/math_formula_preview.h"
#include "shared/math_input/math_input_dialog.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using math_input::MathTemplateKind;

// 20 templates of every group side by side, each slot holding a little text, two nested.
QString twentyTemplateLatex() {
    const MathTemplateKind kinds[] = {
        MathTemplateKind::fraction,   MathTemplateKind::superscript, MathTemplateKind::sqrt,
        MathTemplateKind::nthRoot,    MathTemplateKind::sum,         MathTemplateKind::integral,
        MathTemplateKind::limit,      MathTemplateKind::logarithm,   MathTemplateKind::trigonometry,
        MathTemplateKind::derivative, MathTemplateKind::binomial,    MathTemplateKind::matrix,
        MathTemplateKind::cases,      MathTemplateKind::align,       MathTemplateKind::vector,
        MathTemplateKind::absolute,   MathTemplateKind::norm,        MathTemplateKind::floor,
        MathTemplateKind::product,    MathTemplateKind::parentheses};
    math_input::MathExpression root;
    int index = 0;
    for (MathTemplateKind kind : kinds) {
        auto element = math_input::createTemplateElement(kind);
        for (auto &slot : element->slotExpressions)
            slot->elements.push_back(std::make_unique<math_input::MathTextElement>(
                QStringLiteral("x_%1+1").arg(index++)));
        if (kind == MathTemplateKind::fraction || kind == MathTemplateKind::sqrt) {
            auto inner = math_input::createTemplateElement(MathTemplateKind::superAndSub);
            for (auto &slot : inner->slotExpressions)
                slot->elements.push_back(
                    std::make_unique<math_input::MathTextElement>(QStringLiteral("n")));
            element->slotExpressions.front()->elements.push_back(std::move(inner));
        }
        root.elements.push_back(std::move(element));
    }
    return math_input::mathExpressionToLatex(root);
}

void sendKey(QWidget *target, int key, const QString &text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Types a character at the end of the field and deletes it in turn, so the formula keeps its
// size; each keystroke ends with the preview painted.
void BM_CustomModeKeystrokeToRepaintedPreview(benchmark::State &state) {
    QWidget window;
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    window.resize(1000, 900);
    window.show();
    rich_text::Controller controller;
    math_input::MathInputDialogOptions options;
    const QString latex = twentyTemplateLatex();
    options.initialLatex = latex;
    auto *dialog = new math_input::MathInputDialog(&window, state::Container::root(), &controller,
                                                   std::move(options));
    dialog->open();
    QApplication::processEvents();
    auto *field = dialog->findChild<QPlainTextEdit *>();
    auto *preview = dialog->findChild<math_input::MathFormulaPreview *>();
    if (!field || !preview || preview->status() != math_input::MathPreviewStatus::formula) {
        state.SkipWithError("the dialog did not show the formula");
        return;
    }
    field->setFocus();
    field->moveCursor(QTextCursor::End);
    QApplication::processEvents();
    sendKey(field, Qt::Key_Y, QStringLiteral("y"));
    const bool reached = dialog->currentLatex() == latex + u'y';
    sendKey(field, Qt::Key_Backspace, {});
    if (!reached || dialog->currentLatex() != latex) {
        state.SkipWithError("a keystroke did not reach the formula");
        return;
    }
    QImage image(preview->size(), QImage::Format_ARGB32_Premultiplied);
    bool typed = false;
    for (auto _ : state) {
        if (typed)
            sendKey(field, Qt::Key_Backspace, {});
        else
            sendKey(field, Qt::Key_Y, QStringLiteral("y"));
        typed = !typed;
        // The layout requests the new formula's size posted, as before the next frame.
        QApplication::sendPostedEvents();
        preview->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["latex_chars"] = double(latex.size());
    dialog->dismiss();
}
BENCHMARK(BM_CustomModeKeystrokeToRepaintedPreview)->Unit(benchmark::kMillisecond);

}  // namespace
