#pragma once

// Pages built later; each shows its name until then.

#include "app/later/later_page.h"

namespace app {

// The split workspace's panes.
struct MindmapPanel : later::LaterPage {
    MindmapPanel()
        : LaterPage(QStringLiteral("MindmapPanel")) {}
};
struct NodeEditorPanel : later::LaterPage {
    NodeEditorPanel()
        : LaterPage(QStringLiteral("NodeEditorPanel")) {}
};
struct MindmapEditPage : later::LaterPage {
    MindmapEditPage()
        : LaterPage(QStringLiteral("MindmapEditPage")) {}
};

}  // namespace app
