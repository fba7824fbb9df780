/*
 * Builds the save's message dialog around a single widget that holds the intro and all messages,
 * placed in a scroll area whose height follows the text up to a limit.
 */
#include "features/flow_editor/save_dialog.h"

#include "lib/ui/near_view_list.h"
#include "lib/ui/overlays.h"
#include "lib/ui/wrapped_lines.h"
#include "services/node_editing/solution_flow/solution_flow_edit_controller.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace flow_editor {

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
    ui::keepScrolledToEnd(area->verticalScrollBar());
    // The card's inner width, less the scroll bar's place.
    const int width = ui::Dialog::cardWidth(ui::Dialog::maxWidth, window->width()) - 64;
    area->setMaximumHeight(maxHeight);
    // Short text gets just the height it needs, while long text makes minimum and maximum equal
    // and scrolls. In a window 1000 high the limit is 600: lines needing 200 give a minimum of
    // 200, lines needing 5000 give 600.
    area->setMinimumHeight(std::min(lines->heightForWidthUpTo(width, maxHeight), maxHeight));
    return new ui::Dialog(window, prompt.title, area);
}

}  // namespace flow_editor
