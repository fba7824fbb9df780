#pragma once

// A declarative router over a page stack. Routes are path patterns ("/mindmap/:spectrumId")
// with a name and a page builder; locations carry path parameters (percent-decoded), query
// members and an extra argument of any type. Every navigation, and refresh(), asks the redirect
// function first; a redirect that never settles ends on the error page instead of looping.
// A page can also be pushed by the function that builds it: it stands where the page below it
// stands and completes when it leaves the stack.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace async {
class Completion;
}  // namespace async

namespace router {

struct Route;

// A page pushed by its builder rather than by a location.
struct PushedPage {
    QString name;
    std::function<QWidget *()> build;
    // Completed once the page's entry has left the stack.
    std::shared_ptr<async::Completion> completion;
};

// Where the router stands: one entry of the page stack.
struct RouteMatch {
    QString location;  // as navigated to, after redirects
    QString path;
    const Route *route = nullptr;  // none: no route matches (the error page)
    QHash<QString, QString> pathParameters;
    QHash<QString, QString> queryParameters;
    std::any extra;
    QString error;  // why there is no route
    // Set for a page pushed by pushPage; its other fields are those of the entry below it.
    std::shared_ptr<const PushedPage> pushed;
};

struct Route {
    QString pattern;
    QString name;
    std::function<QWidget *(const RouteMatch &match)> build;
};

// Gives another location to go to instead, or none to stay.
using Redirect = std::function<std::optional<QString>(const RouteMatch &target)>;

class Router : public QObject {
    Q_OBJECT

public:
    static constexpr int maxRedirects = 10;

    Router(QList<Route> routes, const QString &initialLocation, Redirect redirect = {});
    ~Router() override;

    // Replaces the stack with the location.
    void go(const QString &location, std::any extra = {});
    // Puts the location on top of the stack.
    void push(const QString &location, std::any extra = {});
    // Puts a page built by `build` on top of the stack; the completion ends when its entry
    // leaves the stack (popped, or replaced by go() or a redirect). A router that goes ends it
    // on a later turn: nobody is resumed while things are being torn down, and nobody waits
    // for ever holding what it took along.
    std::shared_ptr<async::Completion> pushPage(const QString &name,
                                                std::function<QWidget *()> build);
    bool canPop() const { return stack_.size() > 1; }
    void pop();
    // Asks the redirect again for the top of the stack (after the state it reads changed).
    void refresh();

    const QList<RouteMatch> &stack() const { return stack_; }
    const RouteMatch &top() const { return stack_.last(); }

    // The location of the route with this name, its parameters percent-encoded; empty when no
    // route has the name or a parameter is missing.
    QString locationOf(const QString &name, const QHash<QString, QString> &pathParameters = {},
                       const QHash<QString, QString> &queryParameters = {}) const;

    // The route a location names, with its parameters; an entry without route when none does.
    RouteMatch match(const QString &location, std::any extra = {}) const;

signals:
    void stackChanged();

private:
    RouteMatch resolve(const QString &location, std::any extra) const;
    // Publishes the new stack, then completes the pushed pages that are no longer in it.
    void replaceStack(QList<RouteMatch> next);

    QList<Route> routes_;
    Redirect redirect_;
    QList<RouteMatch> stack_;
};

}  // namespace router
