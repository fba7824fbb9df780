#pragma once

// The providers of what lives for the whole run: the server client, the configuration and the
// clock. The entry point overrides the first two in the root provider scope.

#include "lib/async/clock.h"
#include "lib/state/state.h"
#include "services/config/app_config.h"

#include <memory>
#include <string>

namespace protocol {
class Client;
}

namespace app {

namespace detail {
template <class T>
state::Provider<T> rootOverride(const std::string &name) {
    const std::string message = name + " must be overridden in the root provider scope";
    return state::Provider<T>(
        name, [message](state::Ref &) -> T { throw state::UnimplementedError(message); });
}
}  // namespace detail

inline const state::Provider<std::shared_ptr<protocol::Client>> clientProvider =
    detail::rootOverride<std::shared_ptr<protocol::Client>>("clientProvider");

inline const state::Provider<AppConfig> appConfigProvider =
    detail::rootOverride<AppConfig>("appConfigProvider");

// Where waits of the session's flows take their timers; tests give a clock they move by hand.
inline const state::Provider<async::Clock *> clockProvider("clockProvider", [](state::Ref &) {
    return &async::Clock::system();
});

}  // namespace app
