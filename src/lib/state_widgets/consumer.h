#pragma once

// How a widget takes part: it watches providers (each change queues one update of the widget,
// however many arrive) and listens to others (not for the value they hold now). Everything ends
// with the consumer, a member of the widget.

#include "lib/state/state.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace state {

class Consumer {
public:
    // The container is the one attached to the widget or its nearest parent (Container::attach),
    // looked up on first use.
    Consumer(QWidget *owner, std::function<void()> update);

    template <class P>
    const typename P::State &watch(const P &provider) {
        auto &subscription = watched_[&provider];
        if (!subscription)
            subscription = std::make_unique<Subscription>(container().listen(
                provider, [this](const auto *, const auto &) { scheduleUpdate(); }));
        return container().read(provider);
    }

    template <class P, class F>
    void listen(const P &provider, F onChange) {
        listens_.push_back(container().listen(provider, std::move(onChange)));
    }

    Container &container();

private:
    void scheduleUpdate();

    QPointer<QWidget> owner_;
    std::function<void()> update_;
    std::shared_ptr<Container> container_;
    std::map<const ProviderBase *, std::unique_ptr<Subscription>> watched_;
    std::vector<Subscription> listens_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
    bool updateScheduled_ = false;
};

}  // namespace state
