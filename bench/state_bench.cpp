// Costs of the state container: one change reaching 1,000 watchers, and the life of 10,000
// family members (made, watched, released, disposed).

#include "lib/state/state.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

class Counter : public state::Notifier<int> {
public:
    void increment() { setState(state() + 1); }

protected:
    int build(state::Ref &) override { return 0; }
};

const state::NotifierProvider<Counter> counterProvider("counterProvider");

void BM_NotifyThousandWatchers(benchmark::State &benchmarkState) {
    auto root = state::Container::root();
    std::vector<state::Subscription> subscriptions;
    // A wide sum, because every listener adds the new value: if all thousand hear each change, n
    // passes give 1000 * n(n+1)/2, so three passes give 6,000 and about 2,100 passes already
    // exceed a 32-bit int.
    long long heard = 0;
    for (int index = 0; index < 1000; ++index)
        subscriptions.push_back(root->listen(
            counterProvider, [&heard](const int *, const int &next) { heard += next; }));
    for (auto _ : benchmarkState)
        root->notifier(counterProvider).increment();
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_NotifyThousandWatchers);

const auto squareFamily =
    state::providerFamily<int, int>("squareProvider", [](state::Ref &ref, const int &value) {
        // The watch ties each member to the one shared counter. That stays at 0 here, so member 7
        // comes out as 7 and is never rebuilt by a change.
        return ref.watch(counterProvider) + value;
    });

void BM_TenThousandFamilyMembers(benchmark::State &benchmarkState) {
    auto root = state::Container::root();
    for (auto _ : benchmarkState) {
        std::vector<state::Subscription> subscriptions;
        subscriptions.reserve(10'000);
        for (int index = 0; index < 10'000; ++index)
            subscriptions.push_back(
                root->listen(squareFamily(index), [](const int *, const int &) {}));
        // The release has to come before the event turn below, so that disposal falls inside the
        // timed pass that made the members.
        subscriptions.clear();
        QCoreApplication::processEvents();  // the auto-dispose turn
    }
}
BENCHMARK(BM_TenThousandFamilyMembers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Must exist before the benchmarks run, since the family benchmark processes its events.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
