#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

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

}  // namespace app
