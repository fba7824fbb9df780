// Names of any length cut to their views: `BM_SummaryCard`, a learner's summary card whose name
// and spectrum name are the name of the run, and `BM_SearchRow`, the product search page showing
// one row whose name and description are that name; each from construction to its first painted
// frame, offscreen at 720 × 900. `BM_ElidedLabelShown`, a label cut to 300 px made, shown and
// painted, and `BM_ElidedLabelResized`, such a label shown, resized by 20 px and painted again.
// The name as a node's title (a title delta): `BM_MindmapNode`, a map of that one node;
// `BM_TitleView`, the title view on one line and `BM_TitleViewWrapped`, wrapping without a limit,
// 300 px wide; each made, shown and painted; `BM_FlowCard`, a flow canvas card with the name as
// its title, laid out and painted. `BM_NodeChipTag` / `BM_NodeChipRemark`: a node chip whose
// first tag / remark is the name, laid out and painted. `BM_TabTitle`: a row of three tabs, the
// middle one titled with the name (a problem's name in the node editor's tabs), made, shown and
// painted; it also runs on `/cjk_100000` and `/emoji_100000`. `BM_FieldShown`: a labelled text
// field given the name as a kept text (`ui::showKeptText`, as the spectrum form holds a
// spectrum's name), made, shown and painted.
// The names: 10 (`/10`) and 100,000 (`/100000`) characters of mixed text, and three of 100,000
// characters that draw almost nothing: "a" with 100,000 combining acute accents (one grapheme,
// `/one_grapheme`), 100,000 zero-width joiners (`/zero_width_joiners`) and 100,000 right-to-left
// overrides, never closed (`/bidi_overrides`). Goal: each within 50 ms, and little more than 10.
// Texts from outside shown whole before (a server's message, an event's name): `BM_Toast`, a
// themed toast whose description is the text, and `BM_PlainToast`, the window's plain toast of
// it, each from the call that shows it to the window painted; `BM_Tooltip`, the tooltip of a
// widget holding it, from the pointer resting on the widget to the window painted;
// `BM_PropertyTooltip`, Qt's own tooltip of a widget whose tooltip property is the text, shown
// and painted. Those and `BM_TitleViewWrapped` also run on 100,000 UTF-16 units of Chinese
// (`/cjk_100000`), of emoji with skin tones (`/emoji_100000`) and of mixed text with emoji
// (`/mixed_100000`), against 10 characters (`/10`). Goal: each within 50 ms. The two tooltips
// also run on words no line holds: 1,000 letters (`/letters_1000`), a link of 5,000 characters
// (`/link_5000`), a few words then 3,000 letters (`/words_then_3000`), 10,000 units of CJK tied by
// joiners under marks and in isolates (`/unbreakable_name_10000`), and the three names that draw
// almost nothing; counters `width_px` and `height_px` are the shown tooltip's size. Goal: shown
// within a frame (16 ms), at most 320 px wide.

#include "features/learning/search_spectrum_product_page.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
#include "lib/rich_text/title_delta.h"
#include "lib/state/state.h"
#include "lib/ui/field_text.h"
#include "lib/ui/overlays.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/tabs.h"
#include "lib/ui/text_field.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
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
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QToolTip>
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

// About 100,000 UTF-16 units of a repeated piece, whole pieces only.
QString repeatedTo(const QString &piece, qsizetype length) {
    return piece.repeated(length / piece.size());
}

QString chineseText() {
    return repeatedTo(QStringLiteral("题谱名称很长的同学"), 100'000);
}

QString emojiText() {
    return repeatedTo(
        QStringLiteral("\U0001F44D\U0001F3FD\U0001F44B\U0001F3FF\U0001F64C\U0001F3FB"), 100'000);
}

QString mixedText() {
    return repeatedTo(QStringLiteral("很长的名字 abc \U0001F44D\U0001F3FD Zoe\u0308 "), 100'000);
}

// A word no line holds: 1,000 letters, a link of 5,000 characters, a few words then 3,000
// letters, a name of 10,000 units of CJK tied by joiners, under marks and variation selectors, in
// isolates.
QString linkText() {
    const QString link = QStringLiteral("https://example.com/download?token=");
    return link + QStringLiteral("0f3a9c").repeated(1'000).left(5'000 - link.size());
}

QString wordsThenLetters() {
    return QStringLiteral("看这里 see this: ") + QString(3'000, QLatin1Char('b'));
}

QString unbreakableName() {
    return QStringLiteral("题\u0301\u200D谱\uFE0F\u2068\u2060名\u2069\u2060").repeated(1'000);
}

// The texts of the views that showed outside text whole.
#define OUTSIDE_TEXT_BENCHMARKS(function)                                                          \
    BENCHMARK_CAPTURE(function, 10, nameOf(10))->Unit(benchmark::kMillisecond);                    \
    BENCHMARK_CAPTURE(function, cjk_100000, chineseText())->Unit(benchmark::kMillisecond);         \
    BENCHMARK_CAPTURE(function, emoji_100000, emojiText())->Unit(benchmark::kMillisecond);         \
    BENCHMARK_CAPTURE(function, mixed_100000, mixedText())->Unit(benchmark::kMillisecond)

// A tooltip's texts beside those: the long words, and the names that draw almost nothing.
#define TOOLTIP_TEXT_BENCHMARKS(function)                                                          \
    OUTSIDE_TEXT_BENCHMARKS(function);                                                             \
    BENCHMARK_CAPTURE(function, letters_1000, QString(1'000, QLatin1Char('a')))                    \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(function, link_5000, linkText())->Unit(benchmark::kMillisecond);             \
    BENCHMARK_CAPTURE(function, words_then_3000, wordsThenLetters())                               \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(function, unbreakable_name_10000, unbreakableName())                         \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(function, one_grapheme, oneGrapheme())->Unit(benchmark::kMillisecond);       \
    BENCHMARK_CAPTURE(function, zero_width_joiners, zeroWidthJoiners())                            \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(function, bidi_overrides, bidiOverrides())->Unit(benchmark::kMillisecond)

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
BENCHMARK_CAPTURE(BM_TitleViewWrapped, cjk_100000, chineseText())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TitleViewWrapped, emoji_100000, emojiText())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TitleViewWrapped, mixed_100000, mixedText())->Unit(benchmark::kMillisecond);

// ---- Toasts and tooltips: a server's message or an event's name of any length.

// A shown window whose toast area stands over an empty page, with its plain toast layer and a
// widget to rest the pointer on.
struct ToastWindow : Window {
    ToastWindow() {
        area = new ui::ToastArea();
        area->setChild(new QWidget());
        column->addWidget(area);
        target = new QWidget(&widget);
        target->setGeometry(330, 40, 60, 24);
        widget.show();
        QApplication::processEvents();
        layer = new ui::ToastLayer(&widget, {0, 600'000});
    }

    ui::ToastArea *area = nullptr;
    ui::ToastLayer *layer = nullptr;
    QWidget *target = nullptr;
};

void BM_Toast(benchmark::State &benchmarkState, const QString &text) {
    ToastWindow window;
    for (auto _ : benchmarkState) {
        QWidget *toast = window.area->showToast(
            {.title = QStringLiteral("发送失败"), .description = text, .durationMs = 600'000});
        window.showAndPaint();
        benchmark::DoNotOptimize(toast->height());
        delete toast;
    }
    benchmarkState.counters["text_units"] = double(text.size());
}
OUTSIDE_TEXT_BENCHMARKS(BM_Toast);

void BM_PlainToast(benchmark::State &benchmarkState, const QString &text) {
    ToastWindow window;
    for (auto _ : benchmarkState) {
        QWidget *toast = window.layer->showToast(text);
        window.showAndPaint();
        benchmark::DoNotOptimize(toast->height());
        delete toast;
    }
    benchmarkState.counters["text_units"] = double(text.size());
}
OUTSIDE_TEXT_BENCHMARKS(BM_PlainToast);

void BM_Tooltip(benchmark::State &benchmarkState, const QString &text) {
    ToastWindow window;
    QSize shown;
    for (auto _ : benchmarkState) {
        auto *tooltip = new ui::Tooltip(window.target, text, {0, 0, 600'000});
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(window.target, &enter);
        window.showAndPaint();
        benchmark::DoNotOptimize(tooltip->bubble());
        if (tooltip->bubble())
            shown = tooltip->bubble()->size();
        delete tooltip;
    }
    benchmarkState.counters["text_units"] = double(text.size());
    benchmarkState.counters["width_px"] = shown.width();
    benchmarkState.counters["height_px"] = shown.height();
}
TOOLTIP_TEXT_BENCHMARKS(BM_Tooltip);

void BM_PropertyTooltip(benchmark::State &benchmarkState, const QString &text) {
    ToastWindow window;
    QSize shown;
    for (auto _ : benchmarkState) {
        window.target->setToolTip(ui::plainToolTip(text));
        QToolTip::showText(window.target->mapToGlobal(QPoint(2, 2)), window.target->toolTip(),
                           window.target);
        QApplication::processEvents();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible()) {
                QImage frame(top->size(), QImage::Format_ARGB32_Premultiplied);
                top->render(&frame);
                benchmark::DoNotOptimize(frame.constBits());
                shown = top->size();
            }
        QToolTip::hideText();
        QApplication::processEvents();
    }
    benchmarkState.counters["text_units"] = double(text.size());
    benchmarkState.counters["width_px"] = shown.width();
    benchmarkState.counters["height_px"] = shown.height();
}
TOOLTIP_TEXT_BENCHMARKS(BM_PropertyTooltip);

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

// Three tabs over empty pages, the middle one titled with the name, as the node editor shows a
// problem's name: made, shown and painted.
void BM_TabTitle(benchmark::State &benchmarkState, const QString &name) {
    for (auto _ : benchmarkState) {
        Window window;
        auto *tabs = new ui::Tabs();
        tabs->addTab(QStringLiteral("例题 1"), new QWidget);
        tabs->addTab(name, new QWidget);
        tabs->addTab(QStringLiteral("变式"), new QWidget);
        tabs->setCurrentIndex(1);
        window.column->addWidget(tabs);
        window.showAndPaint();
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_TabTitle);
BENCHMARK_CAPTURE(BM_TabTitle, cjk_100000, chineseText())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TabTitle, emoji_100000, emojiText())->Unit(benchmark::kMillisecond);

// A labelled text field given the name as a kept text, as the spectrum form holds a spectrum's
// name: made, shown and painted.
void BM_FieldShown(benchmark::State &benchmarkState, const QString &name) {
    for (auto _ : benchmarkState) {
        Window window;
        auto *field = new ui::TextField(QStringLiteral("题谱名称"));
        ui::showKeptText(field->lineEdit(), name);
        window.column->addWidget(field);
        window.column->addStretch(1);
        window.showAndPaint();
    }
    benchmarkState.counters["name_chars"] = double(name.size());
}
LONG_NAME_BENCHMARKS(BM_FieldShown);

}  // namespace
