#pragma once

// What the application shell needs of the sign-in session manager: the current sign-in record,
// a notification after every change, and a re-read of the stored record.

#include "services/core/core_providers.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace protocol {
struct SignInRecord;
}

namespace app {

class SessionManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The current record; null when nobody is signed in.
    virtual std::shared_ptr<const protocol::SignInRecord> signInRecord() const = 0;
    bool isSignedIn() const { return signInRecord() != nullptr; }

    // Drops the cached record, reads the stored one again and notifies.
    virtual QCoro::Task<> restore() = 0;

signals:
    // After every sign-in, sign-out, update and restore.
    void changed();
};

// The one session manager of the run; the entry point overrides it in the root provider scope.
inline const state::Provider<std::shared_ptr<SessionManager>> sessionManagerProvider =
    detail::rootOverride<std::shared_ptr<SessionManager>>("sessionManagerProvider");

}  // namespace app
