// The flow edit page on the authored 1,000-segment flow (a widget application, offscreen): from
// the call that builds the page to its first frame, and one key typed in the selected segment's
// field through updateSegment, the derived values, the canvas and the frame; the controller's
// part of the keystroke alone beside it. A frame is the window rendered once, as the offscreen
// platform paints nothing by itself.

#include "features/flow_editor/solution_flow_delta_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "flow_bench_flows.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/theme.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

node_editing::SolutionFlowEditPageArgs thousandSegmentArgs() {
    node_editing::SolutionFlowEditPageArgs args;
    args.flow = std::make_shared<protocol::SolutionFlow>(*flow_bench::authoredFlow(1000));
    args.scopeKind = protocol::SolutionFlowScopeKind::problem;
    args.scopeRefId = args.flow->scopeRefId;
    // A main segment half-way down the flow.
    args.initialSegmentId = flow_bench::idFor(500);
    return args;
}

void renderFrame(QWidget *window, QImage &frame) {
    QPainter painter(&frame);
    window->render(&painter);
}

std::unique_ptr<QWidget> themedWindow() {
    auto window = std::make_unique<QWidget>();
    (new ui::ThemeHost(window.get()))
        ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
    auto *column = new QVBoxLayout(window.get());
    column->setContentsMargins(0, 0, 0, 0);
    window->resize(1280, 800);
    window->show();
    QApplication::processEvents();
    return window;
}

void BM_OpenThousandSegmentFlowToFirstPaint(benchmark::State &state) {
    const auto args = thousandSegmentArgs();
    const auto window = themedWindow();
    QImage frame(window->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        auto *page = new flow_editor::SolutionFlowEditPage(args, {});
        window->layout()->addWidget(page);
        QApplication::processEvents(QEventLoop::AllEvents);
        renderFrame(window.get(), frame);
        state.PauseTiming();
        delete page;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenThousandSegmentFlowToFirstPaint)->Unit(benchmark::kMillisecond);

void keyInASegmentField(benchmark::State &state, bool withFrame) {
    const auto window = themedWindow();
    auto *page = new flow_editor::SolutionFlowEditPage(thousandSegmentArgs(), {});
    window->layout()->addWidget(page);
    QApplication::processEvents();
    QTextEdit *edit = page->selectionTextEditor()->textEdit();
    edit->setFocus();
    QApplication::processEvents();
    QImage frame(window->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(edit, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(edit, &up);
        QApplication::processEvents(QEventLoop::AllEvents);
        if (withFrame)
            renderFrame(window.get(), frame);
    }
    if (!page->controller()->hasChanged())
        state.SkipWithError("the keys never reached the flow");
}
void BM_KeyInASegmentFieldOfAThousandSegmentFlow(benchmark::State &state) {
    keyInASegmentField(state, true);
}
BENCHMARK(BM_KeyInASegmentFieldOfAThousandSegmentFlow)->Unit(benchmark::kMicrosecond);

// The same without the frame: the store, the derived values and the views brought up to date.
void BM_KeyInASegmentFieldOfAThousandSegmentFlowWithoutTheFrame(benchmark::State &state) {
    keyInASegmentField(state, false);
}
BENCHMARK(BM_KeyInASegmentFieldOfAThousandSegmentFlowWithoutTheFrame)
    ->Unit(benchmark::kMicrosecond);

// What the page asks of its controller per key: the segment replaced and the flow's derived
// values (graph metrics, titles, warnings) made again.
class SilentPresenter : public node_editing::SolutionFlowEditPresenter {
    void showToast(const QString &, const QString &) override {}
    void confirmSegmentRemoval(const node_editing::SegmentRemovalPrompt &,
                               std::function<void(bool)>) override {}
    void editPropositionContent(const node_editing::PropositionPtr &,
                                std::function<void(std::optional<delta::Delta>)>) override {}
    void showSaveRefused(const node_editing::SaveDialogPrompt &) override {}
    void confirmSaveWithWarnings(const node_editing::SaveDialogPrompt &,
                                 std::function<void(bool)>) override {}
    void closeWithFlow(const node_editing::ConstFlowPtr &) override {}
};

void BM_UpdateSegmentOfAThousandSegmentFlow(benchmark::State &state) {
    SilentPresenter presenter;
    node_editing::SolutionFlowEditInputs inputs;
    inputs.flow = flow_bench::authoredFlow(1000);
    inputs.scopeKind = protocol::SolutionFlowScopeKind::problem;
    inputs.scopeRefId = inputs.flow->scopeRefId;
    inputs.initialSegmentId = flow_bench::idFor(500);
    node_editing::SolutionFlowEditController controller(inputs, &presenter);
    int key = 0;
    for (auto _ : state) {
        auto edited = std::make_shared<protocol::SolutionSegment>(*controller.selectedSegment());
        edited->derivationDelta = flow_bench::textDelta(QString::number(++key));
        controller.updateSegment(edited);
    }
}
BENCHMARK(BM_UpdateSegmentOfAThousandSegmentFlow)->Unit(benchmark::kMicrosecond);

}  // namespace
