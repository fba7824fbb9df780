#pragma once

#include "protocol/client/auth_key_provider.h"

#include <QObject>

namespace test_support {

// A signed-in session for the client: "Bearer <token>", and a refresh that takes a moment,
// changes the token to "new" on success and is shared by every caller that asks while it runs.
class FakeSession : public QObject, public protocol::AuthKeyProvider {
    Q_OBJECT

public:
    QString token = QStringLiteral("old");
    protocol::RefreshAuthKeyResult outcome = protocol::RefreshAuthKeyResult::success;
    int refreshes = 0;
    int headerRequests = 0;

    QCoro::Task<std::optional<QString>> authHeaderValue() override;
    QCoro::Task<protocol::RefreshAuthKeyResult> refreshAuthKey(bool force) override;

signals:
    void refreshed();

private:
    bool refreshing_ = false;
};

}  // namespace test_support
