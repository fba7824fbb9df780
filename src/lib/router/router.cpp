/*
 * Turns location strings into stack entries and swaps those entries in and out, announcing each
 * change through stackChanged. go(), push() and refresh() pass through resolve(), which alternates
 * between match() and the redirect until the location settles. go(), pop() and refresh() then hand
 * a new list to replaceStack(), while push() and pushPage() append directly because nothing
 * leaves. The stack holds at least one entry from construction on, which the calls to
 * stack_.last() rely on.
 */
#include "lib/router/router.h"

#include "lib/async/completion.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

namespace router {
namespace {

// Empty parts are dropped, so "/a//b/" and "/a/b" give the same segments, and "/" gives none.
QStringList segments(const QString &path) {
    return path.split(u'/', Qt::SkipEmptyParts);
}

}  // namespace

Router::Router(QList<Route> routes, const QString &initialLocation, Redirect redirect)
    : routes_(std::move(routes))
    , redirect_(std::move(redirect)) {
    // resolve() reads routes_ and redirect_, so both must be set by now.
    stack_.push_back(resolve(initialLocation, {}));
}

Router::~Router() {
    // The waiters of pages still stacked resume once the widgets around them are gone, find
    // them gone, and let go of what they hold (a provider scope, and through it the client).
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    // Each queued call holds its own share of the completion, since the entries are destroyed with
    // the router before the call runs.
    for (const RouteMatch &entry : stack_)
        if (entry.pushed)
            QMetaObject::invokeMethod(
                application, [completion = entry.pushed->completion] { completion->complete(); },
                Qt::QueuedConnection);
}

RouteMatch Router::match(const QString &location, std::any extra) const {
    RouteMatch result;
    result.location = location;
    result.extra = std::move(extra);
    const QUrl url(location);
    // The path stays encoded until it is split, so an encoded slash remains inside its segment:
    // "/mindmap/a%2Fb" against "/mindmap/:spectrumId" gives spectrumId "a/b".
    result.path = url.path(QUrl::FullyEncoded);
    // Query components as forms write them: "+" stands for a blank.
    const auto decode = [](QStringView text) {
        // "+" is replaced before percent-decoding, so an encoded plus survives: "a+b%2Bc" becomes
        // "a b+c".
        return QUrl::fromPercentEncoding(text.toString().replace(u'+', u' ').toUtf8());
    };
    const QString query = url.query(QUrl::FullyEncoded);
    for (QStringView member : QStringView(query).split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so "a=b=c" gives "a" the value "b=c". A repeated key keeps
        // its last value.
        const qsizetype equals = member.indexOf(u'=');
        if (equals < 0)
            result.queryParameters.insert(decode(member), QString());
        else
            result.queryParameters.insert(decode(member.first(equals)),
                                          decode(member.sliced(equals + 1)));
    }

    const QStringList pathSegments = segments(result.path);
    // The first route that fits wins, so a literal pattern must be listed before a parameter
    // pattern that would also accept its path.
    for (const Route &route : routes_) {
        const QStringList patternSegments = segments(route.pattern);
        if (patternSegments.size() != pathSegments.size())
            continue;
        QHash<QString, QString> parameters;
        bool matches = true;
        for (qsizetype index = 0; index < patternSegments.size() && matches; ++index) {
            const QString &expected = patternSegments[index];
            const QString decoded = QUrl::fromPercentEncoding(pathSegments[index].toUtf8());
            if (expected.startsWith(u':'))
                parameters.insert(expected.mid(1), decoded);
            else
                matches = expected == decoded;
        }
        if (matches) {
            // The entry points into routes_, so that list must not change while entries exist.
            result.route = &route;
            result.pathParameters = std::move(parameters);
            return result;
        }
    }
    result.error = QStringLiteral("No route for ") + location;
    return result;
}

QString Router::locationOf(const QString &name, const QHash<QString, QString> &pathParameters,
                           const QHash<QString, QString> &queryParameters) const {
    for (const Route &route : routes_) {
        if (route.name != name)
            continue;
        QStringList parts;
        for (const QString &segment : segments(route.pattern)) {
            if (!segment.startsWith(u':')) {
                parts.push_back(segment);
                continue;
            }
            const auto value = pathParameters.find(segment.mid(1));
            if (value == pathParameters.end())
                return {};
            // Encoding also covers "/", so a value containing one stays a single segment and
            // match() decodes it back.
            parts.push_back(QString::fromLatin1(QUrl::toPercentEncoding(*value)));
        }
        QString location = u'/' + parts.join(u'/');
        if (!queryParameters.isEmpty()) {
            QUrlQuery query;
            QStringList keys = queryParameters.keys();
            // Hash order is unspecified; sorting gives equal parameters the same text, and
            // locations are compared as text.
            keys.sort();
            for (const QString &key : keys)
                query.addQueryItem(
                    QString::fromLatin1(QUrl::toPercentEncoding(key)),
                    QString::fromLatin1(QUrl::toPercentEncoding(queryParameters[key])));
            location += u'?' + query.toString(QUrl::FullyEncoded);
        }
        return location;
    }
    return {};
}

RouteMatch Router::resolve(const QString &location, std::any extra) const {
    RouteMatch target = match(location, std::move(extra));
    if (!redirect_)
        return target;
    QStringList visited{location};
    // Up to ten redirects are followed; if the eleventh answer still names another location, it
    // ends in the error entry. A repeat ends sooner: A to B to A reports "A -> B -> A".
    for (int redirects = 0; redirects <= maxRedirects; ++redirects) {
        const std::optional<QString> next = redirect_(target);
        if (!next || *next == target.location)
            return target;
        if (visited.contains(*next) || redirects == maxRedirects) {
            RouteMatch loop;
            loop.location = *next;
            loop.path = QUrl(*next).path();
            loop.error = QStringLiteral("Redirect loop: ") + visited.join(QStringLiteral(" -> ")) +
                         QStringLiteral(" -> ") + *next;
            return loop;
        }
        visited.push_back(*next);
        // The extra argument belongs to the location first asked for and is not carried to the
        // redirect's target.
        target = match(*next);
    }
    return target;
}

void Router::replaceStack(QList<RouteMatch> next) {
    // The new stack is in place before the signal, so listeners read it, while the old entries
    // stay alive in a local list that later navigation cannot disturb.
    QList<RouteMatch> previous = std::exchange(stack_, std::move(next));
    emit stackChanged();
    // After the pages have followed: whoever waits may navigate again.
    for (const RouteMatch &entry : previous) {
        if (!entry.pushed)
            continue;
        // Pages are compared by identity, so popping the top one leaves the pushed pages below it
        // uncompleted.
        const bool kept = std::any_of(stack_.cbegin(), stack_.cend(), [&](const RouteMatch &at) {
            return at.pushed == entry.pushed;
        });
        if (!kept)
            entry.pushed->completion->complete();
    }
}

void Router::go(const QString &location, std::any extra) {
    replaceStack({resolve(location, std::move(extra))});
}

void Router::push(const QString &location, std::any extra) {
    stack_.push_back(resolve(location, std::move(extra)));
    emit stackChanged();
}

std::shared_ptr<async::Completion> Router::pushPage(const QString &name,
                                                    std::function<QWidget *()> build) {
    auto page = std::make_shared<PushedPage>();
    page->name = name;
    page->build = std::move(build);
    page->completion = std::make_shared<async::Completion>();
    // The copy takes the location, route and extra of the entry below; only the pushed pointer
    // tells the two apart.
    RouteMatch entry = stack_.last();
    entry.pushed = page;
    stack_.push_back(std::move(entry));
    emit stackChanged();
    return page->completion;
}

void Router::pop() {
    if (!canPop())
        return;
    QList<RouteMatch> next = stack_;
    next.pop_back();
    replaceStack(std::move(next));
}

void Router::refresh() {
    const RouteMatch &current = stack_.last();
    // Resolving starts from the stored location, which is the one after earlier redirects, and
    // passes the extra along again.
    RouteMatch resolved = resolve(current.location, current.extra);
    if (resolved.location == current.location && resolved.route == current.route)
        return;
    // A redirect replaces the whole stack, as a navigation with go() does.
    replaceStack({std::move(resolved)});
}

}  // namespace router
