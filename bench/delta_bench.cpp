// Speed of Delta documents: compose and invert of a small edit (retain to the middle, insert
// "x", delete 3) on documents of 1,000 and 10,000 operations, and reading plus writing a 1 MB
// document.
//
// Documents and edits are read from JSON text, as an editor gets them. Before the benchmarks
// run, their texts are written to files (in $DELTA_BENCH_DIR, or beside this program), with the
// results of compose and invert and the 1 MB document, so that bench/peers/delta.mjs times
// quill-delta and node's JSON on the same input and checks that it gets the same results.

#include "lib/delta/delta.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace {

using delta::Delta;
using delta::Json;

const int documentSizes[] = {1000, 10000};

// Text runs alternating with bold text and formula embeds, lines with attributes.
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

std::filesystem::path fixtureDirectory;

std::filesystem::path fixturePath(const char *what, int operations) {
    return fixtureDirectory /
           ("delta_" + std::string(what) + "_" + std::to_string(operations) + ".json");
}

void writeFile(const std::filesystem::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The document and the edit of one size, as JSON text in the files the peer reads, and the
// results the peer must reproduce.
void writeFixtures(int operations) {
    const Delta doc = Delta::fromJsonText(largeDocument(operations).toJsonText());
    const Delta edit = Delta().retain(doc.length() / 2).insert("x").remove(3);
    writeFile(fixturePath("doc", operations), doc.toJsonText());
    writeFile(fixturePath("edit", operations), edit.toJsonText());
    writeFile(fixturePath("composed", operations), doc.compose(edit).toJsonText());
    writeFile(fixturePath("inverted", operations), edit.invert(doc).toJsonText());
}

struct Input {
    Delta doc;
    Delta edit;
};

Input readInput(int operations) {
    return {Delta::fromJsonText(readFile(fixturePath("doc", operations))),
            Delta::fromJsonText(readFile(fixturePath("edit", operations)))};
}

void BM_ComposeSmallEdit(benchmark::State &state) {
    const Input input = readInput(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(input.doc.compose(input.edit));
    state.counters["characters"] = double(input.doc.length());
}
BENCHMARK(BM_ComposeSmallEdit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_InvertSmallEdit(benchmark::State &state) {
    const Input input = readInput(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(input.edit.invert(input.doc));
}
BENCHMARK(BM_InvertSmallEdit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

std::string megabyteText() {
    Delta doc = largeDocument(1000);
    while (doc.toJsonText().size() < 1'000'000)
        doc = doc.concat(largeDocument(1000));
    return doc.toJsonText();
}

long minorPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Where the parsed Delta lands each round: in the heap kept from the round before, or in pages
// handed back to the system after every round and faulted in again (as in a fresh process).
enum class DeltaMemory { kept, fresh };

// One call that parses, writes and frees the parsed Delta. Counter `page_faults`: the minor
// faults a round, which tell the two readings apart.
void parseAndWriteOneMegabyte(benchmark::State &state, DeltaMemory memory) {
    const std::string text = megabyteText();
    long faults = 0;
    for (auto _ : state) {
        const long before = minorPageFaults();
        benchmark::DoNotOptimize(Delta::fromJsonText(text).toJsonText());
        faults += minorPageFaults() - before;
        if (memory == DeltaMemory::fresh) {
            state.PauseTiming();
            malloc_trim(0);
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["page_faults"] = double(faults) / double(state.iterations());
}

void BM_ParseAndWriteOneMegabyte(benchmark::State &state) {
    parseAndWriteOneMegabyte(state, DeltaMemory::kept);
}
BENCHMARK(BM_ParseAndWriteOneMegabyte)->Unit(benchmark::kMillisecond);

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

// Last, since the heap it gives back would have the benchmarks after it fault theirs in again.
void BM_ParseAndWriteOneMegabyteIntoFreshMemory(benchmark::State &state) {
    parseAndWriteOneMegabyte(state, DeltaMemory::fresh);
}
BENCHMARK(BM_ParseAndWriteOneMegabyteIntoFreshMemory)->Unit(benchmark::kMillisecond);

std::filesystem::path megabytePath() {
    return fixtureDirectory / "delta_megabyte.json";
}

}  // namespace

int main(int argc, char **argv) {
    // Whether glibc keeps freed heap or hands it back depends on what the program allocated
    // before, so a figure would change with the benchmarks run ahead of it. Freed heap is kept,
    // as node's collector keeps its heap between the rounds of the peer;
    // BM_ParseAndWriteOneMegabyteIntoFreshMemory hands it back on purpose.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    const char *directory = std::getenv("DELTA_BENCH_DIR");
    fixtureDirectory = directory && *directory ? std::filesystem::path(directory)
                                               : std::filesystem::absolute(argv[0]).parent_path();
    std::filesystem::create_directories(fixtureDirectory);
    for (const int operations : documentSizes)
        writeFixtures(operations);
    writeFile(megabytePath(), megabyteText());
    std::cerr << "Delta fixtures in " << fixtureDirectory.string() << '\n';

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
