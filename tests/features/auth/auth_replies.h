#pragma once

// What the sign-in tests share: the values a user types and the server's refusals of a log-in.

#include "protocol/auth_modules/sign_in_idp/sign_in_idp.h"
#include "protocol/auth_modules/sms_core/sms_core.h"
#include "protocol/serializer/protocol.h"
#include "widget_test_helpers.h"

#include <QByteArray>
#include <QString>

namespace auth_test {

// A password that meets every rule of the policy.
inline const QString strongPassword = QStringLiteral("Abcdefgh123!");
inline const QString agreementVersion = QStringLiteral("v1");
inline const QString phone = QStringLiteral("13800138000");

// The body of the server's refusal of an e-mail log-in for `reason`.
inline QByteArray loginRefusal(protocol::EmailLoginExceptionReason reason) {
    protocol::EmailLoginException refused;
    refused.reason = reason;
    return app_test::jsonText(protocol::Protocol::instance().wrapInEnvelope(refused));
}

// The body of the server's refusal of an SMS log-in for `reason`.
inline QByteArray loginRefusal(protocol::SmsLoginExceptionReason reason) {
    protocol::SmsLoginException refused;
    refused.reason = reason;
    return app_test::jsonText(protocol::Protocol::instance().wrapInEnvelope(refused));
}

}  // namespace auth_test
