// Names of any length cut to their views: `BM_SummaryCard`, a learner's summary card whose name
// and spectrum name are the name of the run, and `BM_SearchRow`, the product search page showing
// one row whose name and description are that name; each from construction to its first painted
// frame, offscreen at 720 × 900. `BM_ElidedLabelShown`, a label cut to 300 px made, shown and
// painted, and `BM_ElidedLabelResized`, such a label shown, resized by 20 px and painted again.
// The name as a node's title (a title delta): `BM_MindmapNode`, a map of that one node;
// `BM_TitleView`, the title view on one line and `BM_TitleViewWrapped`, wrapping without a limit,
// 300 px wide; each made, shown and painted; `BM_FlowCard`, a flow canvas card with the name as
// its title, laid out and painted. `BM_NodeChipTag` / `BM_NodeChipRemark`: a node chip whose
// first tag / remark is the name, laid out and painted.
// The names: 10 (`/10`) and 100,000 (`/100000`) characters of mixed text, and three of 100,000
// characters that draw almost nothing: "a" with 100,000 combining acute accents (one grapheme,
// `/one_grapheme`), 100,000 zero-width joiners (`/zero_width_joiners`) and 100,000 right-to-left
// overrides, never closed (`/bidi_overrides`). Goal: each within 50 ms, and little more than 10.

#include "features/learning/search_spectrum_product_page.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
#include "lib/rich_text/title_delta.h"
#include "lib/state/state.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/development/development.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/contacts/request.h"
#include "services/learner/search_spectrum_product.h"
#include "shared/mindmap/model/mindmap_index.h"
#include "shared/mindmap/views/mindmap_view.h"
#include "shared/mindmap/views/node_button.h"
#include "shared/mindmap/views/title_delta_renderer.h"
#include "shared/solution_flow/canvas/flow_node_card.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString nameOf(int length) {
    const QString word = QStringLiteral("很长的名字 abc ");
    return word.repeated(length / word.size() + 1).left(length);
}

QString oneGrapheme() {
    return QStringLiteral("a") + QString(QChar(0x0301)).repeated(100'000);
}

QString zeroWidthJoiners() {
    return QString(QChar(0x200D)).repeated(100'000);
}

QString bidiOverrides() {
    return QString(QChar(0x202E)).repeated(100'000);
}

// Every view's benchmark runs on the same names.
#define LONG_NAME_BENCHMARKS(function)                                                             \
    BENCHMARK_CAPTURE(function, 10, nameOf(10))->Unit(benchmark::kMillisecond);                    \
    BENCHMARK_CAPTURE(function, 100000, nameOf(100'000))->Unit(benchmark::kMillisecond);           \
    BENCHMARK_CAPTURE(function, one_grapheme, oneGrapheme())->Unit(benchmark::kMillisecond);       \
    BENCHMARK_CAPTURE(function, zero_width_joiners, zeroWidthJoiners())                            \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(function, bidi_overrides, bidiOverrides())->Unit(benchmark::kMillisecond)

// A window with a theme, its content in a column, painted once into an image.
struct Window {
    Window() {
        host = new ui::ThemeHost(&widget);
        host->setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), false);
        column = new QVBoxLayout(&widget);
        widget.resize(720, 900);
    }
    void showAndPaint() {
        widget.show();
        QApplication::processEvents();
        QImage frame(widget.size(), QImage::Format_ARGB32_Premultiplied);
        widget.render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }

    QWidget widget;
    ui::ThemeHost *host = nullptr;
    QVBoxLayout *column = nullptr;
};

// A label of 300 px holding the name, shown and painted in the window.
ui::ElidedLabel *showLabel(Window &window, const QString &name) {
    auto *label = new ui::ElidedLabel(name);
    label->setFixedWidth(300);
    window.column->addWidget(label);
    window.column->addStretch(1);
    window.showAndPaint();
    return label;
}

void BM_ElidedLabelShown(benchmark::State &benchmarkState, const QString &name) {
    for (auto _ : benchmarkState) {
        Window window;
        showLabel(window, name);
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_ElidedLabelShown);

void BM_ElidedLabelResized(benchmark::State &benchmarkState, const QString &name) {
    Window window;
    ui::ElidedLabel *label = showLabel(window, name);
    int width = 300;
    for (auto _ : benchmarkState) {
        width = width == 300 ? 280 : 300;
        label->setFixedWidth(width);
        window.showAndPaint();
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_ElidedLabelResized);

void BM_SummaryCard(benchmark::State &benchmarkState, const QString &name) {
    protocol::SpectrumStudentDetail detail;
    detail.displayName = name;
    detail.visits7d = 12;
    detail.masteredNodeCount = 7;
    detail.totalProblemNodeCount = 12;
    const QString spectrumName = name;
    for (auto _ : benchmarkState) {
        Window window;
        window.column->addWidget(new spectrum_management::StudentSummaryCard(detail, spectrumName));
        window.column->addStretch(1);
        window.showAndPaint();
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_SummaryCard);

// The search as answered, without a server.
class FoundProducts : public learner::SearchSpectrumProductNotifier {
public:
    explicit FoundProducts(QList<learner::SearchResultPtr> results)
        : results_(std::move(results)) {}

protected:
    state::AsyncValue<learner::SearchSpectrumProductState> build(state::Ref &) override {
        return state::AsyncValue<learner::SearchSpectrumProductState>::data(
            learner::SearchSpectrumProductState(false, results_, {}, {}, {}));
    }

private:
    QList<learner::SearchResultPtr> results_;
};

// No requests, without a server.
class NoRequests : public contacts::Request {
protected:
    QCoro::Task<contacts::RequestState> buildAsync(state::Ref &) override {
        co_return contacts::RequestState();
    }
};

void BM_SearchRow(benchmark::State &benchmarkState, const QString &name) {
    auto found = std::make_shared<protocol::SpectrumProductSearchResult>();
    found->productId = 5;
    found->spectrumId = 50;
    found->name = name;
    found->description = name;
    const QList<learner::SearchResultPtr> results{found};
    for (auto _ : benchmarkState) {
        const auto scope =
            state::Container::root({learner::searchSpectrumProductProvider.overrideWith([results] {
                                        return std::make_shared<FoundProducts>(results);
                                    }),
                                    contacts::requestProvider.overrideWith(
                                        [] { return std::make_shared<NoRequests>(); })});
        {
            Window window;
            state::Container::attach(&window.widget, scope);
            auto *page = new learning::SearchSpectrumProductPage();
            window.column->addWidget(page);
            window.widget.show();
            // The page takes its scope once shown and builds its rows then.
            while (page->rows().isEmpty())
                QApplication::processEvents();
            window.showAndPaint();
        }
        QApplication::processEvents();
        scope->dispose();
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_SearchRow);

// ---- Titles: the name as a node's title delta, as the title editor writes it.

// A map of one node titled with the name, made, shown and painted: the map measures the node's
// chip (its natural width on one line, then its line at the width it is given) and paints it.
void BM_MindmapNode(benchmark::State &benchmarkState, const QString &name) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = rich_text::plainTextToTitleDelta(name);
    const mindmap::MindmapIndex index(
        {.nodes = mindmap::NodeList{node}, .rootOrder = QList<QUuid>{node->id}});
    for (auto _ : benchmarkState) {
        Window window;
        window.column->addWidget(new mindmap::MindmapView(
            index, mindmap::MindmapType::edit,
            [](QWidget *, const mindmap::NodePtr &shown, const mindmap::NodePtr &) {
                mindmap::NodeButton button(shown);
                button.onTap = [](const auto &) {};
                return button;
            }));
        window.showAndPaint();
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_MindmapNode);

// A node chip laid out as the map lays it out (up to 320 px) and painted, its first tag the name
// (`BM_NodeChipTag`) or its remark, the subtitle the editing map shows, the name
// (`BM_NodeChipRemark`).
void paintChip(const mindmap::NodeButton &chip) {
    const QFont font = QApplication::font();
    const mindmap::NodeButtonLayout geometry = chip.layout(font, 320);
    QImage frame(geometry.size.toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    QPainter painter(&frame);
    chip.paint(painter, geometry, ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light), font,
               {});
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_NodeChipTag(benchmark::State &benchmarkState, const QString &name) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = rich_text::plainTextToTitleDelta(QStringLiteral("函数的单调性"));
    node->tags = QList<QString>{name, QStringLiteral("导数")};
    for (auto _ : benchmarkState) {
        mindmap::NodeButton chip(node);
        paintChip(chip);
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_NodeChipTag);

void BM_NodeChipRemark(benchmark::State &benchmarkState, const QString &name) {
    auto node = std::make_shared<protocol::ServerNode>();
    node->title = rich_text::plainTextToTitleDelta(QStringLiteral("函数的单调性"));
    for (auto _ : benchmarkState) {
        mindmap::NodeButton chip(node);
        chip.subtitle = name;
        paintChip(chip);
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_NodeChipRemark);

// The title view as the presentation page and the node preview show a title (one line cut with
// an ellipsis), and, below, as a proposition's wording shows (wrapping without a limit), 300 px
// wide: made, shown and painted.
void showTitleView(benchmark::State &benchmarkState, const QString &name,
                   const mindmap::TitleRendererOptions &options) {
    const QString title = rich_text::plainTextToTitleDelta(name);
    for (auto _ : benchmarkState) {
        Window window;
        auto *view = new mindmap::TitleDeltaRenderer(title, options);
        view->setFixedWidth(300);
        window.column->addWidget(view);
        window.column->addStretch(1);
        window.showAndPaint();
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}

void BM_TitleView(benchmark::State &benchmarkState, const QString &name) {
    showTitleView(benchmarkState, name, mindmap::TitleRendererOptions{.maxLines = 1});
}
LONG_NAME_BENCHMARKS(BM_TitleView);

void BM_TitleViewWrapped(benchmark::State &benchmarkState, const QString &name) {
    showTitleView(benchmarkState, name,
                  mindmap::TitleRendererOptions{.overflow = mindmap::TitleOverflow::visible});
}
LONG_NAME_BENCHMARKS(BM_TitleViewWrapped);

// A flow canvas card whose segment's title is the name: laid out and painted once, as the
// canvas does for a card it shows.
void BM_FlowCard(benchmark::State &benchmarkState, const QString &name) {
    auto segment = std::make_shared<protocol::SolutionSegment>();
    segment->type = protocol::SolutionSegmentType::logical;
    segment->role = protocol::SolutionSegmentRole::main;
    solution_flow::FlowNodeCardInputs inputs;
    inputs.segment = segment;
    inputs.title = name;
    inputs.layoutNode = {segment, QPointF(0, 0), QSizeF(480, 100)};
    inputs.inDegree = 1;
    inputs.outDegree = 1;
    QImage frame(600, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : benchmarkState) {
        solution_flow::FlowNodeCard card(inputs, nullptr);
        card.setTheme(ui::themeFor(ui::PaletteName::zinc, ui::Brightness::light));
        card.layout();
        frame.fill(Qt::white);
        QPainter painter(&frame);
        card.paint(painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_FlowCard);

}  // namespace
