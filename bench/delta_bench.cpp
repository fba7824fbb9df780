// Speed of Delta documents: compose and invert of a small edit on a 1,000-operation document
// (about 9,000 characters), and reading plus writing a 1 MB document.

#include "lib/delta/delta.h"

#include <benchmark/benchmark.h>

namespace {

using delta::Delta;
using delta::Json;

// 1,000 operations: text runs alternating with bold and formula embeds, lines with attributes.
Delta largeDocument(int operations) {
    Delta doc;
    for (int index = 0; doc.ops().size() < std::size_t(operations); ++index) {
        switch (index % 4) {
        case 0:
            doc.insert(QStringLiteral("已知函数 f(x) = x² − 2ax + 3 在区间上，"));
            break;
        case 1:
            doc.insert(QStringLiteral("求最小值"), {{"bold", true}});
            break;
        case 2:
            doc.insertEmbed({{"formula", "\\frac{a}{b}"}});
            break;
        default:
            doc.insert(QStringLiteral("\n"), {{"list", "ordered"}});
            break;
        }
    }
    return doc;
}

void BM_ComposeSmallEdit(benchmark::State &state) {
    const Delta doc = largeDocument(1000);
    const Delta edit = Delta().retain(doc.length() / 2).insert("x").remove(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.compose(edit));
    state.counters["characters"] = double(doc.length());
}
BENCHMARK(BM_ComposeSmallEdit)->Unit(benchmark::kMicrosecond);

void BM_InvertSmallEdit(benchmark::State &state) {
    const Delta doc = largeDocument(1000);
    const Delta edit = Delta().retain(doc.length() / 2).insert("x").remove(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(edit.invert(doc));
}
BENCHMARK(BM_InvertSmallEdit)->Unit(benchmark::kMicrosecond);

void BM_ParseAndWriteOneMegabyte(benchmark::State &state) {
    Delta doc = largeDocument(1000);
    while (doc.toJsonText().size() < 1'000'000)
        doc = doc.concat(largeDocument(1000));
    const std::string text = doc.toJsonText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Delta::fromJsonText(text).toJsonText());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseAndWriteOneMegabyte)->Unit(benchmark::kMillisecond);

std::string megabyteText() {
    Delta doc = largeDocument(1000);
    while (doc.toJsonText().size() < 1'000'000)
        doc = doc.concat(largeDocument(1000));
    return doc.toJsonText();
}

void BM_ParseOneMegabyte(benchmark::State &state) {
    const std::string text = megabyteText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Delta::fromJsonText(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_WriteOneMegabyte(benchmark::State &state) {
    const std::string text = megabyteText();
    const Delta doc = Delta::fromJsonText(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(doc.toJsonText());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_WriteOneMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
