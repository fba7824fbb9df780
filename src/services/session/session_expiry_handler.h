#pragma once

#include "lib/async/completion.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace app {

class AuthSessionManager;

// Ends the session on this device when its refresh is exhausted. The server is not asked to
// sign the device out: its refusal of the refresh token already says it has done so.
class SessionExpiryHandler {
public:
    explicit SessionExpiryHandler(std::shared_ptr<AuthSessionManager> session);

    // Clears the local session: the stored record goes, nobody is signed in and the session
    // notifies. Does nothing when nobody is signed in; a call during a clear joins it. A failing
    // clear is logged and swallowed, so the session may then remain signed in.
    QCoro::Task<> handleRefreshUnauthorizedExhausted();

private:
    std::shared_ptr<AuthSessionManager> session_;
    std::shared_ptr<async::Completion> clearing_;
};

}  // namespace app
