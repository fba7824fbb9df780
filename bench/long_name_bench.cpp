// Names of any length cut to their views: `BM_SummaryCard`, a learner's summary card whose name
// and spectrum name have 10 and 100,000 characters, and `BM_SearchRow`, the product search page
// showing one row whose name and description have 10 and 100,000 characters; each from
// construction to its first painted frame, offscreen at 720 × 900 (goal: 100,000 characters
// within 50 ms, and little more than 10).

#include "features/learning/search_spectrum_product_page.h"
#include "features/spectrum_management/statistics/student_progress_views.h"
#include "lib/state/state.h"
#include "lib/ui/theme.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/contacts/request.h"
#include "services/learner/search_spectrum_product.h"

#include <QApplication>
#include <QImage>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QString nameOf(int length) {
    const QString word = QStringLiteral("很长的名字 abc ");
    return word.repeated(length / word.size() + 1).left(length);
}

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

void BM_SummaryCard(benchmark::State &benchmarkState) {
    const int length = int(benchmarkState.range(0));
    protocol::SpectrumStudentDetail detail;
    detail.displayName = nameOf(length);
    detail.visits7d = 12;
    detail.masteredNodeCount = 7;
    detail.totalProblemNodeCount = 12;
    const QString spectrumName = nameOf(length);
    for (auto _ : benchmarkState) {
        Window window;
        window.column->addWidget(new spectrum_management::StudentSummaryCard(detail, spectrumName));
        window.column->addStretch(1);
        window.showAndPaint();
    }
    benchmarkState.counters["name_chars"] = length;
}
BENCHMARK(BM_SummaryCard)->Arg(10)->Arg(100'000)->Unit(benchmark::kMillisecond);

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

void BM_SearchRow(benchmark::State &benchmarkState) {
    const int length = int(benchmarkState.range(0));
    auto found = std::make_shared<protocol::SpectrumProductSearchResult>();
    found->productId = 5;
    found->spectrumId = 50;
    found->name = nameOf(length);
    found->description = nameOf(length);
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
    benchmarkState.counters["name_chars"] = length;
}
BENCHMARK(BM_SearchRow)->Arg(10)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
