#pragma once

// The application's 27 routes behind the sign-in redirect, their error pages and the small
// wrappers that adapt route parameters to the pages of other parts.

#include "lib/router/router.h"
#include "lib/state/state.h"
#include "lib/state_widgets/consumer.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>

class QStackedLayout;

namespace router {
class PageStack;
}

namespace app {

// The router of the run, refreshed on every state of authGateProvider; disposed when unwatched.
extern const state::Provider<std::shared_ptr<router::Router>> appRouterProvider;

// The routes in their order, for a router made elsewhere (tests make their own).
QList<router::Route> appRoutes();
// The page for a location that no route names.
QWidget *appRouteErrorPage(const router::RouteMatch &match);

// The e-mail sign-in flow: a loading page while the controller is busy, else the page of its
// screen, cross-faded over 300 ms.
class AuthShell : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMs = 300;
    explicit AuthShell(QWidget *parent = nullptr);
    QWidget *currentPage() const;

private:
    void refresh();

    state::Consumer consumer_;
    QStackedLayout *layout_;
    QWidget *loading_;
    QPointer<QWidget> page_;
    int screen_ = -1;
};

// What a data detail wrapper shows: the spinner, a failure, the item's page, or the notice that
// the item is not in the list.
enum class DataDetailShown { nothing, loading, error, page, missing };

class AuthorDataDetailWrapper : public QWidget {
    Q_OBJECT

public:
    explicit AuthorDataDetailWrapper(std::int64_t spectrumProductId, QWidget *parent = nullptr);

private:
    void refresh();

    std::int64_t spectrumProductId_;
    state::Consumer consumer_;
    QPointer<QWidget> shown_;
    DataDetailShown shownKind_ = DataDetailShown::nothing;
};

class StudentDataDetailWrapper : public QWidget {
    Q_OBJECT

public:
    explicit StudentDataDetailWrapper(std::int64_t accessId, QWidget *parent = nullptr);

private:
    void refresh();

    std::int64_t accessId_;
    state::Consumer consumer_;
    QPointer<QWidget> shown_;
    DataDetailShown shownKind_ = DataDetailShown::nothing;
};

// The learning page; publishes the access id in routeLearningAccessIdProvider a turn later.
class LearningPageWrapper : public QWidget {
    Q_OBJECT

public:
    explicit LearningPageWrapper(std::int64_t accessId, QWidget *parent = nullptr);

private:
    std::int64_t accessId_;
    state::Consumer consumer_;
};

}  // namespace app
