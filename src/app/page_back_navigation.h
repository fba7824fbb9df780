#pragma once

// The ways back from a page the router pushed over another, or that replaced the stack: a back
// control in the page's own header, and Escape, Alt+Left and the mouse's back button when
// nothing else in the window takes them. Keys and mouse go through the page's back control when
// it has one, so that a page that asks before leaving asks them too. A page alone on the stack
// leads to the home; the home and the sign-in pages get none of this.

#include <QObject>

class QEvent;
class QKeyEvent;
class QWidget;

namespace router {
class PageStack;
}
namespace ui {
class Header;
}

namespace app {

class FBackButton;

class PageBackNavigation : public QObject {
    Q_OBJECT

public:
    // Watches the stack's window for as long as the stack lives.
    explicit PageBackNavigation(router::PageStack *stack);

    // The back control in the page's own header (the header of its outermost scaffold), else the
    // one the page marks as its way back; none when it has neither.
    static FBackButton *backControlOf(const QWidget *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addBackControl(ui::Header *header);
    bool keyLeaves(const QKeyEvent &event) const;
    bool overlayOpen() const;
    void leave();

    router::PageStack *stack_;
};

}  // namespace app
