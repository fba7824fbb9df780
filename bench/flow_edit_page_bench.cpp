// The flow edit page on the authored 1,000-segment flow (a widget application, offscreen): from
// the call that builds the page to its first frame, and one key typed in the selected segment's
// field through updateSegment, the derived values, the canvas and the frame; the controller's
// part of the keystroke alone beside it. The offscreen platform paints what a key dirtied into
// the window's backing store in the key's own event turns, as a screen would: "ToRepaintedFrame"
// is the key to that repaint (counters `field_paints` and `canvas_paints`, the paint events of
// the typed field and of the canvas a key). "AndWindowRenderedAgain" renders the whole window
// into an image on top of that repaint, the first frame's measure.
//
// How the page grows with the flow: opening 1,000, 5,000 and 20,000 segments to the first frame;
// a key to its repainted frame and with the window rendered again, the whole window rendered
// alone, the controller's part of the key and the save at 5,000; the peak resident set while
// 5,000 open (run it alone, --benchmark_filter=PeakMemory, for the process's own figure).

#include "features/flow_editor/solution_flow_delta_editor.h"
#include "features/flow_editor/solution_flow_edit_page.h"
#include "flow_bench_flows.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/ui/buttons.h"
#include "lib/ui/overlays.h"
#include "lib/ui/theme.h"
#include "paint_counter.h"
#include "process_memory.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"
#include "shared/solution_flow/solution_flow_canvas.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

node_editing::SolutionFlowEditPageArgs segmentArgs(int segments) {
    static std::map<int, flow_bench::ConstFlowPtr> flows;
    auto &flow = flows[segments];
    if (!flow)
        flow = flow_bench::authoredFlow(segments);
    node_editing::SolutionFlowEditPageArgs args;
    args.flow = std::make_shared<protocol::SolutionFlow>(*flow);
    args.scopeKind = protocol::SolutionFlowScopeKind::problem;
    args.scopeRefId = args.flow->scopeRefId;
    // A main segment half-way down the flow.
    args.initialSegmentId = flow_bench::idFor(segments / 10 * 5);
    return args;
}

node_editing::SolutionFlowEditPageArgs thousandSegmentArgs() {
    return segmentArgs(1000);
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

// From the call that builds the page to its first painted frame, a new page each round.
void openToFirstPaint(benchmark::State &state, const node_editing::SolutionFlowEditPageArgs &args) {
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

void BM_OpenThousandSegmentFlowToFirstPaint(benchmark::State &state) {
    openToFirstPaint(state, thousandSegmentArgs());
}
BENCHMARK(BM_OpenThousandSegmentFlowToFirstPaint)->Unit(benchmark::kMillisecond);

// The peak resident set of the process from just before the 5,000-segment page is built to its
// first frame (the kernel's high-water mark, reset first): `peak_MB`, and `added_MB` over the
// resident set before.
void BM_PeakMemoryOpeningFiveThousandSegmentFlow(benchmark::State &state) {
    const auto args = segmentArgs(5000);
    const auto window = themedWindow();
    QImage frame(window->size(), QImage::Format_ARGB32_Premultiplied);
    double peak = 0;
    double before = 0;
    for (auto _ : state) {
        if (!resetPeakMemory()) {
            state.SkipWithError("the high-water mark cannot be reset");
            return;
        }
        before = statusMegabytes("VmRSS");
        auto *page = new flow_editor::SolutionFlowEditPage(args, {});
        window->layout()->addWidget(page);
        QApplication::processEvents(QEventLoop::AllEvents);
        renderFrame(window.get(), frame);
        peak = statusMegabytes("VmHWM");
        state.PauseTiming();
        delete page;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = peak;
    state.counters["added_MB"] = peak - before;
}
BENCHMARK(BM_PeakMemoryOpeningFiveThousandSegmentFlow)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// From the call that builds the page over `segments` segments to its first painted frame.
void BM_OpenFlowToFirstPaint(benchmark::State &state) {
    const auto args = segmentArgs(int(state.range(0)));
    openToFirstPaint(state, args);
    state.counters["segments"] = double(args.flow->segments.size());
}
BENCHMARK(BM_OpenFlowToFirstPaint)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// What a key's measure ends with: the frame Qt repaints into the window's backing store, or that
// and the whole window rendered into an image once more.
enum class KeyMeasure { toRepaintedFrame, andWindowRenderedAgain };

void keyInASegmentField(benchmark::State &state, KeyMeasure measure, int segments = 1000) {
    const auto window = themedWindow();
    auto *page = new flow_editor::SolutionFlowEditPage(segmentArgs(segments), {});
    window->layout()->addWidget(page);
    QApplication::processEvents();
    QTextEdit *edit = page->selectionTextEditor()->textEdit();
    // In view, as the field a user types into is: the right pane, laid out, scrolls it near its
    // top (rows made as they come near may move it, hence a few turns).
    for (int turn = 0; turn < 20; ++turn)
        QApplication::processEvents();
    for (QWidget *ancestor = edit->parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(ancestor); area && area->widget())
            for (int turn = 0; turn < 4; ++turn) {
                QScrollBar *bar = area->verticalScrollBar();
                bar->setValue(edit->mapTo(area->widget(), QPoint()).y() - 40);
                QApplication::processEvents();
            }
    edit->setFocus();
    QApplication::processEvents();
    if (edit->viewport()->visibleRegion().isEmpty())
        state.SkipWithError("the typed field is out of view");
    QImage frame(window->size(), QImage::Format_ARGB32_Premultiplied);
    bench::PaintCounter fieldPaints;
    bench::PaintCounter canvasPaints;
    edit->viewport()->installEventFilter(&fieldPaints);
    page->canvas()->surface()->installEventFilter(&canvasPaints);
    for (auto _ : state) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(edit, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(edit, &up);
        QApplication::processEvents(QEventLoop::AllEvents);
        if (measure == KeyMeasure::andWindowRenderedAgain)
            renderFrame(window.get(), frame);
    }
    if (!page->controller()->hasChanged())
        state.SkipWithError("the keys never reached the flow");
    const double keys = double(state.iterations());
    state.counters["field_paints"] = double(fieldPaints.count) / keys;
    state.counters["canvas_paints"] = double(canvasPaints.count) / keys;
}
void BM_KeyInASegmentFieldOfAThousandSegmentFlowToRepaintedFrame(benchmark::State &state) {
    keyInASegmentField(state, KeyMeasure::toRepaintedFrame);
}
BENCHMARK(BM_KeyInASegmentFieldOfAThousandSegmentFlowToRepaintedFrame)
    ->Unit(benchmark::kMicrosecond);

void BM_KeyInASegmentFieldOfAThousandSegmentFlowAndWindowRenderedAgain(benchmark::State &state) {
    keyInASegmentField(state, KeyMeasure::andWindowRenderedAgain);
}
BENCHMARK(BM_KeyInASegmentFieldOfAThousandSegmentFlowAndWindowRenderedAgain)
    ->Unit(benchmark::kMicrosecond);

void BM_KeyInASegmentFieldOfAFiveThousandSegmentFlowToRepaintedFrame(benchmark::State &state) {
    keyInASegmentField(state, KeyMeasure::toRepaintedFrame, 5000);
}
BENCHMARK(BM_KeyInASegmentFieldOfAFiveThousandSegmentFlowToRepaintedFrame)
    ->Unit(benchmark::kMicrosecond);

void BM_KeyInASegmentFieldOfAFiveThousandSegmentFlowAndWindowRenderedAgain(
    benchmark::State &state) {
    keyInASegmentField(state, KeyMeasure::andWindowRenderedAgain, 5000);
}
BENCHMARK(BM_KeyInASegmentFieldOfAFiveThousandSegmentFlowAndWindowRenderedAgain)
    ->Unit(benchmark::kMicrosecond);

// The window's render that "AndWindowRenderedAgain" adds, alone: the settled 5,000-segment page
// rendered once.
void BM_FrameOfTheFiveThousandSegmentFlowPage(benchmark::State &state) {
    const auto window = themedWindow();
    auto *page = new flow_editor::SolutionFlowEditPage(segmentArgs(5000), {});
    window->layout()->addWidget(page);
    for (int turn = 0; turn < 20; ++turn)
        QApplication::processEvents();
    QImage frame(window->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        renderFrame(window.get(), frame);
}
BENCHMARK(BM_FrameOfTheFiveThousandSegmentFlowPage)->Unit(benchmark::kMicrosecond);

// The settled 5,000-segment page saved: "保存并返回" clicked, the warnings' dialog answered with
// "保存草稿并返回" when it comes, to the saved flow handed over and the events it left run.
void BM_SaveFiveThousandSegmentFlow(benchmark::State &state) {
    auto args = segmentArgs(5000);
    // Every segment brings in its block's proposition, which its branches cite: no save is
    // refused for a citation.
    const auto &ledger = *args.flow->propositionLedger;
    for (int index = 0; index < args.flow->segments.size(); ++index) {
        auto cited = std::make_shared<protocol::SolutionSegment>(*args.flow->segments[index]);
        cited->propositionIds = QList<QUuid>{ledger[index / 5]->id};
        args.flow->segments[index] = cited;
    }
    const auto window = themedWindow();
    int saved = 0;
    int dialogs = 0;
    double warnings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        flow_editor::SolutionFlowEditPageOptions options;
        options.onSaved = [&saved](node_editing::SolutionFlowPtr) { ++saved; };
        auto *page = new flow_editor::SolutionFlowEditPage(args, options);
        window->layout()->addWidget(page);
        for (int turn = 0; turn < 20; ++turn)
            QApplication::processEvents();
        const int before = saved;
        warnings = double(page->controller()->warnings().messages.size());
        state.ResumeTiming();
        page->saveButton()->click();
        QApplication::processEvents();
        if (saved == before) {
            const auto open = ui::Overlay::openOverlays(window.get());
            auto *dialog = open.isEmpty() ? nullptr : qobject_cast<ui::Dialog *>(open.last());
            if (dialog) {
                ++dialogs;
                for (ui::Button *button : dialog->actions())
                    if (button->text() == QStringLiteral("保存草稿并返回"))
                        button->click();
            }
        }
        QApplication::processEvents();
        state.PauseTiming();
        if (saved == before) {
            state.SkipWithError("the save did not hand the flow over");
            return;
        }
        delete page;
        for (const auto *overlay : ui::Overlay::openOverlays(window.get()))
            delete overlay;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["dialogs"] = double(dialogs) / double(state.iterations());
    // The warnings' dialog shows one wrapped line per message.
    state.counters["warnings"] = warnings;
}
BENCHMARK(BM_SaveFiveThousandSegmentFlow)->Unit(benchmark::kMillisecond);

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

void updateSegment(benchmark::State &state, int segments) {
    SilentPresenter presenter;
    node_editing::SolutionFlowEditInputs inputs;
    inputs.flow = flow_bench::authoredFlow(segments);
    inputs.scopeKind = protocol::SolutionFlowScopeKind::problem;
    inputs.scopeRefId = inputs.flow->scopeRefId;
    inputs.initialSegmentId = flow_bench::idFor(segments / 2);
    node_editing::SolutionFlowEditController controller(inputs, &presenter);
    int key = 0;
    for (auto _ : state) {
        auto edited = std::make_shared<protocol::SolutionSegment>(*controller.selectedSegment());
        edited->derivationDelta = flow_bench::textDelta(QString::number(++key));
        controller.updateSegment(edited);
    }
}
void BM_UpdateSegmentOfAThousandSegmentFlow(benchmark::State &state) {
    updateSegment(state, 1000);
}
BENCHMARK(BM_UpdateSegmentOfAThousandSegmentFlow)->Unit(benchmark::kMicrosecond);

void BM_UpdateSegmentOfAFiveThousandSegmentFlow(benchmark::State &state) {
    updateSegment(state, 5000);
}
BENCHMARK(BM_UpdateSegmentOfAFiveThousandSegmentFlow)->Unit(benchmark::kMicrosecond);

}  // namespace
