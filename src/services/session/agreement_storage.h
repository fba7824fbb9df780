#pragma once

// Consent to the user agreement and privacy policy, remembered per agreement version on this
// machine: a new version in the configuration asks again, and crash reports are sent only while
// the version in force is accepted.

#include "lib/state/state.h"
#include "services/core/preferences.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace app {

struct AppConfig;

inline const char *const acceptedAgreementVersionKey = "accepted_agreement_version";
inline const char *const cachedAgreementTextKey = "cached_agreement_text";

// The version in force when the configuration names none.
inline const QString defaultAgreementVersion = QStringLiteral("2026-03-10");

// The agreement shipped with the program, for a configuration without a text.
const QString &builtInAgreementText();

// The user's consent to the user agreement, per agreement version, as stored on this machine.
class AgreementStorage {
public:
    virtual ~AgreementStorage() = default;

    virtual QCoro::Task<std::optional<QString>> getAcceptedVersion() = 0;
    // Whether the stored accepted version equals `version` exactly.
    virtual QCoro::Task<bool> hasAcceptedVersion(QString version) = 0;
    virtual QCoro::Task<> saveAcceptedVersion(QString version) = 0;
    virtual QCoro::Task<> cacheAgreementText(QString text) = 0;
    virtual QCoro::Task<std::optional<QString>> getCachedAgreementText() = 0;
    // Forgets the accepted version; the cached text stays.
    virtual QCoro::Task<> clear() = 0;
};

// The consent in the preferences store. No operation fails: each logs its failure and answers
// as if nothing were stored.
class PreferencesAgreementStorage : public AgreementStorage {
public:
    explicit PreferencesAgreementStorage(PreferencesOpener opener = {})
        : opener_(std::move(opener)) {}

    QCoro::Task<std::optional<QString>> getAcceptedVersion() override;
    QCoro::Task<bool> hasAcceptedVersion(QString version) override;
    QCoro::Task<> saveAcceptedVersion(QString version) override;
    QCoro::Task<> cacheAgreementText(QString text) override;
    QCoro::Task<std::optional<QString>> getCachedAgreementText() override;
    QCoro::Task<> clear() override;

private:
    PreferencesOpener opener_;
};

// The one agreement storage of the run, kept for the whole run.
inline const state::Provider<std::shared_ptr<AgreementStorage>>
    agreementStorageProvider("agreementStorageProvider",
                             [](state::Ref &) -> std::shared_ptr<AgreementStorage> {
                                 return std::make_shared<PreferencesAgreementStorage>();
                             });

// The configured "agreementVersion" as given (spaces kept) when it is not blank, else the
// default version.
QString getEffectiveAgreementVersion(const AppConfig &config);

// The configured "agreementText" when it is not blank, else the text cached at the last
// acceptance when it is not blank, else the built-in text.
QCoro::Task<QString> getEffectiveAgreementText(AppConfig config,
                                               std::shared_ptr<AgreementStorage> storage);

// A sign-in page's consent flag when it opens: whether the version in force was accepted.
QCoro::Task<bool> hasAcceptedEffectiveVersion(AppConfig config,
                                              std::shared_ptr<AgreementStorage> storage);

// What every sign-in page does after it set its own consent flag: accepting stores the version
// in force and the configured text (when there is one); withdrawing forgets the version. The
// writes are started here and not awaited.
void applyAgreementConsent(bool accepted, const AppConfig &config,
                           std::shared_ptr<AgreementStorage> storage);

}  // namespace app
