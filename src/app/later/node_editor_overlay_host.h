#pragma once

// Built later: the detached node-editor toolbar and the secondary overlay above a page.

#include "app/later/later_page.h"

namespace app {

class NodeEditorOverlayHost : public later::LaterHost {
    Q_OBJECT

public:
    NodeEditorOverlayHost(QWidget *child, bool detachedToolbarValue, bool secondaryOverlayValue)
        : LaterHost(QStringLiteral("NodeEditorOverlayHost"), child)
        , detachedToolbar(detachedToolbarValue)
        , secondaryOverlay(secondaryOverlayValue) {}
    const bool detachedToolbar;
    const bool secondaryOverlay;
};

}  // namespace app
