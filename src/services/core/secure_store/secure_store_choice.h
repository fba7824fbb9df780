#pragma once

#include "lib/async/clock.h"
#include "lib/async/completion.h"
#include "services/core/secure_store/secure_store.h"

#include <chrono>
#include <memory>

namespace app {

struct SecureStoreChoiceOptions {
    // The keyring's service name under which every entry is kept.
    QString keyringService = QStringLiteral("spectrum-client");
    // The fallback file; empty: FileSecureStore::defaultFilePath() at the moment of the choice.
    QString filePath;
    // How long the keyring may take to answer the probe.
    std::chrono::milliseconds probeLimit{3'000};
    async::Clock *clock = &async::Clock::system();
};

// The secure store of the run: the system keyring when its probe answers in time, else the
// owner-only file, announced by one warning line that names the file. The choice is made once,
// at the first access, and shared by every access that comes meanwhile.
class ChosenSecureStore : public SecureStore {
public:
    explicit ChosenSecureStore(SecureStoreChoiceOptions options = {});

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // The store picked, once picked; makes the choice when none is made yet.
    QCoro::Task<std::shared_ptr<SecureStore>> store();

private:
    QCoro::Task<std::shared_ptr<SecureStore>> choose();

    SecureStoreChoiceOptions options_;
    std::shared_ptr<SecureStore> chosen_;
    std::shared_ptr<async::Completion> choosing_;
};

// The process's one store, made on first use with the default options.
std::shared_ptr<SecureStore> defaultSecureStore();

}  // namespace app
