#pragma once

// Ties the remembered password of the most recent account to the user who signed in with it,
// and forgets it when that user signs out, the session expires or another user signs in.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace app {

class CredentialsStorage;
class SessionManager;

// Whether a change of the signed-in user must forget the remembered password: not when nobody
// was signed in before; when nobody is signed in now; else when the users differ.
bool shouldClearPasswordCacheOnAuthSwitch(const std::optional<QString> &current,
                                          const std::optional<QString> &previous);

// The guard's two tasks.
QCoro::Task<bool> bindRememberedPasswordCacheToAuthUser(std::shared_ptr<CredentialsStorage> storage,
                                                        QString authUserId);
QCoro::Task<> clearRememberedPasswordCache(std::shared_ptr<CredentialsStorage> storage);

// Listens to the session manager and runs its work as one serial chain: a task starts when the
// one before it has ended, and a task that fails is logged without stopping the chain.
class AuthPasswordCacheGuard : public QObject {
    Q_OBJECT

public:
    AuthPasswordCacheGuard(SessionManager &session, std::shared_ptr<CredentialsStorage> storage);
    ~AuthPasswordCacheGuard() override;

    // True when no task is queued or running.
    bool isIdle() const;

private:
    struct Chain;

    void onSessionChanged();
    void queueBind(const QString &authUserId, bool initial);
    void queueClear(const QString &previous, const std::optional<QString> &current);

    SessionManager &session_;
    std::shared_ptr<CredentialsStorage> storage_;
    std::shared_ptr<Chain> chain_;
    std::optional<QString> lastAuthUserId_;
};

// Installs the guard once at start-up; it lives as long as the session manager.
AuthPasswordCacheGuard *setupAuthPasswordCacheGuard(SessionManager &session,
                                                    std::shared_ptr<CredentialsStorage> storage);

}  // namespace app
