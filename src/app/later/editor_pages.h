#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

// The split workspace's node editor pane.
struct NodeEditorPanel : later::LaterPage {
    NodeEditorPanel()
        : LaterPage(QStringLiteral("NodeEditorPanel")) {}
};

}  // namespace app
