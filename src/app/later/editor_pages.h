#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

struct AuthorWorkspace : later::LaterPage {
    AuthorWorkspace()
        : LaterPage(QStringLiteral("AuthorWorkspace")) {}
};
struct MindmapEditPage : later::LaterPage {
    MindmapEditPage()
        : LaterPage(QStringLiteral("MindmapEditPage")) {}
};

}  // namespace app
