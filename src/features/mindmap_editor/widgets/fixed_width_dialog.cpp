/*
 * Sizes and centres a dialog's card, taking the width as given and working the height out from it.
 */
#include "features/mindmap_editor/widgets/fixed_width_dialog.h"

#include <algorithm>

namespace mindmap_editor {

FixedWidthDialog::FixedWidthDialog(QWidget *window, const QString &title, QWidget *body,
                                   int cardWidth, bool dismissible)
    : ui::Dialog(window, title, body, dismissible)
    , cardWidth_(cardWidth) {}

void FixedWidthDialog::layoutContent() {
    QWidget *card = this->card();
    // For a cardWidth_ of 480 in a dialog 400 wide this gives min(480, 368) = 368; the floor of 0
    // catches a dialog narrower than 32.
    const int width = std::max(0, std::min(cardWidth_, this->width() - 32));
    const int wanted =
        card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    const int height = std::min(wanted, this->height() - 32);
    card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

}  // namespace mindmap_editor
