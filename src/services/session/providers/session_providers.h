#pragma once

// State that belongs to the run or to the signed-in user as a whole rather than to one screen.
// Every provider here lives in the root scope for the whole run.

#include "lib/async/clock.h"
#include "lib/state/async_value.h"
#include "lib/state/state.h"
#include "services/session/providers/session_epoch.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace protocol {
class Client;
struct User;
}  // namespace protocol

namespace app {

class SessionManager;

// The identity of the inner provider scope around the application view. A new key rebuilds
// the whole view tree below it; provider states live in the root scope and stay.
struct AppScopeKey {
    std::uint64_t value = 0;
    friend bool operator==(const AppScopeKey &, const AppScopeKey &) = default;
};

class AppKey : public state::Notifier<AppScopeKey> {
public:
    // A key that differs from every key made before it in this run.
    void reset();

protected:
    AppScopeKey build(state::Ref &) override;
};

using UserValue = state::AsyncValue<std::shared_ptr<protocol::User>>;

// The signed-in user (null when nobody is signed in or the server knows no user), reloaded on
// every change of the session. A load that fails is an error, never a null user: the server has
// not said that the user has no role, and the role page would register a second one.
class UserState : public state::Notifier<UserValue>,
                  public std::enable_shared_from_this<UserState> {
public:
    // The home waits on this load: the client's own limits restart at each sign of life, and
    // the credentials may first wait for a token refresh.
    static constexpr std::chrono::milliseconds loadLimit{30'000};

    // `restartedOnSignIn`: providers invalidated at each sign-in (the contact event stream).
    explicit UserState(std::vector<const state::ProviderBase *> restartedOnSignIn = {},
                       async::Clock &clock = async::Clock::system())
        : restartedOnSignIn_(std::move(restartedOnSignIn))
        , clock_(clock) {}

    // Registers the role of a new user. Fails with the server's error, or an argument error
    // when no role is given, and leaves the state as it was.
    QCoro::Task<> addUser(std::optional<QString> inviteCode, std::optional<bool> isAuthor,
                          std::optional<QString> pilotEnrollmentToken,
                          std::optional<QString> utmContent);

protected:
    UserValue build(state::Ref &ref) override;

private:
    void onSessionChange();
    QCoro::Task<> fetch(int epoch, bool fromBuild);
    int sessionEpoch();

    std::vector<const state::ProviderBase *> restartedOnSignIn_;
    async::Clock &clock_;
    std::shared_ptr<protocol::Client> client_;
    std::shared_ptr<SessionManager> session_;
    SessionEpoch epoch_;
    bool wasSignedIn_ = false;
    // The session whose user the server has told (a user, or none), if the state holds one.
    std::optional<int> answeredEpoch_;
    struct Load {
        int epoch;
        std::uint64_t id;
    };
    std::optional<Load> loading_;
    std::uint64_t loadsStarted_ = 0;
};

// Whether the spectrum tab shows the author's workspace (true) or the learner's.
class IsAuthor : public state::Notifier<bool> {
protected:
    bool build(state::Ref &) override { return false; }
};

// The role picked on the role page before it is confirmed: true author, false learner.
class RegisterAuthorSelection : public state::Notifier<std::optional<bool>> {
protected:
    std::optional<bool> build(state::Ref &) override { return std::nullopt; }
};

// The signed-in home's tab: 0 data, 1 spectrums, 2 social.
class SignedHomePageIndex : public state::Notifier<int> {
protected:
    int build(state::Ref &) override { return 1; }
};

inline const state::NotifierProvider<AppKey> appKeyProvider("appKeyProvider");
inline const state::NotifierProvider<UserState> userStateProvider("userStateProvider");
inline const state::NotifierProvider<IsAuthor> isAuthorProvider("isAuthorProvider");
inline const state::NotifierProvider<RegisterAuthorSelection>
    registerAuthorSelectionProvider("registerAuthorSelectionProvider");
inline const state::NotifierProvider<SignedHomePageIndex>
    signedHomePageIndexProvider("signedHomePageIndexProvider");

}  // namespace app
