#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace app {

// The user's consent to the user agreement, per agreement version, as stored on this machine.
class AgreementStorage {
public:
    virtual ~AgreementStorage() = default;
    // Whether the stored accepted version equals `version` exactly.
    virtual QCoro::Task<bool> hasAcceptedVersion(QString version) = 0;
};

}  // namespace app
