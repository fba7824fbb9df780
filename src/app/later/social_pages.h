#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

// The home's social tab.
struct Socializes : later::LaterPage {
    Socializes()
        : LaterPage(QStringLiteral("Socializes")) {}
};

}  // namespace app
