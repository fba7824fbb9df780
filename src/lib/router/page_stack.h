#pragma once

// Shows the router's stack: one page per entry, the top one visible. Entries that stay in the
// stack keep their pages (and their state) across navigations; the others are destroyed.
// Sheets and dialogs open in the window belong to the page below a pushed one: they are hidden
// while it is shown and come back when it is popped, as routes stacked over them would.
// A double click whose first click made another page come on top (a "确定" that closes its
// page, a tile that opens one) does not reach the page now under the pointer: its second
// click belongs to the control that is gone.

#include "lib/router/router.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QStackedLayout;

namespace router {

class PageStack : public QWidget {
    Q_OBJECT

public:
    using ErrorPage = std::function<QWidget *(const RouteMatch &match)>;

    // Without an error page builder, an unknown location shows its error as plain text.
    explicit PageStack(Router *router, ErrorPage errorPage = {}, QWidget *parent = nullptr);

    Router *router() const { return router_; }
    QWidget *topPage() const;
    int pageCount() const { return int(pages_.size()); }
    // Where a page stands from the bottom (0); -1 for a widget that is none of the pages.
    int indexOf(const QWidget *page) const;

    // Whether the page (or the page a widget sits in) is the top of its stack.
    static bool isTopmost(const QWidget *widget);
    // The router of the stack a widget sits in, or, for a widget in a sheet or dialog, of the
    // stack of its window; none outside any stack.
    static Router *routerOf(const QWidget *widget);
    // Whether a widget inside a page stack still sits in one of its pages: a stack takes a page
    // it leaves out of its layout at once but deletes it only later. True outside any stack.
    static bool isMounted(const QWidget *widget);

signals:
    void topPageChanged(QWidget *page);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QString location;
        const Route *route;
        std::shared_ptr<const PushedPage> pushed;
        QPointer<QWidget> page;
        // The overlays that were open when this page was pushed over them, bottom first.
        std::vector<QPointer<QWidget>> covered;
        // The widget of a covered overlay that had the keyboard, which it gets back uncovered.
        QPointer<QWidget> coveredFocus;
    };

    void sync();
    QWidget *build(const RouteMatch &match);
    // The page of this stack a widget sits in; none for a widget outside its pages.
    QWidget *pageOf(const QWidget *widget) const;

    Router *router_;
    ErrorPage errorPage_;
    QStackedLayout *layout_;
    std::vector<Entry> pages_;
    // The page the last press went to; none for a press elsewhere (a sheet, another window) or
    // on a page that has gone. A double click counts only on the page its first click was on.
    QPointer<QWidget> pressedPage_;
};

}  // namespace router
