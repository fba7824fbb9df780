#pragma once

// What the home needs of the social area until that area is built: the contact event stream,
// the unread notification count and the moderation status dialog.

#include "lib/state/async.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>

class QWidget;

namespace protocol {
struct ContactEvent;
}

namespace app {

// How long a broken contact subscription waits before it subscribes again.
inline constexpr std::chrono::milliseconds contactStreamRetryDelay{3'000};

// The contact events of the signed-in user; none while nobody is signed in.
extern const state::StreamProvider<std::shared_ptr<protocol::ContactEvent>> eventStreamProvider;

// 0 while nobody is signed in; read again with every change of the user.
extern const state::FutureProvider<std::int64_t> unreadNotificationCountProvider;

// Completes when the dialog closes.
QCoro::Task<> showModerationStatusDialog(QWidget *context, std::int64_t spectrumProductId,
                                         bool autoRefreshWhilePending = false);

}  // namespace app
