#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

struct LearningPage : later::LaterPage {
    LearningPage()
        : LaterPage(QStringLiteral("LearningPage")) {}
};
struct SearchSpectrumProductPage : later::LaterPage {
    SearchSpectrumProductPage()
        : LaterPage(QStringLiteral("SearchSpectrumProductPage")) {}
};

// The learner's list of learned spectrums, in the home's spectrum tab.
struct ViewerClient : later::LaterPage {
    ViewerClient()
        : LaterPage(QStringLiteral("ViewerClient")) {}
};

}  // namespace app
