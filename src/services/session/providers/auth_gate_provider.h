#pragma once

// The phone-binding gate: whether the signed-in account has a bound phone. The router's
// redirect reads it and runs again on each state the gate publishes.

#include "lib/async/completion.h"
#include "lib/state/state.h"
#include "services/session/providers/session_epoch.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace protocol {
class Client;
}

namespace app {

class SessionManager;

struct AuthGateState {
    // True: bound. False: not bound. None: not known yet, or nobody is signed in.
    std::optional<bool> phoneBound;
    // One more in every state the gate publishes.
    int revision = 0;
};

// States are compared by identity: every published state counts as a change.
class AuthGate : public state::Notifier<std::shared_ptr<const AuthGateState>>,
                 public std::enable_shared_from_this<AuthGate> {
public:
    // Asks the server again; when a check for this session is already running, waits for it
    // instead. Never fails.
    QCoro::Task<> refreshPhoneBinding();

protected:
    std::shared_ptr<const AuthGateState> build(state::Ref &ref) override;

private:
    QCoro::Task<> refreshIfAuthenticated(bool force);
    void setPhoneBound(std::optional<bool> value, bool forceNotify = false);
    void onAuthChange();
    int sessionEpoch();

    struct Check {
        int epoch;
        std::shared_ptr<async::Completion> done;
    };

    std::shared_ptr<protocol::Client> client_;
    std::shared_ptr<SessionManager> session_;
    SessionEpoch epoch_;
    int lastSeenEpoch_ = 0;
    std::optional<Check> inFlight_;
    // The session the server has answered for, if any.
    std::optional<int> answeredEpoch_;
};

inline const state::NotifierProvider<AuthGate> authGateProvider("authGateProvider");

}  // namespace app
