#pragma once

// The text a widget's tooltip shows, as its reader sees it: asked for as a pointer resting on the
// widget asks, and read from the tooltip's label the way the label draws it (markup as markup).

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace test_support {

inline QString shownToolTip(QWidget *widget, QPoint at = {}) {
    const QPoint local = at.isNull() ? widget->rect().center() : at;
    QHelpEvent help(QEvent::ToolTip, local, widget->mapToGlobal(local));
    QApplication::sendEvent(widget, &help);
    if (!QToolTip::isVisible())
        return {};
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *label = qobject_cast<QLabel *>(top);
        if (!label || label->objectName() != QLatin1String("qtooltip_label") || !label->isVisible())
            continue;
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

}  // namespace test_support
