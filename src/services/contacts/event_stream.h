#pragma once

// The signed-in user's contact events from the server's method stream; the request lists, the
// home's toasts and the notifications follow it.

#include "lib/state/async.h"

#include <chrono>
#include <memory>

namespace protocol {
struct ContactEvent;
}

namespace contacts {

// How long a broken contact subscription waits before it subscribes again.
inline constexpr std::chrono::milliseconds contactStreamRetryDelay{3'000};

// The contact events of the signed-in user; none while nobody is signed in.
extern const state::StreamProvider<std::shared_ptr<protocol::ContactEvent>> eventStreamProvider;

}  // namespace contacts
