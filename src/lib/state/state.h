#pragma once

// A reactive state container. Providers are global descriptors; a Container holds one live
// element per provider it was asked for, builds it on first use and rebuilds it when something
// it watches changes. Notifiers own an immutable state value and replace it; listeners hear of
// each change that counts (value equality by default). Child containers override some
// providers and forward the rest to their parent. Auto-dispose providers drop their state one
// event-loop turn after the last watcher has gone.
//
//   const state::NotifierProvider<Counter> counterProvider("counterProvider");
//   const state::Provider<int> doubledProvider("doubledProvider",
//       [](state::Ref &ref) { return ref.watch(counterProvider) * 2; });
//   auto root = state::Container::root();
//   root->notifier(counterProvider).setState(3);   // root->read(doubledProvider) == 6

#include "lib/state/async_value.h"

#include <QObject>

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace state {

enum class Lifetime { keepAlive, autoDispose };

// Misuse of the container: a disposed container, a provider read while it builds itself.
class StateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A provider that exists to be overridden was read without an override.
class UnimplementedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class Container;
class ElementBase;
class Ref;

class ProviderBase {
public:
    ProviderBase(std::string name, Lifetime lifetime)
        : name_(std::move(name))
        , lifetime_(lifetime) {}
    virtual ~ProviderBase() = default;
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    const std::string &name() const { return name_; }
    Lifetime lifetime() const { return lifetime_; }
    // The family this provider belongs to, if any: overrides of a family apply to its members.
    const void *family() const { return family_; }
    void setFamily(const void *family) { family_ = family; }

    virtual std::unique_ptr<ElementBase> createElement(Container &container) const = 0;

private:
    std::string name_;
    Lifetime lifetime_;
    const void *family_ = nullptr;
};

// Replaces how one provider (or every member of a family) is built inside one container.
struct Override {
    const void *target;
    std::function<std::unique_ptr<ElementBase>(Container &, const ProviderBase &)> create;
};

// A listener registration; removing it (or destroying the handle) ends the notifications.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<bool> alive, std::function<void()> cancel)
        : alive_(std::move(alive))
        , cancel_(std::move(cancel)) {}
    Subscription(Subscription &&other) noexcept { *this = std::move(other); }
    Subscription &operator=(Subscription &&other) noexcept {
        if (this != &other) {
            close();
            alive_ = std::move(other.alive_);
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    ~Subscription() { close(); }

    void close() {
        if (cancel_ && !alive_.expired())
            cancel_();
        cancel_ = nullptr;
    }

private:
    std::weak_ptr<bool> alive_;
    std::function<void()> cancel_;
};

namespace detail {
// True while a widget consumer runs its update; state must not change then.
inline int widgetUpdateDepth = 0;
}  // namespace detail

// One live provider in one container.
class ElementBase {
public:
    ElementBase(Container &container, const ProviderBase &provider);
    virtual ~ElementBase();

    const ProviderBase &provider() const { return provider_; }
    Container &container() const { return container_; }

    // Builds the element if it has never been built or something it watches has changed.
    void ensureBuilt();
    // Rebuilds: at once when someone listens, else on the next read.
    void invalidate();
    bool hasListeners() const { return !dependents_.empty() || listenerCount_ > 0; }

protected:
    virtual void build(Ref &ref) = 0;
    // Called after a state change that counts.
    void notifyChanged(const std::function<void()> &callListeners);
    void addListener() { ++listenerCount_; }
    void removeListener();

private:
    friend class Container;
    friend class Ref;

    void rebuild();
    void tearDown();  // dispose callbacks, dependencies, lifetime object
    void dispose();

    Container &container_;
    const ProviderBase &provider_;
    std::unique_ptr<Ref> ref_;
    std::set<ElementBase *> dependencies_;
    std::set<ElementBase *> dependents_;
    std::vector<std::function<void()>> disposeCallbacks_;
    std::vector<Subscription> subscriptions_;  // listens made by this element's build
    std::unique_ptr<QObject> lifetime_;
    int listenerCount_ = 0;
    bool built_ = false;
    bool dirty_ = false;
    bool building_ = false;
};

// Typed state and listeners of an element.
template <class S>
class StateElement : public ElementBase {
public:
    using ElementBase::ElementBase;
    using Listener = std::function<void(const S *previous, const S &next)>;

    virtual const S &state() = 0;

    Subscription listen(Listener listener);

protected:
    void publish(const S *previous, const S &next) {
        notifyChanged([&] {
            // A listener may remove itself or another; call those present at the start.
            const auto snapshot = listeners_;
            for (const auto &[id, callback] : snapshot)
                if (listeners_.count(id))
                    (*callback)(previous, next);
        });
    }

private:
    std::map<int, std::shared_ptr<Listener>> listeners_;
    int nextListenerId_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Handed to a provider's build: the element's view of its container.
class Ref {
public:
    explicit Ref(ElementBase &element)
        : element_(&element) {}

    // The provider's state; this element rebuilds when it changes.
    template <class P>
    const typename P::State &watch(const P &provider);
    // The provider's state, without a dependency.
    template <class P>
    const typename P::State &read(const P &provider);
    // The provider's notifier.
    template <class P>
    auto &notifier(const P &provider);
    // Calls onChange(previous, next) on every change that counts, until this element rebuilds.
    template <class P, class F>
    void listen(const P &provider, F onChange);

    void invalidate(const ProviderBase &provider);
    void invalidateSelf();
    void onDispose(std::function<void()> callback);
    // A parent for timers and connections; destroyed when the element rebuilds or goes away.
    QObject *lifetime();

    bool mounted() const { return element_ != nullptr; }
    // The container of the element, for work that may finish after the element went away.
    std::shared_ptr<Container> container() const;

private:
    friend class ElementBase;
    ElementBase &element() const;
    ElementBase *element_;
};

class Container : public std::enable_shared_from_this<Container> {
public:
    static std::shared_ptr<Container> root(std::vector<Override> overrides = {});
    std::shared_ptr<Container> child(std::vector<Override> overrides = {});
    ~Container();
    Container(const Container &) = delete;
    Container &operator=(const Container &) = delete;

    template <class P>
    const typename P::State &read(const P &provider) {
        auto &element = typedElement(provider);
        element.ensureBuilt();
        scheduleDisposeCheck(&element);
        return element.state();
    }

    template <class P>
    auto &notifier(const P &provider) {
        auto &element = typedElement(provider);
        element.ensureBuilt();
        scheduleDisposeCheck(&element);
        return element.notifier();
    }

    // onChange(previous, next) on every change that counts; with fireImmediately also once now
    // with no previous value.
    template <class P, class F>
    Subscription listen(const P &provider, F onChange, bool fireImmediately = false) {
        auto &element = typedElement(provider);
        element.ensureBuilt();
        if (fireImmediately)
            onChange(static_cast<const typename P::State *>(nullptr), element.state());
        return element.listen(std::move(onChange));
    }

    void invalidate(const ProviderBase &provider);
    // Disposes every element; later reads fail with StateError.
    void dispose();
    bool disposed() const { return disposed_; }

    // The element of a provider: overridden here, else held by the parent, else by the root.
    ElementBase &element(const ProviderBase &provider);
    // Whether this container holds a live element for the provider (tests, diagnostics).
    bool holds(const ProviderBase &provider) const { return elements_.count(&provider) > 0; }
    // Whether the provider has a built element where a read from here would find it; creates
    // nothing.
    bool isBuilt(const ProviderBase &provider) const;

    // The container a widget and its children use.
    static void attach(QObject *widget, std::shared_ptr<Container> container);
    static std::shared_ptr<Container> of(const QObject *widget);

private:
    friend class ElementBase;
    explicit Container(std::shared_ptr<Container> parent, std::vector<Override> overrides);

    template <class P>
    auto &typedElement(const P &provider) {
        return static_cast<typename P::Element &>(element(provider));
    }

    const Override *overrideFor(const ProviderBase &provider) const;
    void scheduleDisposeCheck(ElementBase *element);
    void scheduleRebuild(ElementBase *element);
    void scheduleFlush();
    void flush();
    void disposeElement(ElementBase *element);

    std::shared_ptr<Container> parent_;
    std::vector<Override> overrides_;
    std::map<const ProviderBase *, std::unique_ptr<ElementBase>> elements_;
    std::set<ElementBase *> pendingDisposeChecks_;
    std::set<ElementBase *> pendingRebuilds_;
    std::unique_ptr<QObject> queue_;  // context of the queued flush
    bool flushScheduled_ = false;
    bool disposed_ = false;
};

// ---- Notifiers -----------------------------------------------------------------------------

template <class N>
class NotifierElement;

// Owns an immutable state and replaces it. Subclasses give build(); writers call setState.
template <class S>
class Notifier {
public:
    using State = S;
    virtual ~Notifier() = default;

    const S &state() const {
        if (!state_)
            throw StateError("The notifier's state was read before its build finished");
        return *state_;
    }

    // Replaces the state; listeners hear of it when updateShouldNotify says so.
    void setState(S next) {
        Q_ASSERT_X(detail::widgetUpdateDepth == 0, "state::Notifier::setState",
                   "state must not change while a widget updates");
        replaceState(std::move(next));
    }

protected:
    virtual S build(Ref &ref) = 0;
    // By default a change counts when the values differ; records without equality always count.
    virtual bool updateShouldNotify(const S &previous, const S &next) const {
        if constexpr (std::equality_comparable<S>)
            return !(previous == next);
        else
            return true;
    }
    // The element's ref; valid while the notifier is mounted.
    Ref &ref() const {
        if (!ref_)
            throw StateError("The notifier is no longer in a container");
        return *ref_;
    }

private:
    template <class>
    friend class NotifierElement;

    void replaceState(S next) {
        std::optional<S> previous = std::exchange(state_, std::move(next));
        if (publish_ && (!previous || updateShouldNotify(*previous, *state_)))
            publish_(previous ? &*previous : nullptr, *state_);
    }

    std::optional<S> state_;
    std::function<void(const S *, const S &)> publish_;
    Ref *ref_ = nullptr;
};

template <class N>
class NotifierElement : public StateElement<typename N::State> {
public:
    using S = typename N::State;

    NotifierElement(Container &container, const ProviderBase &provider,
                    std::function<std::shared_ptr<N>()> create)
        : StateElement<S>(container, provider)
        , create_(std::move(create)) {}
    ~NotifierElement() override {
        if (notifier_) {
            notifier_->publish_ = nullptr;
            notifier_->ref_ = nullptr;
        }
    }

    const S &state() override { return notifier_->state(); }
    N &notifier() { return *notifier_; }

protected:
    void build(Ref &ref) override {
        if (!notifier_) {
            notifier_ = create_();
            notifier_->publish_ = [this](const S *previous, const S &next) {
                this->publish(previous, next);
            };
        }
        notifier_->ref_ = &ref;
        // A widget's update may read a provider whose inputs changed, which builds it afresh
        // there: its first state is the build's result, not a change made by the widget.
        notifier_->replaceState(static_cast<Notifier<S> &>(*notifier_).build(ref));
    }

private:
    std::function<std::shared_ptr<N>()> create_;
    std::shared_ptr<N> notifier_;
};

// A notifier whose state is the result of a function (a computed value or an override).
template <class T>
class FunctionNotifier : public Notifier<T> {
public:
    explicit FunctionNotifier(std::function<T(Ref &)> compute)
        : compute_(std::move(compute)) {}

protected:
    T build(Ref &ref) override { return compute_(ref); }

private:
    std::function<T(Ref &)> compute_;
};

// ---- Providers -----------------------------------------------------------------------------

// A provider of a notifier N (derived from Notifier<S>); its state is N's state.
template <class N>
class NotifierProvider : public ProviderBase {
public:
    using State = typename N::State;
    using Element = NotifierElement<N>;

    explicit NotifierProvider(
        std::string name, Lifetime lifetime = Lifetime::keepAlive,
        std::function<std::shared_ptr<N>()> create = [] { return std::make_shared<N>(); })
        : ProviderBase(std::move(name), lifetime)
        , create_(std::move(create)) {}

    std::unique_ptr<ElementBase> createElement(Container &container) const override {
        return std::make_unique<Element>(container, *this, create_);
    }

    // Builds another notifier (a subclass of N) in the container given this override.
    Override overrideWith(std::function<std::shared_ptr<N>()> create) const {
        return {this, [create](Container &container, const ProviderBase &provider) {
                    return std::unique_ptr<ElementBase>(
                        std::make_unique<Element>(container, provider, create));
                }};
    }

private:
    std::function<std::shared_ptr<N>()> create_;
};

// A computed value: build(ref) → T, rebuilt when what it watches changes.
template <class T>
class Provider : public NotifierProvider<FunctionNotifier<T>> {
public:
    using Base = NotifierProvider<FunctionNotifier<T>>;

    Provider(std::string name, std::function<T(Ref &)> compute,
             Lifetime lifetime = Lifetime::keepAlive)
        : Base(std::move(name), lifetime,
               [compute] { return std::make_shared<FunctionNotifier<T>>(compute); }) {}

    Override overrideWithValue(T value) const {
        return Base::overrideWith([value] {
            return std::make_shared<FunctionNotifier<T>>([value](Ref &) { return value; });
        });
    }
    Override overrideWithBuild(std::function<T(Ref &)> compute) const {
        return Base::overrideWith(
            [compute] { return std::make_shared<FunctionNotifier<T>>(compute); });
    }
};

// A provider that has no value of its own: reading it without an override is an error that
// names it.
template <class T>
Provider<T> mustOverride(std::string name) {
    const std::string message = "UnimplementedError: " + name + " must be overridden";
    return Provider<T>(std::move(name),
                       [message](Ref &) -> T { throw UnimplementedError(message); });
}

// ---- Families ------------------------------------------------------------------------------

namespace detail {
template <class Arg>
std::string describe(const Arg &arg) {
    if constexpr (std::is_arithmetic_v<Arg>)
        return std::to_string(arg);
    else if constexpr (requires { arg.toStdString(); })
        return arg.toStdString();
    else if constexpr (std::is_convertible_v<Arg, std::string>)
        return std::string(arg);
    else
        return "…";
}
}  // namespace detail

// A provider per argument value, made on first use and compared by value; a member's name is
// the family's name with its argument, as in "workflowFlagsProvider(5)".
template <class Arg, class P>
class Family {
public:
    using Make = std::function<std::unique_ptr<P>(std::string name, const Arg &arg)>;

    Family(std::string name, Make make)
        : name_(std::move(name))
        , make_(std::move(make)) {}

    const P &operator()(const Arg &arg) const {
        auto found = members_.find(arg);
        if (found == members_.end()) {
            auto member = make_(name_ + "(" + detail::describe(arg) + ")", arg);
            member->setFamily(this);
            found = members_.emplace(arg, std::move(member)).first;
        }
        return *found->second;
    }

    const std::string &name() const { return name_; }

private:
    std::string name_;
    Make make_;
    mutable std::map<Arg, std::unique_ptr<P>> members_;
};

template <class Arg, class T>
Family<Arg, Provider<T>> providerFamily(std::string name,
                                        std::function<T(Ref &, const Arg &)> compute,
                                        Lifetime lifetime = Lifetime::autoDispose) {
    return Family<Arg, Provider<T>>(
        std::move(name), [compute, lifetime](std::string memberName, const Arg &arg) {
            return std::make_unique<Provider<T>>(
                std::move(memberName), [compute, arg](Ref &ref) { return compute(ref, arg); },
                lifetime);
        });
}

template <class Arg, class N>
Family<Arg, NotifierProvider<N>>
notifierFamily(std::string name, std::function<std::shared_ptr<N>(const Arg &)> create,
               Lifetime lifetime = Lifetime::autoDispose) {
    return Family<Arg, NotifierProvider<N>>(
        std::move(name), [create, lifetime](std::string memberName, const Arg &arg) {
            return std::make_unique<NotifierProvider<N>>(std::move(memberName), lifetime,
                                                         [create, arg] { return create(arg); });
        });
}

// ---- Ref ---------------------------------------------------------------------------------

template <class P>
const typename P::State &Ref::watch(const P &provider) {
    ElementBase &self = element();
    auto &other = static_cast<typename P::Element &>(self.container().element(provider));
    if (&other == &self)
        throw StateError(provider.name() + " watches itself");
    other.ensureBuilt();
    self.dependencies_.insert(&other);
    other.dependents_.insert(&self);
    return other.state();
}

template <class P>
const typename P::State &Ref::read(const P &provider) {
    return element().container().read(provider);
}

template <class P>
auto &Ref::notifier(const P &provider) {
    return element().container().notifier(provider);
}

template <class P, class F>
void Ref::listen(const P &provider, F onChange) {
    ElementBase &self = element();
    self.subscriptions_.push_back(self.container().listen(provider, std::move(onChange)));
}

template <class S>
Subscription StateElement<S>::listen(Listener listener) {
    const int id = nextListenerId_++;
    listeners_.emplace(id, std::make_shared<Listener>(std::move(listener)));
    addListener();
    return Subscription(alive_, [this, id] {
        if (listeners_.erase(id))
            removeListener();
    });
}

}  // namespace state
