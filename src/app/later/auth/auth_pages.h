#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

struct PhoneLoginPage : later::LaterPage {
    PhoneLoginPage()
        : LaterPage(QStringLiteral("PhoneLoginPage")) {}
};
struct PhonePasswordLoginPage : later::LaterPage {
    PhonePasswordLoginPage()
        : LaterPage(QStringLiteral("PhonePasswordLoginPage")) {}
};
struct PhonePasswordSetupPage : later::LaterPage {
    PhonePasswordSetupPage()
        : LaterPage(QStringLiteral("PhonePasswordSetupPage")) {}
};
struct PhoneBindPage : later::LaterPage {
    PhoneBindPage()
        : LaterPage(QStringLiteral("PhoneBindPage")) {}
};
struct EmailRegisterPage : later::LaterPage {
    EmailRegisterPage()
        : LaterPage(QStringLiteral("EmailRegisterPage")) {}
};
struct ValidatePage : later::LaterPage {
    ValidatePage()
        : LaterPage(QStringLiteral("ValidatePage")) {}
};
struct RegisterFinishPage : later::LaterPage {
    RegisterFinishPage()
        : LaterPage(QStringLiteral("RegisterFinishPage")) {}
};
struct PasswordResetPage : later::LaterPage {
    PasswordResetPage()
        : LaterPage(QStringLiteral("PasswordResetPage")) {}
};
struct ResetFinishPage : later::LaterPage {
    ResetFinishPage()
        : LaterPage(QStringLiteral("ResetFinishPage")) {}
};

}  // namespace app
