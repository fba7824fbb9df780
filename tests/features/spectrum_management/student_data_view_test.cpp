// A learner's data tab: the spectrums they can learn as cards in the server's order, a copy
// without its spectrum as an empty cell, and a card that opens that copy's statistics.

#include "app_fakes.h"
#include "features/spectrum_management/learner_data/student_data_view.h"
#include "features/spectrum_management/products/product_grid.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/general/general.h"
#include "protocol/features/spectrum/production/production.h"
#include "services/core/core_providers.h"
#include "services/session/providers/session_providers.h"
#include "shared/cards/spectrum_card.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using spectrum_management::StudentDataView;

// Shows StudentDataView in a small router and checks what it makes of scripted list replies:
// cards, empty cells, the empty text, the error, and the route a tapped card opens. learningCopy()
// and copiesJson() build the reply bodies, which a test must script before showView(), because
// showing the view makes it fetch. showView() builds the window, toast area, router and page
// stack, and returns once the view has settled. The container from SetUp() lasts for the whole
// test, so a test showing the view again first drops router and window and drains the events.
std::shared_ptr<protocol::LearningSpectrum> learningCopy(std::int64_t id, const QString &name) {
    auto made = std::make_shared<protocol::LearningSpectrum>();
    made->id = id;
    // Kept apart from the copy's own id: copy 3 has spectrum 103, so a mix-up of the two would
    // show in the opened route.
    made->spectrumId = 100 + id;
    // An empty name stands for a copy without its spectrum; its spectrumId is set all the same.
    if (!name.isEmpty()) {
        made->spectrum = std::make_shared<protocol::Spectrum>();
        made->spectrum->id = 100 + id;
        made->spectrum->spectrumName = name;
    }
    return made;
}

QByteArray copiesJson(const QList<std::shared_ptr<protocol::LearningSpectrum>> &copies) {
    QByteArray body = "[";
    // The comma goes before every element but the first, so an empty list gives [].
    for (int i = 0; i < copies.size(); ++i)
        body += (i ? "," : "") + app_test::jsonText(copies[i]->toJson());
    return body + "]";
}

class StudentDataViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        sessions = std::make_shared<app_test::FakeSessionManager>();
        // Only the client and the session manager are replaced. The list itself runs through the
        // real providers and fetches from the fake server.
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
        });
    }
    void TearDown() override {
        // Null when a test stopped between dropping the router and showing the view again.
        if (router)
            router->go(QStringLiteral("/"));
        test_support::drainEvents();
        // The window is attached to the container, so its widgets go first and the container is
        // disposed of after them.
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    StudentDataView *showView(ui::Brightness brightness = ui::Brightness::light) {
        window = std::make_unique<QWidget>();
        // Container and theme are set on the window before the page stack goes into it.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *area = new ui::ToastArea();
        layout->addWidget(area);
        // The home route is the view under test. The detail route is a stub that records where it
        // was called.
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [](const router::RouteMatch &) { return new StudentDataView(); }},
                {QStringLiteral("/data/student/:accessId"), QStringLiteral("studentDataDetail"),
                 [this](const router::RouteMatch &match) {
                     opened = match.location;
                     return new QWidget();
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(760, 560);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Set again on every try. After a timeout the failure is recorded and the caller gets
        // whatever the last try found, which may be null or a view still loading.
        StudentDataView *view = nullptr;
        EXPECT_TRUE(test_support::waitUntil([&] {
            view = qobject_cast<StudentDataView *>(stack->topPage());
            if (!view)
                return false;
            // Any of three outcomes ends the wait: the grid, the error widget or the empty text.
            // Which one it was is for the test to check.
            if (view->grid() || view->findChild<app::OnErrorWidget *>())
                return true;
            for (const QLabel *label : view->findChildren<QLabel *>())
                if (label->text() == QStringLiteral("暂无学习题谱"))
                    return true;
            return false;
        }));
        test_support::drainEvents();
        return view;
    }

    // Adds the brightness to the file name, as in student-data-view-dark, so that the two runs
    // don't overwrite each other.
    void render(const QString &name, ui::Brightness brightness) const {
        EXPECT_TRUE(test_support::saveRendering(
            window.get(), QStringLiteral(GALLERY_DIR),
            QStringLiteral("%1-%2").arg(name, brightness == ui::Brightness::dark
                                                  ? QStringLiteral("dark")
                                                  : QStringLiteral("light"))));
    }

    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<app_test::FakeSessionManager> sessions;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<router::Router> router;
    // Sits in the current window, so it is valid only as long as that window; each showView() sets
    // a new one.
    router::PageStack *stack = nullptr;
    // Location of the last detail page built; empty as long as no card has opened one.
    QString opened;
};

TEST_F(StudentDataViewTest, CardsInTheServersOrderOpenTheirCopyAndACopyWithoutSpectrumStaysEmpty) {
    // The ids 8, 9, 3 are in no sorted order, and the copy without a spectrum stands in the
    // middle, where a dropped cell would shift the third card.
    server.replyAlways(
        "viewerAccess", "getAccesses",
        {.body = copiesJson({learningCopy(8, QStringLiteral("函数")), learningCopy(9, QString()),
                             learningCopy(3, QStringLiteral("数列"))})});
    StudentDataView *view = showView();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->grid(), nullptr);
    const auto &cells = view->grid()->cells();
    ASSERT_EQ(cells.size(), 3);
    // The cell stays as a null entry, so the positions in the grid still match those in the reply.
    EXPECT_EQ(cells[1], nullptr);
    auto *first = cells[0]->findChild<cards::SpectrumCard *>();
    auto *third = cells[2]->findChild<cards::SpectrumCard *>();
    ASSERT_TRUE(first && third);
    // Only the end is compared, which leaves room for text in front of the name.
    EXPECT_TRUE(first->title()->text().endsWith(QStringLiteral("函数")));
    EXPECT_TRUE(third->title()->text().endsWith(QStringLiteral("数列")));
    // In whole pixels this means at most as wide as the cell.
    EXPECT_LT(first->width(), cells[0]->width() + 1);

    QTest::mouseClick(third->tapArea(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return !opened.isEmpty(); }));
    // The 3 is the id of the copy, not the 103 of its spectrum.
    EXPECT_EQ(opened, QStringLiteral("/data/student/3"));
}

TEST_F(StudentDataViewTest, NoCopiesAndAFailedListSaySo) {
    server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
    StudentDataView *view = showView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->grid(), nullptr);
    // Hidden labels don't count here, whereas showView() accepts the text on any label.
    bool said = false;
    for (const QLabel *label : view->findChildren<QLabel *>())
        said |= label->isVisible() && label->text() == QStringLiteral("暂无学习题谱");
    EXPECT_TRUE(said);

    router.reset();
    window.reset();
    // Scripted before the view is shown again, as that is when the list is requested.
    server.replyAlways("viewerAccess", "getAccesses", {.status = 500, .body = "{}"});
    // Nothing watched the list in between: it is fetched again.
    test_support::drainEvents();
    view = showView();
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->findChild<app::OnErrorWidget *>(), nullptr);
}

// Saves one image for each of four states in both brightnesses, eight in all. It fails only when a
// view doesn't settle or an image can't be saved; the pictures aren't compared with anything.
TEST_F(StudentDataViewTest, Gallery) {
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        server.replyAlways("viewerAccess", "getAccesses",
                           {.body = copiesJson({learningCopy(8, QStringLiteral("高一数学·函数")),
                                                learningCopy(9, QStringLiteral("数列")),
                                                learningCopy(3, QStringLiteral("立体几何"))})});
        // Nothing to drop on the first pass; on the second this removes the light error view, so
        // the dark one fetches the full list.
        router.reset();
        window.reset();
        test_support::drainEvents();
        ASSERT_NE(showView(brightness), nullptr);
        render(QStringLiteral("student-data-view"), brightness);

        const std::pair<const char *, test_support::FakeServer::Reply> states[] = {
            {"student-data-view-empty-cell",
             {.body = copiesJson({learningCopy(8, QStringLiteral("高一数学·函数")),
                                  learningCopy(9, QString()),
                                  learningCopy(3, QStringLiteral("立体几何"))})}},
            {"student-data-view-empty", {.body = "[]"}},
            {"student-data-view-error", {.status = 500, .body = "{}"}},
        };
        for (const auto &[name, reply] : states) {
            // Replaces the standing reply, so each state needs a new fetch, and therefore a new
            // view, to show.
            server.replyAlways("viewerAccess", "getAccesses", reply);
            router.reset();
            window.reset();
            test_support::drainEvents();
            ASSERT_NE(showView(brightness), nullptr) << name;
            render(QString::fromUtf8(name), brightness);
        }
    }
}

}  // namespace
