#pragma once

// Built later; shows its name until then.

#include "app/later/later_page.h"

#include <cstdint>

namespace app {

struct PresentationPage : later::LaterPage {
    explicit PresentationPage(std::int64_t spectrumIdValue)
        : LaterPage(QStringLiteral("PresentationPage"))
        , spectrumId(spectrumIdValue) {}
    std::int64_t spectrumId;
};

}  // namespace app
