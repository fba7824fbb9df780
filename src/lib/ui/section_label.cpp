/*
 * Makes a section title by changing only the size and weight in a plain label's own font.
 */
#include "lib/ui/section_label.h"

#include "lib/ui/plain_label.h"

#include <QFont>
#include <QLabel>

namespace ui {

QLabel *sectionLabel(const QString &text, QWidget *parent) {
    QLabel *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(14);
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace ui
