/*
 * Small pieces shared by the request pages: a notice centred in the space it gets, and a one-pixel
 * line drawn between rows.
 */
#include "features/social/requests/request_list_parts.h"

#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace social::detail {

QWidget *centredNotice(const QString &text, const QString &objectName, int pointSize) {
    auto *holder = new QWidget();
    auto *column = new QVBoxLayout(holder);
    auto *label = new ui::ToneLabel(text, ui::LabelTone::muted);
    label->setObjectName(objectName);
    // Zero or less keeps the label's own font size.
    if (pointSize > 0) {
        QFont font = label->font();
        font.setPointSize(pointSize);
        label->setFont(font);
    }
    column->addStretch(1);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return holder;
}

RowDivider::RowDivider() {
    setFixedHeight(1);
}

void RowDivider::paintEvent(QPaintEvent *) {
    // The colour is read at each paint, so a repaint picks up a changed theme.
    QPainter(this).fillRect(rect(), ui::themeOf(this).border);
}

}  // namespace social::detail
