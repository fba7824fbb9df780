#include "lib/async/completion.h"
#include "lib/async/job.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/overlays.h"
#include "support/drain_events.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace router;

namespace {

QWidget *labelPage(const RouteMatch &match) {
    auto *label = new QLabel(match.location);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QList<Route> routes() {
    return {{"/", "home", labelPage},
            {"/auth", "auth", labelPage},
            {"/mindmap/:spectrumId", "mindmap", labelPage},
            {"/learning/:accessId/node/:nodeId", "learningNode", labelPage}};
}

TEST(Router, MatchesPatternsWithDecodedParametersQueryAndExtra) {
    Router router(routes(), "/");
    const RouteMatch match = router.match("/mindmap/42?mode=edit&x=%E9%A2%98", 7);
    ASSERT_NE(match.route, nullptr);
    EXPECT_EQ(match.route->name, "mindmap");
    EXPECT_EQ(match.pathParameters.value("spectrumId"), "42");
    EXPECT_EQ(match.queryParameters.value("mode"), "edit");
    EXPECT_EQ(match.queryParameters.value("x"), QStringLiteral(u"题"));
    EXPECT_EQ(std::any_cast<int>(match.extra), 7);

    // A "+" in a query component is a blank; an encoded one stays a plus.
    const RouteMatch form = router.match("/mindmap/1?name=%E5%BC%A0+%E4%B8%89&sum=1%2B1&flag");
    EXPECT_EQ(form.queryParameters.value("name"), QStringLiteral(u"张 三"));
    EXPECT_EQ(form.queryParameters.value("sum"), "1+1");
    EXPECT_TRUE(form.queryParameters.contains("flag"));

    const RouteMatch nested = router.match("/learning/3/node/%E9%A2%98%20%2F%20a");
    ASSERT_NE(nested.route, nullptr);
    EXPECT_EQ(nested.pathParameters.value("nodeId"), QStringLiteral(u"题 / a"));

    // Locations built from names round-trip through matching.
    const QString built = router.locationOf(
        "learningNode", {{"accessId", "3"}, {"nodeId", QStringLiteral(u"题 / a")}},
        {{"mode", "review"}});
    EXPECT_EQ(built, "/learning/3/node/%E9%A2%98%20%2F%20a?mode=review");
    EXPECT_EQ(router.match(built).pathParameters.value("nodeId"), QStringLiteral(u"题 / a"));
    EXPECT_TRUE(router.locationOf("learningNode", {{"accessId", "3"}}).isEmpty());
    EXPECT_TRUE(router.locationOf("nameless").isEmpty());

    for (const char *unknown : {"/mindmap", "/mindmap/1/2", "/nowhere"}) {
        const RouteMatch missing = router.match(unknown);
        EXPECT_EQ(missing.route, nullptr) << unknown;
        EXPECT_FALSE(missing.error.isEmpty());
    }
}

TEST(Router, GoPushAndPopMoveTheStack) {
    Router router(routes(), "/");
    int changes = 0;
    QObject::connect(&router, &Router::stackChanged, [&] { ++changes; });
    EXPECT_FALSE(router.canPop());
    router.push("/mindmap/1");
    router.push("/mindmap/2");
    ASSERT_EQ(router.stack().size(), 3);
    EXPECT_EQ(router.top().pathParameters.value("spectrumId"), "2");
    router.pop();
    EXPECT_EQ(router.top().location, "/mindmap/1");
    router.go("/auth");
    EXPECT_EQ(router.stack().size(), 1);
    EXPECT_FALSE(router.canPop());
    router.pop();  // nothing below: stays
    EXPECT_EQ(router.top().location, "/auth");
    EXPECT_EQ(changes, 4);
}

TEST(Router, AsksTheRedirectOnEveryNavigationAndOnRefresh) {
    bool signedIn = false;
    int asked = 0;
    Router router(routes(), "/", [&](const RouteMatch &target) -> std::optional<QString> {
        ++asked;
        if (!signedIn && target.location != "/auth")
            return QStringLiteral("/auth");
        if (signedIn && target.location == "/auth")
            return QStringLiteral("/");
        return std::nullopt;
    });
    EXPECT_EQ(router.top().location, "/auth");
    router.push("/mindmap/5");
    EXPECT_EQ(router.top().location, "/auth");

    signedIn = true;
    router.refresh();
    EXPECT_EQ(router.top().location, "/");
    EXPECT_EQ(router.stack().size(), 1);
    router.push("/mindmap/5");
    EXPECT_EQ(router.top().location, "/mindmap/5");
    EXPECT_GE(asked, 6);
}

TEST(Router, ARedirectLoopEndsOnTheErrorPage) {
    Router router(routes(), "/", [](const RouteMatch &target) -> std::optional<QString> {
        return target.location == "/" ? QStringLiteral("/auth") : QStringLiteral("/");
    });
    EXPECT_EQ(router.top().route, nullptr);
    EXPECT_TRUE(router.top().error.startsWith("Redirect loop")) << router.top().error.toStdString();

    int hops = 0;
    Router endless(routes(), "/", [&](const RouteMatch &) -> std::optional<QString> {
        return QStringLiteral("/mindmap/%1").arg(++hops);
    });
    EXPECT_EQ(endless.top().route, nullptr);
    EXPECT_LE(hops, Router::maxRedirects + 1);
}

TEST(PageStack, ShowsTheTopPageAndKeepsThePagesBelow) {
    Router router(routes(), "/");
    PageStack stack(&router);
    QWidget *home = stack.topPage();
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(PageStack::isTopmost(home));

    router.push("/mindmap/1");
    QWidget *mindmap = stack.topPage();
    EXPECT_NE(mindmap, home);
    EXPECT_EQ(stack.pageCount(), 2);
    EXPECT_EQ(stack.indexOf(home), 0);
    EXPECT_EQ(stack.indexOf(mindmap), 1);
    QLabel stranger;
    EXPECT_EQ(stack.indexOf(&stranger), -1);
    EXPECT_FALSE(PageStack::isTopmost(home));
    EXPECT_TRUE(PageStack::isTopmost(mindmap));

    router.pop();
    EXPECT_EQ(stack.topPage(), home) << "the page below kept its widget";
    EXPECT_TRUE(PageStack::isTopmost(home));

    router.go("/nowhere");
    auto *error = qobject_cast<QLabel *>(stack.topPage());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    EXPECT_TRUE(error->text().contains("/nowhere"));
}

TEST(PageStack, APushedPageIsKeptLikeAnEntryAndCompletesWhenItLeaves) {
    bool signedOut = false;
    Router router(routes(), "/", [&](const RouteMatch &target) -> std::optional<QString> {
        // Signed out: every location but the sign-in page goes there.
        if (signedOut && target.location != "/auth")
            return QStringLiteral("/auth");
        return std::nullopt;
    });
    PageStack stack(&router);
    router.push("/mindmap/3");
    QWidget *below = stack.topPage();

    int built = 0;
    QPointer<QLabel> page;
    const auto build = [&] {
        ++built;
        return page = new QLabel(QStringLiteral("pushed"));
    };

    struct Case {
        const char *name;
        std::function<void()> leave;
        int stackAfter;
    };
    const std::vector<Case> cases = {
        {"popped", [&] { router.pop(); }, 2},
        {"replaced by go", [&] { router.go("/"); }, 1},
        {"replaced by a redirect on refresh",
         [&] {
             signedOut = true;
             router.refresh();
         },
         1},
    };
    for (const Case &row : cases) {
        signedOut = false;
        router.go("/");
        router.push("/mindmap/3");
        below = stack.topPage();
        built = 0;
        const auto completion = router.pushPage(QStringLiteral("editor"), build);
        ASSERT_EQ(built, 1) << row.name;
        EXPECT_EQ(stack.topPage(), page.data()) << row.name;
        // It stands where the page below stands.
        EXPECT_EQ(router.top().location, "/mindmap/3") << row.name;
        EXPECT_EQ(router.top().pathParameters.value("spectrumId"), "3") << row.name;
        EXPECT_FALSE(completion->isComplete()) << row.name;

        // Pushing a location over it and popping back keeps the page, not built again.
        router.push("/auth");
        EXPECT_FALSE(completion->isComplete()) << row.name;
        router.pop();
        router.refresh();
        EXPECT_EQ(stack.topPage(), page.data()) << row.name;
        EXPECT_EQ(built, 1) << row.name;
        EXPECT_FALSE(completion->isComplete()) << row.name;

        row.leave();
        EXPECT_TRUE(completion->isComplete()) << row.name;
        EXPECT_EQ(router.stack().size(), row.stackAfter) << row.name;
        EXPECT_NE(stack.topPage(), page.data()) << row.name;
        if (row.stackAfter == 2) {
            EXPECT_EQ(stack.topPage(), below) << row.name;
        }
    }

    // Two pushed pages of one builder are two entries; a router that goes resumes nobody while
    // it goes, and ends what was still stacked on a later turn.
    std::shared_ptr<async::Completion> first;
    std::shared_ptr<async::Completion> second;
    {
        Router local(routes(), "/");
        PageStack localStack(&local);
        first = local.pushPage(QStringLiteral("a"), build);
        second = local.pushPage(QStringLiteral("a"), build);
        EXPECT_EQ(localStack.pageCount(), 3);
        local.pop();
        EXPECT_TRUE(second->isComplete());
        EXPECT_FALSE(first->isComplete());
    }
    EXPECT_FALSE(first->isComplete());
    test_support::drainEvents();
    EXPECT_TRUE(first->isComplete());
}

async::Job waitForPushedPage(std::shared_ptr<async::Completion> completion,
                             std::shared_ptr<int> held, QStringList *told) {
    co_await completion->wait();
    told->push_back(QStringLiteral("resumed"));
    // As a waiter that ends lets go of its frame.
    held.reset();
}

// Whoever waits for a page that was still stacked when its router went (the window closed, the
// application rebuilt) is resumed once the tree is gone, and lets go of what it holds.
TEST(Router, AWaiterOfAPageStackedWhenTheRouterGoesLetsGoOfWhatItHolds) {
    QStringList told;
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> watched = held;
    async::Job waiter;
    {
        Router local(routes(), "/");
        PageStack localStack(&local);
        waiter = waitForPushedPage(
            local.pushPage(QStringLiteral("editor"), [] { return new QLabel("editor"); }),
            std::move(held), &told);
    }
    EXPECT_TRUE(told.isEmpty()) << "not while the router goes";
    EXPECT_FALSE(watched.expired());
    test_support::drainEvents();
    EXPECT_EQ(told, QStringList{QStringLiteral("resumed")});
    EXPECT_TRUE(watched.expired()) << "what the waiter held is let go";
}

// A page pushed from a sheet (an editor opened from a tile) shows above it; the sheet is back
// once the page is popped, unless it was closed meanwhile.
TEST(PageStack, APushedPageCoversTheOpenSheetsUntilItIsPopped) {
    Router router(routes(), "/");
    QWidget window;
    auto *stack = new PageStack(&router, {}, &window);
    stack->resize(400, 300);
    window.resize(400, 300);
    window.show();
    auto *sheet = new ui::Sheet(stack, ui::SheetSide::bottom, new QLabel("sheet"));
    sheet->open();
    auto *dialog = new ui::Dialog(stack, QStringLiteral("dialog"), new QLabel("body"));
    dialog->open();
    const auto visible = [&] {
        std::vector<bool> shown;
        for (ui::Overlay *overlay : ui::Overlay::openOverlays(&window))
            shown.push_back(overlay->isVisible());
        return shown;
    };

    // A dialog navigates with the router of its window's pages.
    EXPECT_EQ(PageStack::routerOf(dialog->body()), &router);
    EXPECT_EQ(PageStack::routerOf(&window), nullptr);
    router.pushPage(QStringLiteral("editor"), [] { return new QLabel("editor"); });
    EXPECT_EQ(visible(), (std::vector<bool>{false, false}));
    router.pop();
    EXPECT_EQ(visible(), (std::vector<bool>{true, true}));
    EXPECT_EQ(ui::Overlay::openOverlays(&window).last(), dialog) << "the same order";

    router.pushPage(QStringLiteral("editor"), [] { return new QLabel("editor"); });
    dialog->done();
    router.pop();
    EXPECT_EQ(visible(), std::vector<bool>{true}) << "a closed dialog stays closed";
    EXPECT_TRUE(sheet->isVisible());
}

// A double click whose first click makes another page come on top (a "确定" that closes its
// page, a button that opens one) is no press on the page that now stands under the pointer:
// its second click acts nowhere. A double click on a page that stays is one, as Qt gives it;
// a click after it acts as usual.
TEST(PageStack, TheSecondClickOfADoubleClickActsOnlyOnThePageItsFirstClickWasOn) {
    struct Presses {
        int home = 0;
        int child = 0;
    };
    const struct Row {
        const char *name;
        bool childOnTopFirst;
        // What a click on each page's button does beside counting.
        std::function<void(Router &)> onHome;
        std::function<void(Router &)> onChild;
        int homeClicks;
        int childClicks;
    } rows[] = {
        {"the first click closes the page on top", true, {}, [](Router &r) { r.pop(); }, 0, 1},
        {"the first click opens a page", false, {}, {}, 1, 0},
        {"a page that stays", false, [](Router &) {}, {}, 2, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Presses presses;
        Router router({{"/", "home",
                        [&](const RouteMatch &) -> QWidget * {
                            auto *button = new QPushButton(QStringLiteral("首页"));
                            QObject::connect(button, &QPushButton::clicked,
                                             [&] { ++presses.home; });
                            return button;
                        }}},
                      "/");
        const auto childPage = [&] {
            auto *button = new QPushButton(QStringLiteral("确定"));
            QObject::connect(button, &QPushButton::clicked, [&] {
                ++presses.child;
                if (row.onChild)
                    row.onChild(router);
            });
            return button;
        };
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *stack = new PageStack(&router, {}, &window);
        column->addWidget(stack);
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto *home = qobject_cast<QPushButton *>(stack->topPage());
        ASSERT_NE(home, nullptr);
        if (row.childOnTopFirst)
            router.pushPage(QStringLiteral("child"), childPage);
        else if (!row.onHome)
            QObject::connect(home, &QPushButton::clicked,
                             [&] { router.pushPage(QStringLiteral("child"), childPage); });
        QCoreApplication::processEvents();

        // Two clicks at one point within the double-click time, what happened at the first
        // done before the second comes, as between a hand's two clicks.
        const QPoint point(200, 150);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point);
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point);
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        EXPECT_EQ(presses.home, row.homeClicks);
        EXPECT_EQ(presses.child, row.childClicks);

        // Then a click of its own acts on whatever page is on top.
        const Presses before = presses;
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point);
        QCoreApplication::processEvents();
        EXPECT_EQ(presses.home + presses.child, before.home + before.child + 1);
    }
}

}  // namespace
