/*
 * Turns any number of scheduleUpdate calls into one queued run of the update callback, and looks
 * up the container on first need.
 */
#include "lib/state_widgets/consumer.h"

#include <QMetaObject>
#include <QScopeGuard>

namespace state {

Consumer::Consumer(QWidget *owner, std::function<void()> update)
    : owner_(owner)
    , update_(std::move(update)) {}

Container &Consumer::container() {
    if (!container_)
        container_ = Container::of(owner_.data());
    return *container_;
}

void Consumer::scheduleUpdate() {
    if (updateScheduled_)
        return;
    updateScheduled_ = true;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            // Cleared before the callback runs, so a change made during the update can queue
            // another.
            updateScheduled_ = false;
            if (!owner_)
                return;
            ++detail::widgetUpdateDepth;
            const auto done = qScopeGuard([] { --detail::widgetUpdateDepth; });
            update_();
        },
        Qt::QueuedConnection);
}

}  // namespace state
