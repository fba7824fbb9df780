#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

struct LearningPage : later::LaterPage {
    LearningPage()
        : LaterPage(QStringLiteral("LearningPage")) {}
};

}  // namespace app
