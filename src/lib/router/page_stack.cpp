#include "lib/router/page_stack.h"

#include "lib/ui/overlays.h"

#include <QApplication>
#include <QLabel>
#include <QStackedLayout>

namespace router {

PageStack::PageStack(Router *router, ErrorPage errorPage, QWidget *parent)
    : QWidget(parent)
    , router_(router)
    , errorPage_(std::move(errorPage))
    , layout_(new QStackedLayout(this)) {
    connect(router_, &Router::stackChanged, this, &PageStack::sync);
    // Presses go straight to the widget under the pointer: only the application sees them all.
    qApp->installEventFilter(this);
    sync();
}

QWidget *PageStack::pageOf(const QWidget *widget) const {
    for (const QWidget *at = widget; at; at = at->parentWidget())
        if (at->parentWidget() == this)
            return indexOf(at) >= 0 ? const_cast<QWidget *>(at) : nullptr;
    return nullptr;
}

bool PageStack::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) ||
        !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    QWidget *page = pageOf(widget);
    // A press a page's widget ignores travels up through the page to this stack and beyond:
    // the page it started in counts.
    if (!page && (widget == this || widget->isAncestorOf(this)))
        return false;
    if (type == QEvent::MouseButtonPress) {
        pressedPage_ = page;
        return false;
    }
    // The second press of a double click comes as this event alone. When its first click went
    // to a page that has left or was covered since, or to a sheet or another window, nothing
    // on this page was pressed.
    return page && pressedPage_ != page;
}

QWidget *PageStack::build(const RouteMatch &match) {
    if (match.pushed)
        return match.pushed->build();
    if (match.route && match.route->build)
        return match.route->build(match);
    if (errorPage_)
        return errorPage_(match);
    auto *label = new QLabel(match.error);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void PageStack::sync() {
    const QList<RouteMatch> &stack = router_->stack();
    // Keep the pages of the entries that are still in place at the bottom of the stack.
    std::size_t kept = 0;
    while (kept < pages_.size() && kept < std::size_t(stack.size()) && pages_[kept].page &&
           pages_[kept].location == stack[qsizetype(kept)].location &&
           pages_[kept].route == stack[qsizetype(kept)].route &&
           pages_[kept].pushed == stack[qsizetype(kept)].pushed)
        ++kept;
    std::vector<QPointer<QWidget>> uncovered;
    QPointer<QWidget> refocus;
    while (pages_.size() > kept) {
        if (QWidget *page = pages_.back().page) {
            layout_->removeWidget(page);
            page->deleteLater();
        }
        auto &covered = pages_.back().covered;
        uncovered.insert(uncovered.begin(), covered.begin(), covered.end());
        if (pages_.back().coveredFocus)
            refocus = pages_.back().coveredFocus;
        pages_.pop_back();
    }
    for (const QPointer<QWidget> &widget : uncovered) {
        auto *overlay = qobject_cast<ui::Overlay *>(widget.data());
        if (overlay && !overlay->isFinished()) {
            overlay->show();
            overlay->raise();
        }
    }
    if (refocus && refocus->isVisible())
        refocus->setFocus(Qt::OtherFocusReason);
    for (qsizetype index = qsizetype(kept); index < stack.size(); ++index) {
        Entry entry{stack[index].location, stack[index].route, stack[index].pushed, nullptr, {}};
        // A page pushed over others covers what is open in the window.
        if (!pages_.empty())
            for (ui::Overlay *overlay : ui::Overlay::openOverlays(this))
                if (overlay->isVisible()) {
                    // A hidden overlay would keep the keyboard (it passes the focus on among its
                    // own widgets) and take the keys meant for the page: it gives it up first.
                    QWidget *focus = QApplication::focusWidget();
                    if (focus && overlay->isAncestorOf(focus)) {
                        entry.coveredFocus = focus;
                        focus->clearFocus();
                    }
                    overlay->hide();
                    entry.covered.emplace_back(overlay);
                }
        entry.page = build(stack[index]);
        layout_->addWidget(entry.page);
        pages_.push_back(std::move(entry));
    }
    if (QWidget *top = topPage()) {
        layout_->setCurrentWidget(top);
        emit topPageChanged(top);
    }
}

QWidget *PageStack::topPage() const {
    return pages_.empty() ? nullptr : pages_.back().page.data();
}

int PageStack::indexOf(const QWidget *page) const {
    for (std::size_t index = 0; index < pages_.size(); ++index)
        if (page && pages_[index].page == page)
            return int(index);
    return -1;
}

Router *PageStack::routerOf(const QWidget *widget) {
    for (const QWidget *at = widget; at; at = at->parentWidget())
        if (const auto *stack = qobject_cast<const PageStack *>(at))
            return stack->router();
    // A sheet or dialog floats over its window's pages: it navigates with their router.
    if (widget && ui::Overlay::enclosing(widget))
        if (const auto *stack = widget->window()->findChild<const PageStack *>())
            return stack->router();
    return nullptr;
}

bool PageStack::isMounted(const QWidget *widget) {
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        const auto *stack = qobject_cast<const PageStack *>(at->parentWidget());
        if (!stack)
            continue;
        return stack->layout() && stack->layout()->indexOf(const_cast<QWidget *>(at)) >= 0;
    }
    return true;
}

bool PageStack::isTopmost(const QWidget *widget) {
    for (const QWidget *current = widget; current; current = current->parentWidget())
        if (const auto *stack = qobject_cast<const PageStack *>(current->parentWidget()))
            return stack->topPage() == current;
    return false;
}

}  // namespace router
