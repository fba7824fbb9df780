#include "app/page_back_navigation.h"

#include "lib/router/page_stack.h"
#include "lib/ui/buttons.h"
#include "lib/ui/layout.h"
#include "lib/ui/overlays.h"
#include "widgets/shared/app_controls.h"
#include "widgets/shared/app_dialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace app {

namespace {

// The page of the stack a widget sits in.
QWidget *pageOf(const router::PageStack *stack, QWidget *widget) {
    for (QWidget *at = widget; at; at = at->parentWidget())
        if (at->parentWidget() == stack)
            return at;
    return nullptr;
}

// A page's own header is its outermost scaffold's: scaffolds nested deeper (a tab, a pane) have
// headers of their own that are not the page's way out.
bool isPageHeader(const ui::Header *header, const QWidget *page) {
    const auto *scaffold = qobject_cast<const ui::Scaffold *>(header->parentWidget());
    if (!scaffold || scaffold->header() != header)
        return false;
    for (const QWidget *at = scaffold; at && at != page; at = at->parentWidget())
        if (at != scaffold && qobject_cast<const ui::Scaffold *>(at))
            return false;
    return true;
}

// Text input keeps its own Escape (it clears, cancels a composition, or means nothing there, but
// never "leave"); read-only text turns input methods off and so does not count.
bool editsText(const QWidget *widget) {
    return widget && widget->testAttribute(Qt::WA_InputMethodEnabled);
}

}  // namespace

PageBackNavigation::PageBackNavigation(router::PageStack *stack)
    : QObject(stack)
    , stack_(stack) {
    // Headers may appear in a page after it is built (wrappers that load first), and keys reach
    // the window only once no widget took them: both are seen from the application.
    qApp->installEventFilter(this);
    // A page that comes alone into an empty stack is shown before the stack counts it.
    connect(stack_, &router::PageStack::topPageChanged, this, [this](QWidget *top) {
        for (auto *header : top->findChildren<ui::Header *>())
            if (header->isVisible())
                addBackControl(header);
    });
}

FBackButton *PageBackNavigation::backControlOf(const QWidget *page) {
    if (!page)
        return nullptr;
    for (auto *header : page->findChildren<ui::Header *>())
        if (isPageHeader(header, page) && header->isVisibleTo(page))
            if (auto *back = header->findChild<FBackButton *>())
                return back;
    for (auto *back : page->findChildren<FBackButton *>())
        if (back->isPageBackControl() && back->isVisibleTo(page))
            return back;
    return nullptr;
}

bool PageBackNavigation::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Show:
        if (auto *header = qobject_cast<ui::Header *>(watched))
            addBackControl(header);
        break;
    case QEvent::KeyPress:
        // Seen here only after the focus widget and its ancestors let the key go.
        if (watched == stack_->window() && keyLeaves(*static_cast<QKeyEvent *>(event)) &&
            canLeaveTopPage(*stack_->router())) {
            leave();
            return true;
        }
        break;
    case QEvent::MouseButtonPress: {
        // The back button means back wherever the pointer is; taken before any widget sees it.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::BackButton && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == stack_->window() && !overlayOpen() &&
            canLeaveTopPage(*stack_->router())) {
            leave();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PageBackNavigation::addBackControl(ui::Header *header) {
    QWidget *page = pageOf(stack_, header);
    const int index = page ? stack_->indexOf(page) : -1;
    // A page alone on the stack has a way back too, unless it is where back leads.
    const bool alone =
        index == 0 && stack_->router()->stack().size() == 1 && canLeaveTopPage(*stack_->router());
    if ((index < 1 && !alone) || !isPageHeader(header, page) || header->findChild<FBackButton *>())
        return;
    auto *back = new FBackButton();
    header->insertLeading(0, back);
    // The header is being shown: show the control with it rather than a turn later.
    back->show();
}

bool PageBackNavigation::keyLeaves(const QKeyEvent &event) const {
    // A held key would leave page after page.
    if (event.isAutoRepeat())
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool escape = event.key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
    const bool altLeft = event.key() == Qt::Key_Left && modifiers == Qt::AltModifier;
    const bool backKey = event.key() == Qt::Key_Back;
    if (!escape && !altLeft && !backKey)
        return false;
    // An overlay that let the key through (one that is not dismissible) still holds the page.
    if (overlayOpen())
        return false;
    return !(escape && editsText(QApplication::focusWidget()));
}

bool PageBackNavigation::overlayOpen() const {
    // One hidden under a page pushed over it (a sheet that opened the page) holds nothing.
    const QList<ui::Overlay *> open = ui::Overlay::openOverlays(stack_->window());
    return std::any_of(open.cbegin(), open.cend(),
                       [](const ui::Overlay *overlay) { return overlay->isVisible(); });
}

void PageBackNavigation::leave() {
    // The page's own control may ask first, or do something else than a pop.
    if (FBackButton *back = backControlOf(stack_->topPage())) {
        back->button()->click();
        return;
    }
    leaveTopPage(*stack_->router());
}

}  // namespace app
