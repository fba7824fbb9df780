/*
 * Exercises the provider containers: what they build, hold, share between scopes, notify and
 * dispose. Providers declared at file scope are only descriptions; the state built from them sits
 * in containers, and each test makes its own root, so no test sees another's counter. The plain
 * globals such as builds and futureCalls lie outside the containers, which is why tests that rely
 * on them reset them first. Disposal, futures, streams and widget updates need the event loop, so
 * tests turn it with processEvents, drainEvents or waitUntil before they check a result.
 */
#include "lib/state/async.h"
#include "lib/state/state.h"
#include "lib/state_widgets/consumer.h"
#include "support/await_task.h"
#include "support/drain_events.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace state;
using test_support::waitUntil;

namespace {

// build watches nothing, so no other provider's change rebuilds a Counter and sets it back to 0.
class Counter : public Notifier<int> {
public:
    void increment() { setState(state() + 1); }

protected:
    int build(Ref &) override { return 0; }
};

const NotifierProvider<Counter> counterProvider("counterProvider");
// Watching, not just reading, ties this value to the counter: a change there makes the doubled
// value out of date.
const Provider<int> doubledProvider("doubledProvider",
                                    [](Ref &ref) { return ref.watch(counterProvider) * 2; });

TEST(State, NotifiesListenersOfChangesThatCountOnly) {
    auto root = Container::root();
    std::vector<std::pair<std::optional<int>, int>> heard;
    // previous is a pointer and may be null. The optional keeps "no previous value" apart from a
    // previous 0, which matters since the counter starts at 0.
    auto subscription = root->listen(counterProvider, [&](const int *previous, const int &next) {
        heard.emplace_back(previous ? std::optional<int>(*previous) : std::nullopt, next);
    });
    root->notifier(counterProvider).increment();
    root->notifier(counterProvider).setState(1);  // unchanged: no notification
    root->notifier(counterProvider).increment();
    // From 0 the first increment gives {0, 1}, setState(1) on a 1 adds nothing, and the second
    // increment gives {1, 2}. The starting 0 is not reported by listen itself.
    EXPECT_EQ(heard, (std::vector<std::pair<std::optional<int>, int>>{{0, 1}, {1, 2}}));
    // First read only now, with the counter at 2, so it gives 2 * 2.
    EXPECT_EQ(root->read(doubledProvider), 4);

    subscription.close();
    root->notifier(counterProvider).increment();
    EXPECT_EQ(heard.size(), 2u) << "a closed subscription hears nothing";
}

using namespace std::chrono_literals;

// Counts the live builds, not all builds made: a build adds one and its dispose callback takes it
// off again. It is 1 while one container holds autoProvider and back at 0 once that is disposed.
int builds = 0;
const Provider<int> autoProvider(
    "autoProvider",
    [](Ref &ref) {
        ++builds;
        ref.onDispose([] { --builds; });
        return 7;
    },
    Lifetime::autoDispose);

TEST(State, AutoDisposeWaitsOneTurnAfterTheLastWatcherAndNotBefore) {
    builds = 0;
    auto root = Container::root();
    {
        auto subscription = root->listen(autoProvider, [](const int *, const int &) {});
        EXPECT_TRUE(root->holds(autoProvider));
        subscription.close();
        // Still there in the same turn: a rebuild could watch it again.
        EXPECT_TRUE(root->holds(autoProvider));
        // Listening again in the same turn has to call off the disposal that closing the last
        // subscription brought on. The turn after it gives a disposal still pending its chance to
        // run.
        auto again = root->listen(autoProvider, [](const int *, const int &) {});
        QCoreApplication::processEvents();
        EXPECT_TRUE(root->holds(autoProvider)) << "disposed while watched again";
        EXPECT_EQ(builds, 1);
    }
    // The end of the block destroyed the second subscription, so nobody watches now. Disposal
    // comes on a later turn, hence the polling, for a second at most.
    EXPECT_TRUE(waitUntil([&] { return !root->holds(autoProvider); }, 1s))
        << "never disposed after the last watcher went";
    EXPECT_EQ(builds, 0) << "its dispose callbacks ran";

    // Kept-alive providers stay without watchers.
    root->read(counterProvider);
    QCoreApplication::processEvents();
    EXPECT_TRUE(root->holds(counterProvider));
}

TEST(State, DerivedProvidersFollowWhatTheyWatchAndReleaseIt) {
    builds = 0;
    // Declared before root, and so destroyed after it: the container never outlives a provider it
    // may still hold.
    const Provider<int> plusOne(
        "plusOne", [](Ref &ref) { return ref.watch(autoProvider) + 1; }, Lifetime::autoDispose);
    auto root = Container::root();
    std::vector<int> heard;
    {
        auto subscription =
            root->listen(plusOne, [&](const int *, const int &next) { heard.push_back(next); });
        EXPECT_EQ(root->read(plusOne), 8);
    }
    // Disposal runs down the chain: plusOne goes first, which takes away the only watcher of
    // autoProvider, and then that one can go. Both are polled for together, as the second depends
    // on the first.
    EXPECT_TRUE(waitUntil([&] { return !root->holds(plusOne) && !root->holds(autoProvider); }, 1s))
        << "a disposed provider must release what it watched";
}

// A scope below the one that holds a provider reads it; the holder still disposes it once
// nobody watches it, and what it watched with it.
TEST(State, AReadThroughANestedScopeIsDisposedByTheScopeThatHoldsIt) {
    builds = 0;
    const Provider<int> plusOne(
        "plusOneAbove", [](Ref &ref) { return ref.watch(autoProvider) + 1; },
        Lifetime::autoDispose);
    auto root = Container::root();
    // No variable keeps the scope in the middle, yet reads from the grandchild still have to reach
    // the root through it.
    auto grandchild = root->child()->child();

    auto watched = root->listen(plusOne, [](const int *, const int &) {});
    EXPECT_EQ(grandchild->read(plusOne), 8);
    // A read from below must not bring on a disposal while the root's own subscription is open;
    // draining would let a wrong one run here.
    test_support::drainEvents();
    EXPECT_TRUE(root->holds(plusOne)) << "disposed while watched";
    watched.close();
    test_support::drainEvents();
    // Must hold before going on: the rest needs a fresh build, made by a read from below with no
    // subscription anywhere.
    ASSERT_FALSE(root->holds(plusOne));

    // Read only from below, the next time.
    EXPECT_EQ(grandchild->read(plusOne), 8);
    EXPECT_TRUE(root->holds(plusOne));
    EXPECT_FALSE(grandchild->holds(plusOne)) << "the root holds it, not the reader";
    test_support::drainEvents();
    EXPECT_FALSE(root->holds(plusOne)) << "never disposed after a read from below";
    EXPECT_FALSE(root->holds(autoProvider));
    // Two builds were made, one for each round, and each was taken off again by its dispose
    // callback.
    EXPECT_EQ(builds, 0) << "its dispose callbacks ran";
}

// Asked from any scope, the answer is where a read from there would land, and asking builds
// nothing: a failed build, an override not built yet and a disposed container say no.
TEST(State, IsBuiltLooksWhereAReadWouldLandAndBuildsNothing) {
    const Provider<int> failing(
        "failingIsBuilt", [](Ref &) -> int { throw StateError("not yet"); }, Lifetime::autoDispose);
    auto root = Container::root();
    auto child = root->child();
    // Has its own Counter through the override, so its answer must not come from the one in the
    // root.
    auto overriding =
        root->child({counterProvider.overrideWith([] { return std::make_shared<Counter>(); })});

    EXPECT_FALSE(child->isBuilt(counterProvider));
    EXPECT_FALSE(root->holds(counterProvider)) << "asking made nothing";
    root->read(counterProvider);
    EXPECT_TRUE(child->isBuilt(counterProvider)) << "held by the root, seen from below";
    EXPECT_FALSE(overriding->isBuilt(counterProvider)) << "its own, not built yet";
    overriding->read(counterProvider);
    EXPECT_TRUE(overriding->isBuilt(counterProvider));

    EXPECT_THROW(root->read(failing), StateError);
    // The failed read left no value behind, so the provider counts as not built although somebody
    // has asked for it.
    EXPECT_FALSE(child->isBuilt(failing));

    // A disposed scope says no even for what the root still holds; the root's own answer is
    // unchanged.
    child->dispose();
    EXPECT_FALSE(child->isBuilt(counterProvider));
    EXPECT_TRUE(root->isBuilt(counterProvider));
}

TEST(State, ARebuiltDependentNotifiesOnlyWhenItsValueChanges) {
    const Provider<bool> isPositive("isPositive",
                                    [](Ref &ref) { return ref.watch(counterProvider) > 0; });
    auto root = Container::root();
    int notifications = 0;
    auto subscription =
        root->listen(isPositive, [&](const bool *, const bool &) { ++notifications; });
    // The turn after each increment keeps the two apart. The first takes the counter from 0 to 1
    // and the answer from false to true; the second, to 2, gives true again and must stay silent.
    root->notifier(counterProvider).increment();  // false -> true
    QCoreApplication::processEvents();
    root->notifier(counterProvider).increment();  // still true
    QCoreApplication::processEvents();
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(root->read(isPositive));
}

// A state without equality: every publish counts.
struct Snapshot {
    int revision = 0;
};
class Gate : public Notifier<std::shared_ptr<const Snapshot>> {
public:
    void republish() {
        // Makes a new object instead of changing the current one: whoever holds the previous
        // snapshot keeps it as it was, and the new pointer differs, which is what counts as a
        // change here.
        setState(std::make_shared<const Snapshot>(Snapshot{state()->revision + 1}));
    }
    void same() { setState(state()); }

protected:
    std::shared_ptr<const Snapshot> build(Ref &) override { return std::make_shared<Snapshot>(); }
    // Compares the pointers, not what they point to: two snapshots of the same revision would
    // still be a change, while publishing the same pointer again is none.
    bool updateShouldNotify(const std::shared_ptr<const Snapshot> &previous,
                            const std::shared_ptr<const Snapshot> &next) const override {
        return previous != next;  // identity
    }
};
const NotifierProvider<Gate> gateProvider("gateProvider");

TEST(State, IdentityNotifiersCountEveryNewObject) {
    auto root = Container::root();
    int notifications = 0;
    auto subscription =
        root->listen(gateProvider, [&](const auto *, const auto &) { ++notifications; });
    root->notifier(gateProvider).republish();
    root->notifier(gateProvider).republish();
    root->notifier(gateProvider).same();
    // Two republishes take the revision from 0 to 2 and notify twice; same() publishes the pointer
    // already there and adds nothing.
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(root->read(gateProvider)->revision, 2);
}

// Has no value of its own: a scope must override it, or reading it throws an UnimplementedError
// that names it.
const Provider<QString> clientNameProvider = mustOverride<QString>("clientNameProvider");
const Provider<QString> greetingProvider("greetingProvider", [](Ref &ref) {
    return QStringLiteral("hello ") + ref.watch(clientNameProvider);
});

TEST(State, OverridesApplyInTheirScopeAndChildrenForwardTheRest) {
    auto bare = Container::root();
    try {
        // The error arises one level down, in the provider that greetingProvider watches, and must
        // come through with its type and the inner provider's name intact.
        bare->read(greetingProvider);
        ADD_FAILURE() << "read without its override";
    } catch (const UnimplementedError &error) {
        EXPECT_NE(std::string(error.what()).find("clientNameProvider"), std::string::npos);
    }

    auto root = Container::root({clientNameProvider.overrideWithValue(QStringLiteral("root"))});
    auto child = root->child({clientNameProvider.overrideWithValue(QStringLiteral("child"))});
    // Overrides nothing itself, so the nearest scope above with an override decides: it reads
    // "child", not "root".
    auto grandchild = child->child();
    EXPECT_EQ(root->read(clientNameProvider), QStringLiteral("root"));
    EXPECT_EQ(child->read(clientNameProvider), QStringLiteral("child"));
    EXPECT_EQ(grandchild->read(clientNameProvider), QStringLiteral("child"));

    // Not overridden below the root: the child reads the root's element, state and all.
    grandchild->notifier(counterProvider).increment();
    EXPECT_EQ(root->read(counterProvider), 1);
    EXPECT_FALSE(grandchild->holds(counterProvider));

    child->dispose();
    EXPECT_THROW(child->read(counterProvider), StateError);
    // The grandchild was not disposed by name, but its way up leads through the disposed child, so
    // it can no longer read either.
    EXPECT_THROW(grandchild->read(clientNameProvider), StateError);
    EXPECT_EQ(root->read(counterProvider), 1) << "the root keeps its state";
}

const auto squareFamily = providerFamily<int, int>(
    "squareProvider", [](Ref &, const int &value) { return value * value; }, Lifetime::keepAlive);

TEST(State, FamiliesKeepOneProviderPerArgumentValue) {
    auto root = Container::root();
    EXPECT_EQ(root->read(squareFamily(3)), 9);
    EXPECT_EQ(root->read(squareFamily(4)), 16);
    // Addresses are compared on purpose: an equal argument must give the very same provider
    // object, not a copy that looks like it.
    EXPECT_EQ(&squareFamily(3), &squareFamily(3));
    EXPECT_NE(&squareFamily(3), &squareFamily(4));
    EXPECT_EQ(squareFamily(5).name(), "squareProvider(5)");

    // An override of the family covers every member, in its scope only.
    auto child = root->child({Override{
        &squareFamily, [](Container &container, const ProviderBase &member) {
            using Element = Provider<int>::Element;
            // The factory is called for whichever member is asked for and makes that member's
            // element. Its function ignores the argument, so every member reads -1 in this scope.
            return std::unique_ptr<ElementBase>(std::make_unique<Element>(container, member, [] {
                return std::make_shared<FunctionNotifier<int>>([](Ref &) { return -1; });
            }));
        }}});
    EXPECT_EQ(child->read(squareFamily(3)), -1);
    // Nobody asked for member 6 before the override was made, so the override also reaches members
    // that come later.
    EXPECT_EQ(child->read(squareFamily(6)), -1);
    EXPECT_EQ(root->read(squareFamily(3)), 9);
    EXPECT_EQ(child->read(counterProvider), root->read(counterProvider));
}

// Both parameters are taken by value, so they live in the coroutine's frame and stay valid after
// the sleep.
QCoro::Task<int> delayed(int value, std::chrono::milliseconds delay) {
    co_await QCoro::sleepFor(delay);
    co_return value;
}

int futureCalls = 0;
const FutureProvider<int> slowProvider("slowProvider", [](Ref &) {
    ++futureCalls;
    // The first build answers late, the second early: the first answer is stale.
    return futureCalls == 1 ? delayed(1, 200ms) : delayed(2, 10ms);
});

TEST(State, AStaleAsynchronousResultNeverWins) {
    futureCalls = 0;
    auto root = Container::root();
    std::vector<AsyncValue<int>> heard;
    auto subscription = root->listen(
        slowProvider, [&](const auto *, const AsyncValue<int> &next) { heard.push_back(next); });
    EXPECT_TRUE(root->read(slowProvider).isLoading());
    // Without this turn the invalidation could come before the first call, and there would be no
    // late answer to turn away.
    QCoreApplication::processEvents();  // the first build starts
    root->invalidate(slowProvider);
    ASSERT_TRUE(waitUntil([&] { return root->read(slowProvider).hasData(); }, 1s));
    EXPECT_EQ(root->read(slowProvider).value(), 2);
    // The condition is never true, so this simply lets the loop run for 300 ms, past the 200 ms at
    // which the first call answers 1.
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(root->read(slowProvider).value(), 2) << "the late first answer was applied";
}

// Throws only after it has been suspended, so the failure arrives through the task and not out of
// the call that starts it.
const FutureProvider<int> failingProvider("failingProvider", [](Ref &) -> QCoro::Task<int> {
    co_await QCoro::sleepFor(1ms);
    throw std::runtime_error("offline");
});

TEST(State, AsynchronousFailuresBecomeErrorStates) {
    auto root = Container::root();
    auto subscription = root->listen(failingProvider, [](const auto *, const auto &) {});
    ASSERT_TRUE(waitUntil([&] { return root->read(failingProvider).hasError(); }, 1s));
    // Rethrowing shows that the stored exception kept its type.
    EXPECT_THROW(std::rethrow_exception(root->read(failingProvider).error()), std::runtime_error);
}

int streamsOpened = 0;
int streamsClosed = 0;
QCoro::AsyncGenerator<int> ticks() {
    ++streamsOpened;
    // The loop below never ends, so the guard runs only when the generator's frame is destroyed.
    // That makes streamsClosed a count of streams really let go.
    const auto closed = qScopeGuard([] { ++streamsClosed; });
    for (int tick = 1;; ++tick) {
        co_await state::delay(5ms);
        co_yield tick;
    }
}
const StreamProvider<int> ticksProvider(
    "ticksProvider", [](Ref &) { return ticks(); }, Lifetime::autoDispose);

TEST(State, StreamProvidersRestartOnInvalidationAndEndWithTheProvider) {
    streamsOpened = streamsClosed = 0;
    auto root = Container::root();
    {
        auto subscription = root->listen(ticksProvider, [](const auto *, const auto &) {});
        // Waits for a second tick, to see the stream go on after its first value. A poll may miss
        // the exact tick, hence >= and not ==.
        ASSERT_TRUE(waitUntil([&] { return root->read(ticksProvider).value() >= 2; }, 1s));
        root->invalidate(ticksProvider);
        ASSERT_TRUE(waitUntil([&] { return streamsOpened == 2; }, 1s));
        EXPECT_TRUE(waitUntil([&] { return streamsClosed == 1; }, 1s)) << "the first stream ended";
    }
    // With the subscription gone the provider is disposed, and the second stream, the only one
    // still open, must end with it.
    EXPECT_TRUE(waitUntil([&] { return streamsClosed == 2; }, 1s)) << "the last stream ended";
}

TEST(State, ConsumersCoalesceChangesIntoOneUpdateAndEndWithTheWidget) {
    auto root = Container::root();
    auto widget = std::make_unique<QWidget>();
    // The consumer is given only the widget, so this is how it finds its container; it has to come
    // before the first watch.
    Container::attach(widget.get(), root);
    int updates = 0;
    int lastSeen = -1;
    std::vector<int> heard;
    // Declared before it is made because the callback calls watch on it. The constructor must
    // therefore not run the callback, and the first watch is done by hand below.
    std::unique_ptr<Consumer> consumer;
    consumer = std::make_unique<Consumer>(widget.get(), [&] {
        ++updates;
        lastSeen = consumer->watch(counterProvider);
    });
    lastSeen = consumer->watch(counterProvider);
    consumer->listen(gateProvider,
                     [&](const auto *, const auto &next) { heard.push_back(next->revision); });
    EXPECT_TRUE(heard.empty()) << "a listen does not fire for the current value";

    root->notifier(counterProvider).increment();
    root->notifier(counterProvider).increment();
    root->notifier(gateProvider).republish();
    QCoreApplication::processEvents();
    // Both increments fall into one turn, so there is one update and it sees the final 2. The
    // republished gate reaches its own listener with revision 1.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(lastSeen, 2);
    EXPECT_EQ(heard, std::vector<int>{1});

    // The consumer goes before the widget it was made for. The increment that follows must not
    // reach its callback, which would use the emptied pointer.
    consumer.reset();
    widget.reset();
    root->notifier(counterProvider).increment();
    QCoreApplication::processEvents();
    EXPECT_EQ(updates, 1) << "a subscription outlived its widget";
}

TEST(State, ABuildsListensLifetimeAndDisposeCallbacksEndWithTheBuild) {
    std::vector<int> heard;
    int disposed = 0;
    QPointer<QObject> timer;
    // The function captures locals by reference. They are declared before root, so they are still
    // there when disposing it runs the callbacks.
    const Provider<int> watcher("watcher", [&](Ref &ref) {
        ref.listen(counterProvider, [&](const int *, const int &next) { heard.push_back(next); });
        ref.onDispose([&] { ++disposed; });
        // Owned by the build's lifetime object, so the timer is deleted when that build ends and
        // the QPointer turns null.
        timer = new QTimer(ref.lifetime());
        return 0;
    });
    auto root = Container::root();
    root->read(watcher);
    // The rebuild points timer at a new object, so the first one needs a pointer of its own to
    // show that it was deleted.
    QPointer<QObject> firstTimer = timer;
    root->notifier(counterProvider).increment();
    root->invalidate(watcher);
    root->read(watcher);  // rebuilt: the first build's listen, timer and callbacks are gone
    EXPECT_EQ(disposed, 1);
    EXPECT_TRUE(firstTimer.isNull());
    EXPECT_FALSE(timer.isNull());
    root->notifier(counterProvider).increment();
    // The 1 was heard by the first build's listen, the 2 by the second's. Had the first survived
    // the rebuild, the 2 would stand there twice.
    EXPECT_EQ(heard, (std::vector<int>{1, 2})) << "one listen per build, not one per build so far";
    root->dispose();
    EXPECT_EQ(disposed, 2);
    EXPECT_TRUE(timer.isNull());
}

// Unlike Counter, its build watches another provider, so a change of the counter makes it build
// its state anew.
class DoubledCounter : public Notifier<int> {
protected:
    int build(Ref &ref) override { return 2 * ref.watch(counterProvider); }
};
const NotifierProvider<DoubledCounter> doubledCounterProvider("doubledCounterProvider");

TEST(State, AWidgetUpdateMayRebuildANotifierWhoseInputChanged) {
    auto root = Container::root();
    QWidget widget;
    Container::attach(&widget, root);
    std::vector<int> seen;
    Consumer consumer(&widget, [&] {
        consumer.watch(counterProvider);
        // Reading here may rebuild the notifier in the middle of a widget update. That has to be
        // allowed, although a plain write to a state at that point is not.
        seen.push_back(consumer.watch(doubledCounterProvider));
    });
    // Watched in this order, the widget hears of the counter before the notifier built on it,
    // so its update reads that notifier while it is still to be rebuilt.
    consumer.watch(counterProvider);
    seen.push_back(consumer.watch(doubledCounterProvider));
    root->notifier(counterProvider).increment();
    QCoreApplication::processEvents();
    // The counter went from 0 to 1, so the last value seen must be 2 * 1, not the outdated 0.
    EXPECT_EQ(seen.back(), 2);
}

#ifndef NDEBUG
// Built only without NDEBUG, since the check it expects ends the process in debug builds only.
TEST(StateDeathTest, WritingDuringAWidgetUpdateIsCaught) {
    // The statement runs in a child process, so the whole setup stands inside it. The increment
    // outside the callback is allowed and brings on the update; the one inside the callback must
    // end the process with this message.
    EXPECT_DEATH(
        {
            auto root = Container::root();
            QWidget widget;
            Container::attach(&widget, root);
            Consumer consumer(&widget, [&] { root->notifier(counterProvider).increment(); });
            consumer.watch(counterProvider);
            root->notifier(counterProvider).increment();
            QCoreApplication::processEvents();
        },
        "must not change while a widget updates");
}
#endif

}  // namespace
