#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace protocol {

enum class RefreshAuthKeyResult { success, skipped, failedUnauthorized, failedOther };

// What the client asks of the signed-in session: the "authorization" value of each attempt, and
// one refresh after a refused credential. The session manager implements it.
class AuthKeyProvider {
public:
    virtual ~AuthKeyProvider() = default;

    // "Bearer <access token>", or none when nobody is signed in.
    virtual QCoro::Task<std::optional<QString>> authHeaderValue() = 0;

    // Whether refreshAuthKey can renew the credential at all.
    virtual bool canRefresh() const { return true; }
    virtual QCoro::Task<RefreshAuthKeyResult> refreshAuthKey(bool force) = 0;
};

}  // namespace protocol
