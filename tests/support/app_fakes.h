#pragma once

// Fakes of the application area's seams: the log, the session manager, the agreement
// storage, the secure store and the view that shows errors.

#include "services/core/app_log.h"
#include "services/core/errors/error_handler.h"
#include "services/core/secure_store/secure_store.h"
#include "services/session/agreement_storage.h"
#include "services/session/session_manager.h"

#include <QStringList>
#include <QUuid>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace app_test {

// Collects every log line while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return lines_; }
    bool contains(const QString &line) const { return lines_.contains(line); }

private:
    QStringList lines_;
    app::LogSink previous_;
};

// A session manager whose record the test sets; every change notifies, as the real one does.
class FakeSessionManager : public app::SessionManager {
public:
    std::shared_ptr<const protocol::SignInRecord> signInRecord() const override { return record_; }
    QCoro::Task<> restore() override;

    void signIn(const QUuid &userId, const QString &token = QStringLiteral("token"));
    void signOut();
    // A token update of the same user.
    void refresh(const QString &token);

    int restores = 0;
    bool failRestore = false;

private:
    std::shared_ptr<const protocol::SignInRecord> record_;
};

// Consent kept in memory; `asked` records every version asked about.
class FakeAgreementStorage : public app::AgreementStorage {
public:
    QCoro::Task<std::optional<QString>> getAcceptedVersion() override;
    QCoro::Task<bool> hasAcceptedVersion(QString version) override;
    QCoro::Task<> saveAcceptedVersion(QString version) override;
    QCoro::Task<> cacheAgreementText(QString text) override;
    QCoro::Task<std::optional<QString>> getCachedAgreementText() override;
    QCoro::Task<> clear() override;

    std::optional<QString> accepted;
    std::optional<QString> cachedText;
    QStringList asked;
};

// A secure store in memory. `calls` records each operation and its key ("write acct:…"), never
// a value. With `asynchronous` every operation first waits a moment on the event loop, so
// callers that do not wait for each other overlap; `maxActive` tells whether any did.
class FakeSecureStore : public app::SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    std::map<QString, QString> entries;
    QStringList calls;
    bool asynchronous = false;
    // The next operation whose call matches this ("remove acct:a@x.com:password") fails.
    std::optional<QString> failNext;
    int maxActive = 0;

private:
    QCoro::Task<> begin(const QString &call);

    int active_ = 0;
};

class FakeDisplayContext : public app::ErrorDisplayContext {
public:
    bool mounted() const override { return isMounted; }
    void showToast(const QString &title) override { toasts.push_back(title); }
    void showDialog(const QString &title, const QString &body,
                    const QString &actionLabel) override {
        dialogs.push_back(title + u'|' + body + u'|' + actionLabel);
    }

    bool isMounted = true;
    QStringList toasts;
    QStringList dialogs;
};

}  // namespace app_test
