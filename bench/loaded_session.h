#pragma once

// An editing session whose edit spectrum is given: the benchmarks that work on a loaded
// session override editMindmapInitProvider with it.

#include "shared/authoring/edit_mindmap_notifier.h"
#include "shared/authoring/session/edit_mindmap_init.h"

#include <QCoreApplication>

#include <memory>
#include <utility>

namespace bench {

class LoadedInit : public authoring::EditMindmapInit {
public:
    explicit LoadedInit(authoring::EditSpectrumPtr value)
        : value_(std::move(value)) {}

protected:
    QCoro::Task<authoring::EditSpectrumPtr> buildAsync(state::Ref &) override {
        auto value = value_;
        co_return value;
    }

private:
    authoring::EditSpectrumPtr value_;
};

// A root container whose session has loaded the edit spectrum; the subscription keeps it loaded.
struct LoadedSession {
    std::shared_ptr<state::Container> container;
    state::Subscription subscription;

    const authoring::EditMindmapState &state() const {
        return *container->read(authoring::editMindmapProvider).value();
    }
    void close() {
        subscription.close();
        container->dispose();
    }
};

inline LoadedSession loadSession(authoring::EditSpectrumPtr editSpectrum) {
    LoadedSession loaded;
    loaded.container = state::Container::root({authoring::editMindmapInitProvider.overrideWith(
        [editSpectrum] { return std::make_shared<LoadedInit>(editSpectrum); })});
    loaded.subscription =
        loaded.container->listen(authoring::editMindmapProvider, [](auto *, auto &) {});
    while (loaded.container->read(authoring::editMindmapProvider).isLoading())
        QCoreApplication::processEvents();
    return loaded;
}

}  // namespace bench
