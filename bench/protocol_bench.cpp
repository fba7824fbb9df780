// Speed of the protocol's JSON layer on a document shaped like a large spectrum: nodes with
// UUIDs, titles, timestamps, tags and rich-text fields held as JSON strings.

#include "protocol/serializer/protocol.h"
#include "protocol/values/value_codec.h"
#include "spectrum_fixture.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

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

struct LargeSpectrum {
    std::shared_ptr<protocol::Spectrum> spectrum = bench::makeLargeSpectrum();
    std::string text = protocol::encodeJson(spectrum);
};

const LargeSpectrum &largeSpectrum() {
    static const LargeSpectrum fixture;
    return fixture;
}

// Text to records: parsing plus decoding by type, as a method call's result is read.
void BM_DecodeSpectrum(benchmark::State &state) {
    const std::string &text = largeSpectrum().text;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            protocol::Protocol::instance().decodeJson<std::shared_ptr<protocol::Spectrum>>(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_DecodeSpectrum)->Unit(benchmark::kMillisecond);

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

}  // namespace

BENCHMARK_MAIN();
