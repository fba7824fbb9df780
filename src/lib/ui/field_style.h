#pragma once

// What the text field and the select share (not part of the public set): Qt's line edit and
// combo box take their colours from the palette; the border and radius come from a small style
// sheet refreshed with the theme.

#include <QEvent>
#include <QObject>
#include <QString>
#include <QWidget>

#include <utility>

namespace ui {

struct Theme;

QString fieldStyle(const Theme &t, bool error, const char *type);

// Restyles a field whenever the window's theme changes.
template <class Refresh>
void followTheme(QWidget *widget, Refresh refresh) {
    // The host may appear after the widget is made (when it is put into a window): check on
    // every polish and palette change.
    class Filter : public QObject {
    public:
        Filter(QWidget *w, Refresh r)
            : QObject(w)
            , refresh_(std::move(r)) {}
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::PaletteChange || event->type() == QEvent::Polish ||
                event->type() == QEvent::ParentChange)
                refresh_();
            return false;
        }

    private:
        Refresh refresh_;
    };
    widget->installEventFilter(new Filter(widget, std::move(refresh)));
}

}  // namespace ui
