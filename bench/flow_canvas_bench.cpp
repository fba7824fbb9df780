// The flow canvas as its hosts run it, a widget application on the offscreen platform: the
// editing canvas of an authored flow of 200 and of 1,000 segments from its construction to a
// settled layout (every card measured, no layout pass left to run), one pan frame and one zoom
// frame of it painted into an image; a key typed in a step summary of 20,000 characters while
// the shared rich toolbar is bound to it; and a read-only document of 20 "solution_flow" blocks,
// each the card of a 50-segment flow, to its first painted frame, then scrolled by one screen;
// and statements of 20 and of 200 such blocks to their first painted frame.

#include "features/flow_editor/rich_toolbar_binding.h"
#include "flow_bench_flows.h"
#include "lib/rich_text/controller.h"
#include "lib/rich_text/editor/editor.h"
#include "lib/state/state.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/development/development.h"
#include "services/node_editing/content_init_args.h"
#include "shared/formulas/math_embed.h"
#include "shared/rich_content/quill_editor_wiring.h"
#include "shared/solution_flow/canvas/flow_node_card.h"
#include "shared/solution_flow/solution_flow_block_embed.h"
#include "shared/solution_flow/solution_flow_canvas.h"
#include "shared/solution_flow/solution_flow_preview.h"
#include "shared/solution_flow/step_summary_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>

namespace {

using solution_flow::SolutionFlowCanvas;

const QSize canvasWindowSize(1280, 800);

// The window every case shows its views in: themed, with a provider scope of its own that ends
// after the window.
class BenchWindow {
public:
    BenchWindow() {
        state::Container::attach(window.get(), scope);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
    }
    ~BenchWindow() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scope->dispose();
    }
    void show(QSize size) {
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<state::Container> scope = state::Container::root();
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout *column = nullptr;
};

// Runs the event loop until `progress` stays the same for three turns in a row (the measured
// sizes stored, the passes they cause run, the view fitted); false when it never does.
bool settle(const std::function<int()> &progress) {
    int last = progress();
    int idle = 0;
    for (int turn = 0; turn < 100000 && idle < 3; ++turn) {
        QCoreApplication::processEvents();
        const int now = progress();
        idle = now == last ? idle + 1 : 0;
        last = now;
    }
    return idle >= 3;
}

// The flow edit page's canvas of `flow`: editable, wheel zoom on, fitted once, every handler
// given.
solution_flow::SolutionFlowCanvasOptions editingCanvas(const flow_bench::ConstFlowPtr &flow) {
    solution_flow::SolutionFlowCanvasOptions options;
    auto &in = options.inputs;
    in.segments = flow->segments;
    in.edges = flow->edges;
    in.stepSummaries = flow->stepSummaries.value_or(QList<node_editing::StepSummaryPtr>{});
    in.propositionLedger = flow->propositionLedger.value_or(node_editing::PropositionLedger{});
    for (const auto &edge : flow->edges) {
        ++in.outDegrees[edge->fromSegmentId];
        ++in.inDegrees[edge->toSegmentId];
    }
    in.wheelZoomEnabled = true;
    in.embedBuilders = formulas::ensureMathEmbedBuilder({});
    options.onSelectSegment = [](const QUuid &) {};
    options.onInsertSegment = [](const QUuid &, bool, bool) {};
    options.onRemoveSegment = [](const QUuid &) {};
    options.onAddSummary = [](const QString &) {};
    options.onSelectSummary = [](const QString &) {};
    return options;
}

const flow_bench::ConstFlowPtr &authored(int segments) {
    static const flow_bench::ConstFlowPtr small = flow_bench::authoredFlow(200);
    static const flow_bench::ConstFlowPtr large = flow_bench::authoredFlow(1000);
    return segments <= 200 ? small : large;
}

struct ShownCanvas {
    BenchWindow host;
    SolutionFlowCanvas *canvas = nullptr;

    explicit ShownCanvas(const flow_bench::ConstFlowPtr &flow) {
        canvas = new SolutionFlowCanvas(editingCanvas(flow), host.window.get());
        host.column->addWidget(canvas);
        host.show(canvasWindowSize);
    }
    bool settled() const {
        return settle([this] { return canvas->logic().layoutPassCount(); });
    }
};

// From the canvas made and shown to its settled layout. Counters: `passes`, the layout passes
// that took; `measured`, the cards measured by then.
void BM_CanvasToSettledLayout(benchmark::State &state) {
    const flow_bench::ConstFlowPtr &flow = authored(int(state.range(0)));
    int passes = 0;
    qsizetype measured = 0;
    for (auto _ : state) {
        auto shown = std::make_unique<ShownCanvas>(flow);
        if (!shown->settled()) {
            state.SkipWithError("the layout did not settle");
            return;
        }
        passes = shown->canvas->logic().layoutPassCount();
        measured = shown->canvas->logic().nodeSizes().size();
        state.PauseTiming();
        shown.reset();
        state.ResumeTiming();
    }
    state.counters["segments"] = double(flow->segments.size());
    state.counters["passes"] = passes;
    state.counters["measured"] = double(measured);
}
BENCHMARK(BM_CanvasToSettledLayout)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// A surface point over the grid alone: no card, summary or button under it.
std::optional<QPointF> emptySurfacePoint(const SolutionFlowCanvas &canvas) {
    const QTransform transform = canvas.transform();
    const QSize size = canvas.surface()->size();
    for (int y = 20; y < size.height() - 20; y += 20) {
        for (int x = 8; x < size.width() / 2; x += 20) {
            const QPointF point(x, y);
            const QPointF onCanvas = transform.inverted().map(point);
            bool covered = false;
            for (const auto *card : canvas.cards())
                covered = covered || card->rect().adjusted(-24, -24, 24, 24).contains(onCanvas);
            for (const auto &segment : canvas.options().inputs.segments) {
                if (const auto rect = canvas.addSummaryButtonRect(*segment->stepKey))
                    covered = covered || rect->contains(onCanvas);
            }
            if (!covered)
                return point;
        }
    }
    return std::nullopt;
}

void sendMouse(QWidget *target, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The settled editing canvas dragged 8 px up and back in turn; each step to the surface painted
// into an image, as the frame would be.
void BM_PanFrame(benchmark::State &state) {
    ShownCanvas shown(authored(int(state.range(0))));
    if (!shown.settled()) {
        state.SkipWithError("the layout did not settle");
        return;
    }
    QWidget *surface = shown.canvas->surface();
    const std::optional<QPointF> start = emptySurfacePoint(*shown.canvas);
    if (!start) {
        state.SkipWithError("no empty place to drag from");
        return;
    }
    QImage image(surface->size(), QImage::Format_ARGB32_Premultiplied);
    sendMouse(surface, QEvent::MouseButtonPress, *start, Qt::LeftButton);
    bool up = false;
    int unchanged = 0;
    for (auto _ : state) {
        up = !up;
        const QTransform before = shown.canvas->transform();
        sendMouse(surface, QEvent::MouseMove, *start - QPointF(0, up ? 8 : 0), Qt::LeftButton);
        surface->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        if (shown.canvas->transform() == before)
            ++unchanged;
    }
    sendMouse(surface, QEvent::MouseButtonRelease, *start, Qt::NoButton);
    // A step held back by the canvas's bounds would time a frame that did not move.
    if (unchanged > 0)
        state.SkipWithError("a drag step did not pan");
    state.counters["cards"] = double(shown.canvas->cards().size());
}
BENCHMARK(BM_PanFrame)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// The settled editing canvas zoomed by one wheel notch at its centre, in and out in turn; each
// step to the surface painted into an image.
void BM_ZoomFrame(benchmark::State &state) {
    ShownCanvas shown(authored(int(state.range(0))));
    if (!shown.settled()) {
        state.SkipWithError("the layout did not settle");
        return;
    }
    QWidget *surface = shown.canvas->surface();
    QImage image(surface->size(), QImage::Format_ARGB32_Premultiplied);
    const QPointF centre(surface->width() / 2.0, surface->height() / 2.0);
    bool in = false;
    int unchanged = 0;
    for (auto _ : state) {
        in = !in;
        const QTransform before = shown.canvas->transform();
        QWheelEvent wheel(centre, surface->mapToGlobal(centre), QPoint(),
                          QPoint(0, in ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(surface, &wheel);
        surface->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        if (shown.canvas->transform() == before)
            ++unchanged;
    }
    // Steps that changed nothing (a scale bound reached) would make the figure meaningless.
    if (unchanged > 0)
        state.SkipWithError("a wheel step did not zoom");
    state.counters["cards"] = double(shown.canvas->cards().size());
}
BENCHMARK(BM_ZoomFrame)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

// Lines of mixed text, about `characters` long, as a title delta's operation list.
QString longSummary(int characters) {
    nlohmann::json ops = nlohmann::json::array();
    int written = 0;
    for (int line = 0; written < characters; ++line) {
        const QString plain = QStringLiteral("第%1行：汇总同一步骤各环节的结论 ").arg(line);
        ops.push_back({{"insert", plain.toStdString()}});
        ops.push_back({{"insert", "结论成立"}, {"attributes", {{"bold", true}}}});
        ops.push_back({{"insert", " and so on.\n"}, {"attributes", {{"italic", true}}}});
        written += int(plain.size()) + 4 + 12;
    }
    return QString::fromStdString(ops.dump());
}

void press(QWidget *target, Qt::Key key, const QString &text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
    // The newline binder's check and the repaint run on the next turns.
    QApplication::processEvents(QEventLoop::AllEvents);
}

// The right pane's summary editor of the flow page, its text 20,000 characters, the caret near
// its start and the shared toolbar bound to it: a key typed, the summary's new text sent to the
// page (as operation-list JSON) and passed back to the editor, as the page does.
void BM_KeyInTwentyThousandCharacterSummary(benchmark::State &state) {
    BenchWindow host;
    auto *body = new QWidget;
    host.column->addWidget(body);
    auto *paneLayout = new QVBoxLayout(body);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    paneLayout->addWidget(scroll);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    scroll->setWidget(content);
    // The page has this step's summary selected: the binding keeps only the selected editor's.
    auto *binding = new flow_editor::RichToolbarBinding(
        host.window.get(), body, body, scroll,
        {.selectedSegmentId = [] { return std::optional<QString>(); },
         .selectedSummaryStepKey = [] { return std::optional(QStringLiteral("step-1")); }});

    auto summary = std::make_shared<protocol::SolutionStepSummary>();
    summary->stepKey = QStringLiteral("step-1");
    summary->summaryDelta = longSummary(20000);
    node_editing::StepSummaryPtr latest = summary;
    int changes = 0;
    solution_flow::StepSummaryEditorOptions options;
    options.summary = summary;
    options.onChanged = [&](node_editing::StepSummaryPtr edited) {
        latest = std::move(edited);
        ++changes;
    };
    options.onRemove = [] {};
    options.embedBuilders = formulas::ensureMathEmbedBuilder({});
    options.flat = true;
    options.onEditorActivated = [binding](rich_text::Controller *controller,
                                          const QString &ownerKey, const QString &label,
                                          std::optional<node_editing::PropositionLedger>) {
        binding->onEditorActivated(controller, ownerKey, label, std::nullopt);
    };
    options.onEditorFocusChanged = [binding](const QString &ownerKey, bool hasFocus) {
        binding->onEditorFocusChanged(ownerKey, hasFocus);
    };
    options.registerEditorRegion = [binding](const QString &ownerKey, QWidget *region) {
        binding->registerEditorRegion(ownerKey, region);
    };
    options.unregisterEditorRegion = [binding](const QString &ownerKey) {
        binding->unregisterEditorRegion(ownerKey);
    };
    options.buildToolbarSlot = [binding](const QString &ownerKey) {
        return binding->buildToolbarSlot(ownerKey);
    };
    auto *editor = new solution_flow::StepSummaryEditor(options, content);
    column->addWidget(editor);
    host.show({900, 700});
    QTextEdit *edit = editor->editor()->textEdit();
    // The text takes the focus as a click would give it: the editor binds the toolbar then.
    host.window->activateWindow();
    QApplication::setActiveWindow(host.window.get());
    edit->setFocus(Qt::OtherFocusReason);
    editor->controller()->updateSelection(rich_text::TextSelection::collapsed(50));
    QApplication::processEvents();
    for (auto _ : state) {
        press(edit, Qt::Key_A, QStringLiteral("a"));
        options.summary = latest;
        editor->setOptions(options);
    }
    if (!binding->shownToolbar())
        state.SkipWithError("the toolbar was not bound");
    if (changes < int(state.iterations()))
        state.SkipWithError("a key did not reach the page");
    state.counters["characters"] = double(editor->controller()->length());
}
BENCHMARK(BM_KeyInTwentyThousandCharacterSummary)->Unit(benchmark::kMicrosecond);

constexpr int blockCount = 20;
constexpr int blockSegments = 50;

// The flows of the document's blocks and the arguments its cards read them through, as a
// preview of the node passes them.
struct BlockFlows {
    QList<node_editing::ConstFlowPtr> flows;
    node_editing::ContentInitArgsPtr args;

    explicit BlockFlows(int count = blockCount) {
        for (int block = 0; block < count; ++block) {
            auto flow =
                std::make_shared<protocol::SolutionFlow>(*flow_bench::authoredFlow(blockSegments));
            flow->scopeRefId = scopeOf(block);
            flows.append(flow);
        }
        auto made = std::make_shared<node_editing::ContentInitArgs>();
        made->flowSource = node_editing::PreviewFlowSource{flows, {}};
        args = made;
    }
    static QString scopeOf(int block) { return QStringLiteral("content-%1").arg(block); }
};

const BlockFlows &blockFlows(int count = blockCount) {
    static std::map<int, std::unique_ptr<BlockFlows>> made;
    auto &flows = made[count];
    if (!flows)
        flows = std::make_unique<BlockFlows>(count);
    return *flows;
}

delta::Delta documentOfBlocks(int count = blockCount) {
    delta::Delta document;
    for (int block = 0; block < count; ++block) {
        document.insert(
            QStringLiteral("第 %1 题的解题思路如下，沿主干逐步推进：\n").arg(block + 1));
        document.insertEmbed(solution_flow::SolutionFlowBlockEmbed::fromScope(
            protocol::SolutionFlowScopeKind::problem, BlockFlows::scopeOf(block)));
        document.insert(QStringLiteral("\n"));
    }
    return document;
}

// The node preview's read-only editor over the document, its blocks drawn as flow cards.
rich_text::Editor *openDocument(BenchWindow &host, int count = blockCount) {
    solution_flow::SolutionFlowPreviewOptions fields;
    fields.contentArgs = blockFlows(count).args;
    fields.onOpenEditor = [](QWidget *, const QString &) {};
    fields.embedBuilders = formulas::ensureMathEmbedBuilder({});
    rich_text::EmbedBuilders builders = fields.embedBuilders;
    builders.push_back(std::make_shared<solution_flow::SolutionFlowEmbedBuilder>(fields));
    auto *controller = new rich_text::Controller(documentOfBlocks(count));
    controller->setReadOnly(true);
    rich_text::EditorConfig config;
    rich_content::applyQuillEditorWiring(
        config, rich_content::buildReadonlyCopyFixQuillEditorWiring(), std::move(builders));
    auto *editor = new rich_text::Editor(controller, std::move(config), host.window.get());
    controller->setParent(editor);
    host.column->addWidget(editor);
    return editor;
}

// Every layout pass of the cards' canvases so far.
int cardPasses(const QWidget &window) {
    int passes = 0;
    for (const auto *canvas : window.findChildren<SolutionFlowCanvas *>())
        passes += canvas->logic().layoutPassCount();
    return passes;
}

// From the editor made over the document to its first frame painted into an image, every card
// built and its canvas settled. Counters: `cards`, the cards made; `canvases`, those with a
// canvas; `passes`, their layout passes.
void BM_TwentyFlowBlocksToFirstPaint(benchmark::State &state) {
    QImage image(QSize(900, 900), QImage::Format_ARGB32_Premultiplied);
    qsizetype cards = 0;
    int canvases = 0;
    int passes = 0;
    for (auto _ : state) {
        auto host = std::make_unique<BenchWindow>();
        rich_text::Editor *editor = openDocument(*host);
        host->show({900, 900});
        if (!settle([&] { return cardPasses(*host->window); })) {
            state.SkipWithError("the cards did not settle");
            return;
        }
        editor->textEdit()->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        const auto found = host->window->findChildren<solution_flow::SolutionFlowPreview *>();
        cards = found.size();
        canvases = 0;
        for (const auto *card : found)
            canvases += card->canvasArea() ? 1 : 0;
        passes = cardPasses(*host->window);
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["cards"] = double(cards);
    state.counters["canvases"] = canvases;
    state.counters["passes"] = passes;
}
BENCHMARK(BM_TwentyFlowBlocksToFirstPaint)->Unit(benchmark::kMillisecond);

// The same to its first painted frame for a statement of range(0) blocks, 20 and 200: how the
// cost grows with the statement's length. Counters as above.
void BM_FlowBlocksToFirstPaint(benchmark::State &state) {
    const int count = int(state.range(0));
    blockFlows(count);
    QImage image(QSize(900, 900), QImage::Format_ARGB32_Premultiplied);
    qsizetype cards = 0;
    int canvases = 0;
    int passes = 0;
    for (auto _ : state) {
        auto host = std::make_unique<BenchWindow>();
        rich_text::Editor *editor = openDocument(*host, count);
        host->show({900, 900});
        if (!settle([&] { return cardPasses(*host->window); })) {
            state.SkipWithError("the cards did not settle");
            return;
        }
        editor->textEdit()->viewport()->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        const auto found = host->window->findChildren<solution_flow::SolutionFlowPreview *>();
        cards = found.size();
        canvases = 0;
        for (const auto *card : found)
            canvases += card->canvasArea() ? 1 : 0;
        passes = cardPasses(*host->window);
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["cards"] = double(cards);
    state.counters["canvases"] = canvases;
    state.counters["passes"] = passes;
}
BENCHMARK(BM_FlowBlocksToFirstPaint)
    ->ArgName("blocks")
    ->Arg(20)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

// The settled document scrolled by one screen, down and back up in turn, each step to the
// viewport painted into an image.
void BM_TwentyFlowBlocksOneScreenScroll(benchmark::State &state) {
    BenchWindow host;
    rich_text::Editor *editor = openDocument(host);
    host.show({900, 900});
    if (!settle([&] { return cardPasses(*host.window); })) {
        state.SkipWithError("the cards did not settle");
        return;
    }
    QWidget *viewport = editor->textEdit()->viewport();
    QScrollBar *bar = editor->textEdit()->verticalScrollBar();
    if (bar->maximum() < 2 * viewport->height()) {
        state.SkipWithError("the document is not two screens long");
        return;
    }
    QImage image(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    const int top = bar->maximum() / 2;
    // Once down and back before the clock: the flows the scroll brings near are laid out the
    // first time they come near, and that first time is not what a scroll costs.
    for (const int at : {top, top + viewport->height(), top}) {
        bar->setValue(at);
        if (!settle([&] { return cardPasses(*host.window); })) {
            state.SkipWithError("the cards did not settle");
            return;
        }
    }
    bool down = false;
    for (auto _ : state) {
        down = !down;
        bar->setValue(down ? top + viewport->height() : top);
        QApplication::processEvents();
        viewport->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["document_px"] = double(bar->maximum() + viewport->height());
    state.counters["screen_px"] = double(viewport->height());
}
BENCHMARK(BM_TwentyFlowBlocksOneScreenScroll)->Unit(benchmark::kMillisecond);

}  // namespace
