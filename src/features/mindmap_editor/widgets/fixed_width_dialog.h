#pragma once

// A dialog whose card keeps one width (16 from each edge of a narrower window) and is as tall
// as its content needs at that width.

#include "lib/ui/overlays.h"

namespace mindmap_editor {

class FixedWidthDialog : public ui::Dialog {
    Q_OBJECT

public:
    FixedWidthDialog(QWidget *window, const QString &title, QWidget *body, int cardWidth,
                     bool dismissible = true);

protected:
    void layoutContent() override;

private:
    int cardWidth_;
};

}  // namespace mindmap_editor
