#include "features/flow_editor/save_dialog.h"

#include "lib/ui/overlays.h"
#include "lib/ui/wrapped_lines.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <memory>

namespace flow_editor {

namespace {

// Scrolled to its end, the view stays there while rows measured near the end take another
// height than estimated.
void keepAtEnd(QScrollBar *bar) {
    auto atEnd = std::make_shared<bool>(false);
    QObject::connect(bar, &QAbstractSlider::valueChanged, bar, [bar, atEnd](int value) {
        *atEnd = value > bar->minimum() && value == bar->maximum();
    });
    QObject::connect(bar, &QAbstractSlider::rangeChanged, bar, [bar, atEnd](int, int maximum) {
        if (*atEnd)
            bar->setValue(maximum);
    });
}

}  // namespace

ui::Dialog *saveDialog(QWidget *window, const node_editing::SaveDialogPrompt &prompt) {
    const int maxHeight = int(window->height() * 0.6);
    // The intro in the dialog's font, then the messages a little smaller.
    auto *lines =
        new ui::WrappedLines(QStringList{prompt.intro} + prompt.lines,
                             {.leadRows = 1, .linePixelSize = 13, .spacing = 6}, maxHeight);
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("saveDialogScroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(lines);
    keepAtEnd(area->verticalScrollBar());
    // The card's inner width, less the scroll bar's place.
    const int width = ui::Dialog::cardWidth(ui::Dialog::maxWidth, window->width()) - 64;
    area->setMaximumHeight(maxHeight);
    area->setMinimumHeight(std::min(lines->heightForWidthUpTo(width, maxHeight), maxHeight));
    return new ui::Dialog(window, prompt.title, area);
}

}  // namespace flow_editor
