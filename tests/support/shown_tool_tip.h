#pragma once

// The text a widget's tooltip shows, as its reader sees it: asked for as a pointer resting on the
// widget asks, and read from the tooltip's label the way the label draws it (markup as markup);
// the painted bubble of a ui::Tooltip as the pointer resting on its target shows it.

#include "lib/ui/overlays.h"
#include "support/drain_events.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace test_support {

// The painted bubble of a ui::Tooltip of `text` on a target placed in `window` at `at`, as the
// pointer resting on the target shows it; null when none shows.
inline QWidget *shownBubble(QWidget *window, const QString &text, QPoint at) {
    auto *target = new QLabel(QStringLiteral("悬停"), window);
    target->setGeometry(QRect(at, QSize(60, 24)));
    target->show();
    auto *tip = new ui::Tooltip(target, text, {0, 0, 600'000});
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(target, &enter);
    drainEvents();
    return tip->isShowing() ? tip->bubble() : nullptr;
}

// Qt's tooltip while one shows; null otherwise.
inline QLabel *shownToolTipLabel() {
    if (!QToolTip::isVisible())
        return nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *label = qobject_cast<QLabel *>(top);
        if (label && label->objectName() == QLatin1String("qtooltip_label") && label->isVisible())
            return label;
    }
    return nullptr;
}

inline QString shownToolTip(QWidget *widget, QPoint at = {}) {
    const QPoint local = at.isNull() ? widget->rect().center() : at;
    QHelpEvent help(QEvent::ToolTip, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &help);
    if (QLabel *label = shownToolTipLabel()) {
        const QString text = label->text();
        const bool rich = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (!rich)
            return text;
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
    return {};
}

// A tooltip's text without what its lines were broken at (white space, zero-width spaces) and
// without the format controls a cut closes: two texts compare alike whatever width broke them.
inline QString unbrokenText(QString text) {
    text.removeIf([](QChar character) {
        return character.isSpace() || character.category() == QChar::Other_Format;
    });
    return text;
}

}  // namespace test_support
