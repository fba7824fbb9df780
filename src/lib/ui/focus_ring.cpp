#include "lib/ui/focus_ring.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QWidget>

namespace ui {
namespace {

// One per application: the keyboard and the pointer are the application's, not a widget's.
class FocusVisibility : public QObject {
public:
    explicit FocusVisibility(QObject *parent)
        : QObject(parent) {}

    bool visible() const { return visible_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
            keyboardLast_ = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            keyboardLast_ = false;
            setVisible(false);
            break;
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason:
                setVisible(true);
                break;
            case Qt::MouseFocusReason:
                setVisible(false);
                break;
            case Qt::ActiveWindowFocusReason:
                // The same widget getting its focus back: it looks as it did.
                break;
            default:
                setVisible(keyboardLast_);
                break;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void setVisible(bool visible) {
        if (visible == visible_)
            return;
        visible_ = visible;
        if (QWidget *focused = QApplication::focusWidget())
            focused->update();
    }

    bool visible_ = false;
    bool keyboardLast_ = false;
};

QPointer<FocusVisibility> &tracker() {
    static QPointer<FocusVisibility> instance;
    return instance;
}

// Installed with the application, so it has seen every focus change when a ring is painted.
void installFocusVisibility() {
    tracker() = new FocusVisibility(qApp);
    qApp->installEventFilter(tracker());
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installFocusVisibility)

bool showsFocusRing(const QWidget *widget) {
    return widget->hasFocus() && tracker() && tracker()->visible();
}

}  // namespace ui
