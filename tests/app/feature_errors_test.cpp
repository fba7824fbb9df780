#include "app/feature_errors.h"
#include "error_expectations.h"
#include "protocol/auth_modules/sms_core/sms_core.h"

#include <gtest/gtest.h>

namespace {

using app::AppErrorCode;

// The start-up's registration reaches the rules of the features declared with ERROR_RULES: a
// failure that only a feature's table knows comes out as that table says.
TEST(FeatureErrorRules, StartUpRegistersTheDeclaredFeaturesRules) {
    app::registerFeatureErrorRules();
    protocol::SmsLoginException smsLogin;
    smsLogin.reason = protocol::SmsLoginExceptionReason::passwordRequired;
    const struct Row {
        const char *feature;
        std::exception_ptr error;
        app_test::Expected expected;
    } rows[] = {
        {"auth",
         app_test::thrown(smsLogin),
         {"ValidationException", AppErrorCode::passwordRequired, smsLogin.toString(),
          QStringLiteral("请设置短信密码后继续")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.feature);
        app_test::expectClassified(row.error, row.expected);
    }
}

}  // namespace
