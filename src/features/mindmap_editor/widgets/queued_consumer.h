#pragma once

// A consumer whose views refresh one event-loop turn after the change rather than inside the
// consumer's update: a refresh reads providers that may have to build or rebuild first (the
// rollback state after the edit state changed, the seat-fee estimate on first use), which must
// not happen while a widget updates. Any number of changes before the turn give one refresh.

#include "lib/state_widgets/consumer.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace mindmap_editor {

class QueuedConsumer {
public:
    QueuedConsumer(QWidget *owner, std::function<void()> refresh);

    template <class P>
    const typename P::State &watch(const P &provider) {
        return consumer_.watch(provider);
    }
    template <class P, class F>
    void listen(const P &provider, F onChange) {
        consumer_.listen(provider, std::move(onChange));
    }
    state::Container &container() { return consumer_.container(); }

    // Asks for a refresh on the next turn (once however often asked).
    void request();
    // The first refresh: at once when the owner already reaches a container and no widget is
    // updating, else on the next turn.
    void start();

private:
    QPointer<QWidget> owner_;
    std::function<void()> refresh_;
    state::Consumer consumer_;
    bool queued_ = false;
};

}  // namespace mindmap_editor
