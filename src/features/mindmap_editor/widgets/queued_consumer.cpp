/*
 * Folds repeated change notices into one deferred refresh: queued_ is set when a turn is booked,
 * and further requests return early until that turn comes.
 */
#include "features/mindmap_editor/widgets/queued_consumer.h"

#include "lib/ui/after_frame.h"

namespace mindmap_editor {

QueuedConsumer::QueuedConsumer(QWidget *owner, std::function<void()> refresh)
    : owner_(owner)
    , refresh_(std::move(refresh))
    , consumer_(owner, [this] { request(); }) {}

void QueuedConsumer::request() {
    if (queued_ || !owner_)
        return;
    queued_ = true;
    ui::afterFrame(owner_.data(), [this] {
        // Cleared before the refresh, so a change made during it can book another turn.
        queued_ = false;
        refresh_();
    });
}

void QueuedConsumer::start() {
    bool reachable = false;
    try {
        reachable = owner_ && state::Container::of(owner_.data()) != nullptr;
    } catch (const state::StateError &) {
    }
    if (reachable && state::detail::widgetUpdateDepth == 0)
        refresh_();
    else
        request();
}

}  // namespace mindmap_editor
