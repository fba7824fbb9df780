#pragma once

// The scroll area of a node editor page. While the detached toolbar's handle hangs under the
// page's top, the viewport starts below it, so that the handle never lies over the page's
// content; the content stays where it stands in the window as that band comes and goes.

#include <QScrollArea>

namespace node_editor {

class NodeEditScrollArea : public QScrollArea {
    Q_OBJECT

public:
    using QScrollArea::QScrollArea;

    // The band along the top kept out of the viewport; 0 for none, a negative value counts as 0.
    void setTopInset(int pixels);
    int topInset() const { return topInset_; }

private:
    int topInset_ = 0;
};

}  // namespace node_editor
