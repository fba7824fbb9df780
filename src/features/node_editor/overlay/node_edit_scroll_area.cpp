#include "features/node_editor/overlay/node_edit_scroll_area.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace node_editor {

void NodeEditScrollArea::setTopInset(int pixels) {
    pixels = std::max(0, pixels);
    if (pixels == topInset_)
        return;
    QScrollBar *bar = verticalScrollBar();
    // The viewport's top moves by the change: the content moves back by as much.
    const int kept = bar->value() + (pixels - topInset_);
    topInset_ = pixels;
    setViewportMargins(0, pixels, 0, 0);
    // The range follows the viewport's new height before the value is set in it.
    QResizeEvent resized(size(), size());
    QScrollArea::resizeEvent(&resized);
    bar->setValue(kept);
}

}  // namespace node_editor
