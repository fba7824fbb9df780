// The flow editor's fields under long texts (a widget application, offscreen): a "newline" in a
// field of 50,000 characters, from the key press to the binder's check on the next turn, and a
// key typed in a field of 20,000 characters while the shared rich toolbar is bound to it.

#include "features/flow_editor/rich_toolbar_binding.h"
#include "features/flow_editor/solution_flow_delta_editor.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/theme.h"
#include "shared/solution_flow/newline_fallback_binder.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Lines of mixed text: plain, bold, italic; about `characters` long.
delta::Delta longDocument(int characters) {
    delta::Delta document;
    int written = 0;
    for (int line = 0; written < characters; ++line) {
        const QString plain = QStringLiteral("第%1行：由已知条件可得 ").arg(line);
        document.insert(plain);
        document.insert(QStringLiteral("结论成立"), {{"bold", true}});
        document.insert(QStringLiteral(" and so on.\n"), {{"italic", true}});
        written += int(plain.size()) + 4 + 12;
    }
    return document;
}

void press(QWidget *target, Qt::Key key, const QString &text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
    // The binder's zero-delay check and the repaint both run on the next turns.
    QApplication::processEvents(QEventLoop::AllEvents);
}

void BM_NewlineIn50000CharacterField(benchmark::State &state) {
    QWidget window;
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *column = new QVBoxLayout(&window);
    const delta::Delta document = longDocument(50000);
    rich_text::Controller controller(document, rich_text::TextSelection::collapsed(100));
    auto *field = new flow_editor::SolutionFlowDeltaEditor(&controller, {.height = 180});
    column->addWidget(field);
    window.resize(640, 400);
    window.show();
    QApplication::processEvents();
    QTextEdit *edit = field->editor()->textEdit();
    for (auto _ : state) {
        press(edit, Qt::Key_Return, QStringLiteral("\r"));
        state.PauseTiming();
        controller.undo();
        controller.updateSelection(rich_text::TextSelection::collapsed(100));
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["characters"] = double(document.length());
}
BENCHMARK(BM_NewlineIn50000CharacterField)->Unit(benchmark::kMicrosecond);

// The binder's part alone: the action recorded, and its check on the next turn finding nothing
// changed, so that it adds the line break itself.
void BM_NewlineCheckAloneIn50000CharacterDocument(benchmark::State &state) {
    rich_text::Controller controller(longDocument(50000), rich_text::TextSelection::collapsed(100));
    solution_flow::NewlineFallbackBinder binder(&controller);
    const auto perform = binder.inputActionCallback();
    for (auto _ : state) {
        perform(QStringLiteral("newline"));
        QApplication::processEvents();
        state.PauseTiming();
        controller.undo();
        controller.updateSelection(rich_text::TextSelection::collapsed(100));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NewlineCheckAloneIn50000CharacterDocument)->Unit(benchmark::kMicrosecond);

void BM_KeyIn20000CharacterFieldBoundToTheToolbar(benchmark::State &state) {
    QWidget window;
    (new ui::ThemeHost(&window))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *outer = new QVBoxLayout(&window);
    auto *body = new QWidget;
    outer->addWidget(body);
    auto *paneLayout = new QVBoxLayout(body);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    paneLayout->addWidget(scroll);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    scroll->setWidget(content);
    auto *binding = new flow_editor::RichToolbarBinding(
        &window, body, body, scroll,
        {.selectedSegmentId = [] { return std::optional(QStringLiteral("s1")); }});
    rich_text::Controller controller(longDocument(20000), rich_text::TextSelection::collapsed(50));
    const QString ownerKey = QStringLiteral("segment:s1:derivation");
    column->addWidget(binding->buildToolbarSlot(ownerKey));
    auto *field = new flow_editor::SolutionFlowDeltaEditor(&controller, {.height = 240});
    column->addWidget(field);
    binding->registerEditorRegion(ownerKey, field);
    window.resize(900, 700);
    window.show();
    QApplication::processEvents();
    binding->onEditorFocusChanged(ownerKey, true);
    binding->onEditorActivated(&controller, ownerKey, QStringLiteral("本步解析"), std::nullopt);
    QApplication::processEvents();
    QTextEdit *edit = field->editor()->textEdit();
    for (auto _ : state)
        press(edit, Qt::Key_A, QStringLiteral("a"));
    if (!binding->shownToolbar())
        state.SkipWithError("the toolbar was not bound");
}
BENCHMARK(BM_KeyIn20000CharacterFieldBoundToTheToolbar)->Unit(benchmark::kMicrosecond);

}  // namespace
