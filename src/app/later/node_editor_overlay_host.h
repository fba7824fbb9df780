#pragma once

// Built later: the detached node-editor toolbar and the secondary overlay above a page.

#include "app/later/later_page.h"

namespace app {

struct NodeEditorOverlayOptions {
    bool detachedToolbar = false;
    bool secondaryOverlay = false;
};

class NodeEditorOverlayHost : public later::LaterHost {
    Q_OBJECT

public:
    NodeEditorOverlayHost(QWidget *child, NodeEditorOverlayOptions options)
        : LaterHost(QStringLiteral("NodeEditorOverlayHost"), child)
        , detachedToolbar(options.detachedToolbar)
        , secondaryOverlay(options.secondaryOverlay) {}
    const bool detachedToolbar;
    const bool secondaryOverlay;
};

}  // namespace app
