#pragma once

// Counts the paint events a watched widget gets: a GUI benchmark that times the frame Qt paints
// on its own shows with it that the frame was painted in the timed turn.

#include <QEvent>
#include <QObject>

namespace bench {

class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

}  // namespace bench
