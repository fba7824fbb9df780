#pragma once

// The one way into the editor of a spectrum: take the edit lock under a new editor session id,
// then open the editing route with that id. Repeated taps on the same spectrum join the attempt
// that is running.

#include "shared/authoring/session/mindmap_open_lock_guard.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>

class QWidget;

namespace router {
class Router;
}

namespace authoring {

// The texts of opening under the lock.
inline constexpr char16_t kLockLoadingText[] = u"正在准备打开题谱，请稍候";
inline constexpr char16_t kLockConflictTitle[] = u"无法编辑";
inline constexpr char16_t kLockConflictContent[] =
    u"检测到题谱在打开后未被关闭，目前题库仍处于锁定状态。";
inline constexpr char16_t kLockConflictAction[] = u"确定";
inline constexpr char16_t kLockNetworkErrorToast[] = u"网络异常，无法检查编辑锁状态";
inline constexpr char16_t kLockUnknownErrorToast[] = u"无法检查编辑锁状态";
inline constexpr char16_t kLockCheckFailedToast[] = u"检查编辑锁失败";

struct MindmapEditNavigationOptions {
    // Replace the current location (true) or push the editor on top (false).
    bool isGo = false;
    // Runs once the lock is granted, before the route changes; needs `router`.
    std::function<void()> onGrantedBeforeRoute;
    // Runs after the route change.
    std::function<void()> onSuccess;
    // None: the router of the page stack the context sits in.
    router::Router *router = nullptr;
};

// Completes when the attempt is over. Fails only when `onGrantedBeforeRoute` comes without
// `router` (before any server call) or when no router can be found; every other failure is
// reported to the author while the calling view is still there.
QCoro::Task<> navigateToMindmapEditGuarded(QWidget *context, MindmapOpenLockGuardPtr guard,
                                           std::int64_t spectrumId,
                                           MindmapEditNavigationOptions options = {});

// Whether a guarded navigation to the spectrum is running.
bool isMindmapEditNavigationRunning(std::int64_t spectrumId);

}  // namespace authoring
