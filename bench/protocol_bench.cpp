// Speed of the protocol's JSON layer on a document shaped like a large spectrum: nodes with
// UUIDs, titles, timestamps, tags and rich-text fields held as JSON strings.
//
// The large spectrum's text is also written to a file (SPECTRUM_BENCH_JSON, else spectrum.json
// beside this program) for the peers under bench/peers/ to read the same text.

#include "protocol/serializer/protocol.h"
#include "protocol/values/value_codec.h"
#include "spectrum_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <random>
#include <string>

// ---- Counting allocator ----------------------------------------------------------------------
// Every allocation of this program goes through these (Qt's texts take malloc, not operator
// new), so a decode's memory can be counted: live bytes and their peak, by usable size, while a
// measurement is on. The benchmarks run on one thread, which alone allocates then.

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *block);
}

namespace {

struct AllocationCount {
    bool on = false;
    std::int64_t live = 0;
    std::int64_t peak = 0;
};
AllocationCount allocations;

void *counted(void *block) {
    if (block && allocations.on) {
        allocations.live += std::int64_t(malloc_usable_size(block));
        if (allocations.live > allocations.peak)
            allocations.peak = allocations.live;
    }
    return block;
}

void uncount(void *block) {
    if (block && allocations.on)
        allocations.live -= std::int64_t(malloc_usable_size(block));
}

}  // namespace

extern "C" {
void *malloc(std::size_t size) noexcept {
    return counted(__libc_malloc(size));
}
void *calloc(std::size_t count, std::size_t size) noexcept {
    return counted(__libc_calloc(count, size));
}
void *realloc(void *block, std::size_t size) noexcept {
    const std::int64_t before =
        block && allocations.on ? std::int64_t(malloc_usable_size(block)) : 0;
    void *moved = __libc_realloc(block, size);
    if (moved || size == 0)
        allocations.live -= before;
    return counted(moved);
}
void *memalign(std::size_t alignment, std::size_t size) noexcept {
    return counted(__libc_memalign(alignment, size));
}
void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return counted(__libc_memalign(alignment, size));
}
int posix_memalign(void **block, std::size_t alignment, std::size_t size) noexcept {
    *block = counted(__libc_memalign(alignment, size));
    return *block ? 0 : ENOMEM;
}
void free(void *block) noexcept {
    uncount(block);
    __libc_free(block);
}
}

namespace {

// The memory of one decode: the peak of the bytes it holds while it runs, against the bytes
// that the decoded records keep.
template <class Decode>
void countMemory(benchmark::State &state, Decode decode) {
    allocations = {true, 0, 0};
    std::int64_t retained = 0;
    {
        const auto result = decode();
        retained = allocations.live;
    }
    const std::int64_t peak = allocations.peak;
    allocations.on = false;
    state.counters["retainedMB"] = double(retained) / 1e6;
    state.counters["peakMB"] = double(peak) / 1e6;
    state.counters["peakOverRetained"] = double(peak) / double(retained);
}

using protocol::Json;

Json makeNode(std::mt19937_64 &random, int index) {
    Json node = Json::object();
    node["__className__"] = "ServerNode";
    node["id"] = protocol::toJsonValue(protocol::newUuidV4());
    Json children = Json::array();
    for (int i = 0; i < 4; ++i)
        children.push_back(protocol::toJsonValue(protocol::newUuidV4()));
    node["children"] = std::move(children);
    node["title"] = "第" + std::to_string(index) + "题 二次函数的最值问题";
    node["kind"] = index % 5 == 0 ? "section" : "problem";
    node["updatedAt"] = protocol::Timestamp::fromMillisecondsSinceEpoch(
                            std::int64_t(1'700'000'000'000 + random() % 100'000'000'000))
                            .toIso8601Utf8();
    node["tags"] = Json::array({"函数", "代数", "tag-" + std::to_string(index % 17)});
    Json stem = Json::array();
    stem.push_back(
        {{"insert", "已知函数 f(x) = x² − 2ax + 3，求 f(x) 在区间 [0, 2] 上的最小值。"}});
    stem.push_back({{"insert", {{"formula", "\\frac{a}{b} + \\sqrt{x^2 + 1}"}}}});
    stem.push_back({{"insert", "\n"}, {"attributes", {{"header", 2}}}});
    node["stem"] = stem.dump();
    node["todoCount"] = int(random() % 4);
    node["score"] = double(random() % 1000) / 7.0;
    return node;
}

std::string makeDocument(std::size_t targetBytes) {
    std::mt19937_64 random(42);
    Json nodes = Json::array();
    std::size_t size = 0;
    for (int index = 0; size < targetBytes; ++index) {
        Json node = makeNode(random, index);
        size += node.dump().size() + 1;
        nodes.push_back(std::move(node));
    }
    Json document = Json::object();
    document["__className__"] = "EditSpectrumSnapshot";
    document["nodes"] = std::move(nodes);
    return protocol::dumpJson(document);
}

const std::string &document() {
    static const std::string text = makeDocument(4 * 1024 * 1024);
    return text;
}

void BM_ParseJson(benchmark::State &state) {
    const std::string &text = document();
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::parseJson(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);

void BM_WriteJson(benchmark::State &state) {
    const Json parsed = protocol::parseJson(document());
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::dumpJson(parsed));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(document().size()));
}
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond);

void BM_ReadTimestamps(benchmark::State &state) {
    const Json text = "2024-03-05T06:07:08.123456Z";
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::readTimestamp(text));
}
BENCHMARK(BM_ReadTimestamps);

void BM_ReadUuids(benchmark::State &state) {
    const Json text = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::readUuid(text));
}
BENCHMARK(BM_ReadUuids);

std::filesystem::path peerTextPath() {
    if (const char *path = std::getenv("SPECTRUM_BENCH_JSON"))
        return path;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::current_path() : program.parent_path()) / "spectrum.json";
}

struct LargeSpectrum {
    std::shared_ptr<protocol::Spectrum> spectrum = bench::makeLargeSpectrum();
    std::string text = protocol::encodeJson(spectrum);

    LargeSpectrum() { std::ofstream(peerTextPath(), std::ios::binary | std::ios::trunc) << text; }
};

const LargeSpectrum &largeSpectrum() {
    static const LargeSpectrum fixture;
    return fixture;
}

using SpectrumPointer = std::shared_ptr<protocol::Spectrum>;

// Where a decode's records land: in whatever memory glibc kept from the round before, or in
// memory the system hands over anew, as in the fresh processes that time node's JSON.parse.
enum class Memory { asLeft, fresh };

// Times `decode` alone: freeing what it made is no part of decoding, and node's JSON.parse, the
// peer these are held against, leaves its result to the collector outside its timing. Whether
// glibc keeps the freed heap for the next round depends on what the program allocated before
// (a large block freed earlier raises the size it keeps): with Memory::fresh every round gives
// it back, and the next one faults its pages in again.
template <class Decode>
void timeDecodes(benchmark::State &state, const Decode &decode, Memory memory = Memory::asLeft) {
    for (auto _ : state) {
        auto decoded = decode();
        benchmark::DoNotOptimize(decoded);
        state.PauseTiming();
        decoded = {};
        if (memory == Memory::fresh)
            malloc_trim(0);
        state.ResumeTiming();
    }
}

// Text to records as a method call's result is read: straight from the text.
void BM_DecodeSpectrum(benchmark::State &state) {
    const std::string &text = largeSpectrum().text;
    const auto decode = [&] {
        return protocol::Protocol::instance().decodeJson<SpectrumPointer>(text);
    };
    if (!protocol::detail::readFromText<SpectrumPointer>(text))
        state.SkipWithError("the reader gave the spectrum up to the tree path");
    timeDecodes(state, decode);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
    countMemory(state, decode);
}
BENCHMARK(BM_DecodeSpectrum)->Unit(benchmark::kMillisecond);

// The same through a JSON tree, as the other callers decode.
void BM_DecodeSpectrumThroughTree(benchmark::State &state) {
    const std::string &text = largeSpectrum().text;
    const auto decode = [&] {
        return protocol::Protocol::instance().deserialize<SpectrumPointer>(
            protocol::parseJson(text));
    };
    timeDecodes(state, decode);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    countMemory(state, decode);
}
BENCHMARK(BM_DecodeSpectrumThroughTree)->Unit(benchmark::kMillisecond);

// Records to text, as a sync snapshot is written.
void BM_EncodeSpectrum(benchmark::State &state) {
    const auto &fixture = largeSpectrum();
    for (auto _ : state)
        benchmark::DoNotOptimize(protocol::encodeJson(fixture.spectrum));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fixture.text.size()));
}
BENCHMARK(BM_EncodeSpectrum)->Unit(benchmark::kMillisecond);

// A copy that shares no node, problem, content or flow with its source.
void BM_CopySpectrum(benchmark::State &state) {
    const auto &spectrum = largeSpectrum().spectrum;
    for (auto _ : state)
        benchmark::DoNotOptimize(spectrum->copyWith({}));
}
BENCHMARK(BM_CopySpectrum)->Unit(benchmark::kMillisecond);

// BM_DecodeSpectrum into pages the system hands over anew each round. Last, since the heap it
// gives back would have the benchmarks after it fault theirs in again.
void BM_DecodeSpectrumIntoFreshMemory(benchmark::State &state) {
    const std::string &text = largeSpectrum().text;
    timeDecodes(
        state, [&] { return protocol::Protocol::instance().decodeJson<SpectrumPointer>(text); },
        Memory::fresh);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_DecodeSpectrumIntoFreshMemory)->Unit(benchmark::kMillisecond);

// One decode in a process that has done nothing else: the text read from the file the large
// spectrum's fixture wrote (an earlier run), outside the timing, then decoded once. Cold only
// when it runs alone in a fresh process (--benchmark_filter=^BM_DecodeSpectrumOnce$), as
// bench/peers/records.mjs runs it beside node's JSON.parse in fresh processes.
void BM_DecodeSpectrumOnce(benchmark::State &state) {
    std::ifstream file(peerTextPath(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (text.empty()) {
        state.SkipWithError("no spectrum text: run protocol_bench once to write it");
        return;
    }
    timeDecodes(state,
                [&] { return protocol::Protocol::instance().decodeJson<SpectrumPointer>(text); });
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeSpectrumOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
