#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

struct SignedHomePage : later::LaterPage {
    SignedHomePage()
        : LaterPage(QStringLiteral("SignedHomePage")) {}
};
struct PickUserTypeView : later::LaterPage {
    PickUserTypeView()
        : LaterPage(QStringLiteral("PickUserTypeView")) {}
};

}  // namespace app
