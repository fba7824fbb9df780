/*
 * A base button that sets up focus, cursor and hover for its subclasses and turns Enter into a
 * click where its key mode allows. Hover changes only set a flag and request a repaint, which the
 * subclass's painting can read.
 */
#include "lib/ui/pressable.h"

#include <QEnterEvent>
#include <QKeyEvent>

namespace ui {

Pressable::Pressable(QWidget *parent, Keys keys)
    : QAbstractButton(parent)
    , keys_(keys) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pressable::keyPressEvent(QKeyEvent *event) {
    if (keys_ == Keys::spaceAndEnter &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A held key clicks once: its repeats are swallowed here too, never reaching the base
        // class.
        if (!event->isAutoRepeat())
            animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void Pressable::enterEvent(QEnterEvent *event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Pressable::leaveEvent(QEvent *event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace ui
