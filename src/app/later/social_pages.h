#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

struct InviteCodeManagementPage : later::LaterPage {
    InviteCodeManagementPage()
        : LaterPage(QStringLiteral("InviteCodeManagementPage")) {}
};

// The home's social tab.
struct Socializes : later::LaterPage {
    Socializes()
        : LaterPage(QStringLiteral("Socializes")) {}
};

}  // namespace app
