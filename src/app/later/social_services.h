#pragma once

// What the home needs of the social area until that area is built: the unread notification
// count and the moderation status dialog.

#include "lib/state/async.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>

class QWidget;

namespace app {

// 0 while nobody is signed in; read again with every change of the user.
extern const state::FutureProvider<std::int64_t> unreadNotificationCountProvider;

// Completes when the dialog closes.
QCoro::Task<> showModerationStatusDialog(QWidget *context, std::int64_t spectrumProductId,
                                         bool autoRefreshWhilePending = false);

}  // namespace app
