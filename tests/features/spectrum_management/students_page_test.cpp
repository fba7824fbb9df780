// A product's students on its page: pages that grow with "加载更多", the tiles' texts and
// colours, the failures, and a tile that opens that student's progress with the names it
// carries.

#include "app_fakes.h"
#include "features/spectrum_management/statistics/teacher_spectrum_students.h"
#include "features/spectrum_management/statistics/teacher_spectrum_students_page.h"
#include "lib/router/page_stack.h"
#include "lib/router/router.h"
#include "lib/ui/buttons.h"
#include "lib/ui/plain_label.h"
#include "lib/ui/theme.h"
#include "lib/ui/toasts.h"
#include "protocol/client/client.h"
#include "protocol/features/spectrum/analytics/analytics.h"
#include "protocol/values/timestamp.h"
#include "services/config/app_routes.h"
#include "services/core/core_providers.h"
#include "support/await_task.h"
#include "support/drain_events.h"
#include "support/fake_server.h"
#include "support/fake_session.h"
#include "support/widget_rendering.h"
#include "widget_test_helpers.h"
#include "widgets/shared/app_controls.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using spectrum_management::StudentSummaryTile;
using spectrum_management::TeacherSpectrumStudentsPage;

// Everything that identifies the student derives from n, so tests can predict it: n = 2 gives
// learningSpectrumId 502, the name "学生 2" and a viewerId ending in 000000000002. The activity and
// review fields keep the struct's defaults, and a test sets just those it is about.
std::shared_ptr<protocol::SpectrumStudentSummary> pageStudent(int n) {
    auto made = std::make_shared<protocol::SpectrumStudentSummary>();
    // The number is written in base 10 and zero-padded to the 12 digits of a UUID's last group, so
    // the string stays parseable and differs for each non-negative n.
    made->viewerId =
        QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar('0')));
    made->learningSpectrumId = 500 + n;
    made->displayName = QStringLiteral("学生 %1").arg(n);
    return made;
}

// The body goes through the protocol type's own toJson, so the fake reply follows the same field
// names as the type. The total is passed apart from the list, because it counts students on the
// server and not those in this page; a test can therefore change it from one page to the next.
QByteArray studentsPage(QList<std::shared_ptr<protocol::SpectrumStudentSummary>> list,
                        std::int64_t total, bool hasMore, std::optional<QString> cursor) {
    protocol::SpectrumStudentsOverview page;
    page.students = std::move(list);
    page.totalAuthorizedStudents = total;
    page.hasMore = hasMore;
    page.nextCursor = std::move(cursor);
    return app_test::jsonText(page.toJson());
}

// Covers the half-open range from `from` to `from + count`: run(50, 50) makes students 50 to 99.
// Consecutive runs thus join without a gap or a repeated id.
QList<std::shared_ptr<protocol::SpectrumStudentSummary>> run(int from, int count) {
    QList<std::shared_ptr<protocol::SpectrumStudentSummary>> made;
    for (int i = from; i < from + count; ++i)
        made.push_back(pageStudent(i));
    return made;
}

// Each test queues replies on the fake server and then calls openStudents, which builds the window
// on first use. Pages get their data through the real client and the provider container, so the
// tests cover the path from JSON to widget.
class StudentsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        client = std::make_shared<protocol::Client>(server.url());
        client->setAuthKeyProvider(std::make_shared<test_support::FakeSession>());
        // The container hands out this client wherever clientProvider is read, which sends the
        // page's requests to the fake server. The client must exist before this line, since the
        // override takes its value.
        root = state::Container::root({app::clientProvider.overrideWithValue(client)});
    }
    // Teardown runs from the outside in: leave the students page, destroy the window, then dispose
    // the container that its widgets read from. Events are drained after each step so that work
    // queued by one step runs before the next removes what it may use. The router is null when a
    // test never showed a window.
    void TearDown() override {
        if (router)
            router->go(QStringLiteral("/"));
        test_support::drainEvents();
        window.reset();
        test_support::drainEvents();
        root->dispose();
        test_support::drainEvents();
    }

    // Builds the window, its theme, the toast area and a router with three routes. The assertion
    // at the end returns from this function alone, so a caller carries on after a failure here.
    void showWindow(ui::Brightness brightness = ui::Brightness::light, QSize size = {720, 640}) {
        window = std::make_unique<QWidget>();
        // The container is attached before any page is created, because the pages under this
        // window need it to find their providers.
        state::Container::attach(window.get(), root);
        (new ui::ThemeHost(window.get()))
            ->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
        window->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *area = new ui::ToastArea();
        layout->addWidget(area);
        router = std::make_unique<router::Router>(
            QList<router::Route>{
                {QStringLiteral("/"), QStringLiteral("home"),
                 [](const router::RouteMatch &) { return new QWidget(); }},
                {QStringLiteral("/data/author/:spectrumProductId/students"),
                 QStringLiteral("authorSpectrumStudents"),
                 [](const router::RouteMatch &match) {
                     // The optional keeps a missing name apart from a present but empty one:
                     // without the query parameter the page receives nullopt.
                     std::optional<QString> name;
                     if (match.queryParameters.contains(QStringLiteral("name")))
                         name = match.queryParameters.value(QStringLiteral("name"));
                     // Path parameters are text; toLongLong would turn one that is not a number
                     // into 0.
                     return new TeacherSpectrumStudentsPage(
                         match.pathParameters.value(QStringLiteral("spectrumProductId"))
                             .toLongLong(),
                         name);
                 }},
                {QStringLiteral("/data/author/:spectrumProductId/students/:learningSpectrumId"),
                 QStringLiteral("authorSpectrumStudentDetail"),
                 [this](const router::RouteMatch &match) {
                     // The detail page is a bare widget here. What matters is the location, which
                     // is kept so that a test can compare the whole path and query that a tile
                     // asked for.
                     opened = match.location;
                     auto *page = new QWidget();
                     page->setObjectName(QStringLiteral("studentDetail"));
                     return page;
                 }},
            },
            QStringLiteral("/"));
        stack = new router::PageStack(router.get());
        area->setChild(stack);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Returns once the first load has ended in one of its three outcomes: tiles, the error widget
    // or the empty message. The result is null if the students page never came to the top, so
    // callers check it before use.
    TeacherSpectrumStudentsPage *openStudents(std::int64_t productId, const QString &name) {
        if (!window)
            showWindow();
        router->push(app::AppRoutes::authorSpectrumStudentsPath(productId, name));
        TeacherSpectrumStudentsPage *page = nullptr;
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_TRUE(test_support::waitUntil([&] {
            // The top page is looked up again at each poll, since the pushed page may not be there
            // on the first one.
            page = qobject_cast<TeacherSpectrumStudentsPage *>(stack->topPage());
            return page && (!page->tiles().isEmpty() || page->findChild<app::OnErrorWidget *>() ||
                            labelShown(page, QStringLiteral("暂无学生数据")));
        }));
        return page;
    }

    // The text must match exactly, and isVisible also requires each ancestor to be shown, so a
    // label in a hidden part of the page does not count.
    static bool labelShown(const QWidget *page, const QString &text) {
        for (const QLabel *label : page->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    }

    // Presses "加载更多" and waits for the page that it asks for to be in, or to fail.
    void pressLoadMore(TeacherSpectrumStudentsPage *page) {
        ASSERT_NE(page->loadMoreButton(), nullptr);
        ASSERT_TRUE(page->loadMoreButton()->isEnabled());
        // The request count is taken before the click. Right after it, the provider may still hold
        // the earlier page with isLoadingMore false, which would look like a finished load;
        // needing one more request rules that out. A failed page also ends the wait, as the
        // students already loaded remain as data.
        const auto asked = server.requests().size();
        QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil([&] {
            const auto &value = root->read(
                spectrum_management::teacherSpectrumStudentsProvider(page->spectrumProductId()));
            return server.requests().size() > asked && value.hasData() &&
                   !value.value()->isLoadingMore;
        }));
        // The provider's value can settle before the widgets have followed it, so the events are
        // drained before the caller inspects the footer.
        test_support::drainEvents();
    }

    // The brightness becomes part of the file name, for instance "teacher-spectrum-students-dark",
    // so the two themes do not overwrite each other. A failed save is reported without stopping
    // the remaining images.
    void renderGallery(const QString &name, ui::Brightness brightness) const {
        test_support::drainEvents();
        const QString file = QStringLiteral("%1-%2").arg(name, brightness == ui::Brightness::dark
                                                                   ? QStringLiteral("dark")
                                                                   : QStringLiteral("light"));
        EXPECT_TRUE(test_support::saveRendering(window.get(), QStringLiteral(GALLERY_DIR), file))
            << file.toStdString();
    }

    // Members are destroyed in reverse order, so the server, declared first, goes after the client
    // pointer and the container.
    test_support::FakeServer server;
    std::shared_ptr<protocol::Client> client;
    std::shared_ptr<state::Container> root;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<router::Router> router;
    // Null until showWindow runs, and replaced with each new window.
    router::PageStack *stack = nullptr;
    // Stays empty until the detail route is built, which lets a test wait on it.
    QString opened;
};

TEST_F(StudentsPageTest, AHundredAndTwentyStudentsArriveInThreePagesAndTheFooterGoes) {
    // Single replies are used up in order: the first page gets students 0 to 49, and the next
    // request gets the 500 below.
    server.reply("authorAnalytics", "getSpectrumStudents",
                 {.body = studentsPage(run(0, 50), 120, true, QStringLiteral("c2"))});
    server.reply("authorAnalytics", "getSpectrumStudents", {.status = 500, .body = "{}"});
    TeacherSpectrumStudentsPage *page = openStudents(7, QStringLiteral("高一 1 班"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->tiles().size(), 50);
    EXPECT_EQ(page->totalLine()->text(), QStringLiteral("已授权学生 120"));
    EXPECT_EQ(page->countLine()->text(), QStringLiteral("当前仅展示前 50 条"));
    EXPECT_FALSE(page->loadMoreErrorLine()->isVisible());
    EXPECT_EQ(page->loadMoreButton()->text(), QStringLiteral("加载更多"));

    // A failed page keeps the students and offers the button again.
    pressLoadMore(page);
    EXPECT_TRUE(page->loadMoreErrorLine()->isVisible());
    EXPECT_EQ(page->loadMoreErrorLine()->text(), QStringLiteral("加载更多失败，请重试"));
    EXPECT_EQ(page->tiles().size(), 50);
    EXPECT_TRUE(page->loadMoreButton()->isEnabled());

    // The retry succeeds with students 50 to 99. Its total is 121 and not 120, which shows that
    // the total line follows the latest reply.
    server.replyAlways("authorAnalytics", "getSpectrumStudents",
                       {.body = studentsPage(run(50, 50), 121, true, QStringLiteral("c3"))});
    // The pointer is kept to compare identity: if the list were rebuilt on each page, the first
    // tile would be another widget even with the same text.
    QWidget *const firstTile = page->tiles().first();
    pressLoadMore(page);
    EXPECT_FALSE(page->loadMoreErrorLine()->isVisible());
    EXPECT_EQ(page->tiles().first(), firstTile) << "loaded tiles stay as pages arrive";
    EXPECT_EQ(page->totalLine()->text(), QStringLiteral("已授权学生 121"));

    // The last 20 students make 50 + 50 + 20 = 120. With hasMore false the count line changes from
    // "the first N" to the full count, and the footer is removed, so loadMoreButton returns null.
    server.replyAlways("authorAnalytics", "getSpectrumStudents",
                       {.body = studentsPage(run(100, 20), 120, false, std::nullopt)});
    pressLoadMore(page);
    EXPECT_EQ(page->countLine()->text(), QStringLiteral("共展示 120 条"));
    EXPECT_EQ(page->totalLine()->text(), QStringLiteral("已授权学生 120"));
    EXPECT_EQ(page->loadMoreButton(), nullptr) << "no footer once the last page is in";
}

TEST_F(StudentsPageTest, TilesShowActivityMasteryAndReviewsAndOpenTheStudent) {
    // This student has no last activity and no problem nodes, which selects the fallback texts
    // "未活跃" and "暂无题型数据". Zero overdue nodes select the muted tone.
    auto idle = pageStudent(1);
    idle->overdueNodeCount = 0;
    idle->dueNodeCount = 2;
    auto busy = pageStudent(2);
    busy->isAnomalousLearning = true;
    // Built in local time because the tile shows local time, so the expected "12/3 08:05" holds in
    // whichever time zone the test runs. The values also show the format: the day is not padded,
    // the hour and minute are.
    busy->lastActiveAt = protocol::Timestamp::fromDateTime(
        QDateTime(QDate(2026, 12, 3), QTime(8, 5), Qt::LocalTime));
    busy->visits7d = 12;
    busy->drillDowns7d = 4;
    busy->masteredNodeCount = 7;
    busy->totalProblemNodeCount = 12;
    busy->overdueNodeCount = 1;
    server.replyAlways("authorAnalytics", "getSpectrumStudents",
                       {.body = studentsPage({idle, busy}, 2, false, std::nullopt)});
    TeacherSpectrumStudentsPage *page = openStudents(7, QString());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("学生列表"));
    ASSERT_EQ(page->tiles().size(), 2);
    EXPECT_EQ(page->loadMoreButton(), nullptr);
    EXPECT_EQ(page->countLine()->text(), QStringLiteral("共展示 2 条"));

    const StudentSummaryTile *first = page->tiles()[0];
    EXPECT_EQ(first->activityText(), QStringLiteral("7天内最近活跃 未活跃"));
    EXPECT_EQ(first->figuresText(), QStringLiteral("7天访问 0 · 下钻 0 · 暂无题型数据"));
    EXPECT_FALSE(first->showsAnomalyBadge());
    EXPECT_EQ(first->dueLabel()->text(), QStringLiteral("待复习 2"));
    EXPECT_EQ(static_cast<ui::ToneLabel *>(first->overdueLabel())->tone(), ui::LabelTone::muted);

    const StudentSummaryTile *second = page->tiles()[1];
    EXPECT_EQ(second->nameText(), QStringLiteral("学生 2"));
    EXPECT_TRUE(second->showsAnomalyBadge());
    EXPECT_EQ(second->activityText(), QStringLiteral("7天内最近活跃 12/3 08:05"));
    EXPECT_EQ(second->figuresText(), QStringLiteral("7天访问 12 · 下钻 4 · 掌握 7 / 12"));
    EXPECT_EQ(second->overdueLabel()->text(), QStringLiteral("逾期 1"));
    EXPECT_EQ(static_cast<ui::ToneLabel *>(second->overdueLabel())->tone(),
              ui::LabelTone::destructive);
    // The tone reaches the pixels: a tile is a button, whose text colour its labels must not take.
    const QColor destructive = ui::themeOf(page).destructive;
    // A pixel matches when its red, green and blue differences add up to less than 40, which
    // allows for smoothed glyph edges. Against (200, 40, 40), a pixel of (210, 50, 55) differs by
    // 35 and matches; (220, 50, 50) differs by exactly 40 and does not.
    const auto paintsIn = [](QWidget *widget, const QColor &colour) {
        const QImage image = widget->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (std::abs(pixel.red() - colour.red()) +
                        std::abs(pixel.green() - colour.green()) +
                        std::abs(pixel.blue() - colour.blue()) <
                    40)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(paintsIn(second->overdueLabel(), destructive));
    // The muted label is the control: it shows that the match above comes from the tone and not
    // from something both labels paint.
    EXPECT_FALSE(paintsIn(first->overdueLabel(), destructive));

    // The page without a name hands its title on as the spectrum name.
    QTest::mouseClick(page->tiles()[1], Qt::LeftButton);
    ASSERT_TRUE(test_support::waitUntil([&] { return !opened.isEmpty(); }));
    // 502 is the learningSpectrumId of student 2, that is 500 + 2.
    EXPECT_EQ(opened, app::AppRoutes::authorSpectrumStudentDetailPath(
                          7, 502, QStringLiteral("学生 2"), QStringLiteral("学生列表")));
}

// A student's name of 100,000 characters is cut to the tile; the tile and its figures stay in
// the window, and the name stays whole where the student opens.
TEST_F(StudentsPageTest, ALongNameIsCutToTheTile) {
    // The phrase has 7 characters, so 14,286 repeats give 100,002, and left trims that to exactly
    // 100,000.
    const QString longName = QStringLiteral("很长的学生名字").repeated(14'286).left(100'000);
    auto student = pageStudent(1);
    student->displayName = longName;
    server.replyAlways("authorAnalytics", "getSpectrumStudents",
                       {.body = studentsPage({student, pageStudent(2)}, 2, false, std::nullopt)});
    TeacherSpectrumStudentsPage *page = openStudents(7, QStringLiteral("高一 1 班"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tiles().size(), 2);
    test_support::drainEvents();
    StudentSummaryTile *tile = page->tiles()[0];
    const QLabel *name = nullptr;
    // The label is found by the start of its text, because cutting at the end leaves the start
    // intact.
    for (const QLabel *label : tile->findChildren<QLabel *>())
        if (label->text().startsWith(QStringLiteral("很长的学生名字")))
            name = label;
    ASSERT_NE(name, nullptr);
    // U+2026 is the ellipsis that marks the cut. A failure prints just the first 40 characters, as
    // the text could be the whole name.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().left(40).toStdString();
    EXPECT_LT(name->text().size(), 200);
    // Measures the shortened text in the label's own font, so it must really fit the width and not
    // merely be short.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    EXPECT_EQ(tile->nameText(), longName);
    EXPECT_EQ(page->tiles()[1]->nameText(), QStringLiteral("学生 2"));
    // Both entries are cast to one pointer type so that the braced list has a single element type.
    // The overdue label is checked as well because an overlong name could push it out of view
    // while the tile itself stayed inside.
    for (const QWidget *part :
         {static_cast<const QWidget *>(tile), static_cast<const QWidget *>(tile->overdueLabel())}) {
        const QRect inWindow(part->mapTo(window.get(), QPoint(0, 0)), part->size());
        EXPECT_TRUE(window->rect().contains(inWindow));
    }
}

// With no students loaded yet, a failure replaces the content with the error widget, unlike a
// later page's failure, which keeps the tiles and adds a line to the footer.
TEST_F(StudentsPageTest, AFailedFirstPageShowsTheErrorAndNoStudentsSaySo) {
    server.replyAlways("authorAnalytics", "getSpectrumStudents", {.status = 500, .body = "{}"});
    TeacherSpectrumStudentsPage *page = openStudents(7, QStringLiteral("函数"));
    ASSERT_NE(page, nullptr);
    EXPECT_NE(page->findChild<app::OnErrorWidget *>(), nullptr);
    EXPECT_TRUE(page->tiles().isEmpty());

    server.replyAlways("authorAnalytics", "getSpectrumStudents",
                       {.body = studentsPage({}, 0, false, std::nullopt)});
    // Another product id is used because the provider is keyed by it, so this load does not start
    // from product 7's failed state.
    page = openStudents(8, QStringLiteral("函数"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(labelShown(page, QStringLiteral("暂无学生数据")));
    EXPECT_EQ(page->totalLine(), nullptr);
}

// Saves four images for each brightness: first page, loading more, failed load and empty list. The
// container lives through both rounds, so each page opened has its own product id, 7 and 9 for
// light, 8 and 10 for dark, and starts with its own provider state.
TEST_F(StudentsPageTest, Gallery) {
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        auto list = run(1, 5);
        // The run starts at 1, so index 1 is student 2. This tile shows all the figures at once,
        // and the next one has a name long enough to test the layout.
        list[1]->isAnomalousLearning = true;
        list[1]->lastActiveAt = protocol::Timestamp::fromDateTime(
            QDateTime(QDate(2026, 12, 14), QTime(19, 42), Qt::LocalTime));
        list[1]->visits7d = 23;
        list[1]->drillDowns7d = 9;
        list[1]->masteredNodeCount = 7;
        list[1]->totalProblemNodeCount = 12;
        list[1]->dueNodeCount = 3;
        list[1]->overdueNodeCount = 2;
        list[2]->displayName = QStringLiteral("一个名字很长很长很长很长很长很长很长很长很长的学生");
        server.replyAlways("authorAnalytics", "getSpectrumStudents",
                           {.body = studentsPage(list, 57, true, QStringLiteral("c2"))});
        router.reset();
        window.reset();
        // Called directly because openStudents, when it finds no window, makes one in the default
        // light theme.
        showWindow(brightness);
        TeacherSpectrumStudentsPage *page =
            openStudents(brightness == ui::Brightness::light ? 7 : 8, QStringLiteral("高一 1 班"));
        ASSERT_NE(page, nullptr);
        renderGallery(QStringLiteral("teacher-spectrum-students-first-page"), brightness);

        // The next page held at the server: the footer spins.
        server.replyAlways("authorAnalytics", "getSpectrumStudents",
                           {.status = 500, .body = "{}", .held = true});
        // A plain click and not pressLoadMore, which would wait for the load to end while the
        // server is holding the reply.
        QTest::mouseClick(page->loadMoreButton(), Qt::LeftButton);
        ASSERT_TRUE(test_support::waitUntil([&] { return server.heldReplies() == 1; }));
        test_support::drainEvents();
        ASSERT_FALSE(page->loadMoreButton()->isEnabled());
        renderGallery(QStringLiteral("teacher-spectrum-students-loading-more"), brightness);

        server.releaseHeld();
        // The line is checked for null first, as the footer that carries it is not there in every
        // state of the page. The image that follows therefore shows the failed state with its
        // tiles.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return page->loadMoreErrorLine() && page->loadMoreErrorLine()->isVisible(); }));
        renderGallery(QStringLiteral("teacher-spectrum-students"), brightness);

        server.replyAlways("authorAnalytics", "getSpectrumStudents",
                           {.body = studentsPage({}, 0, false, std::nullopt)});
        ASSERT_NE(openStudents(brightness == ui::Brightness::light ? 9 : 10, QString()), nullptr);
        renderGallery(QStringLiteral("teacher-spectrum-students-empty"), brightness);
    }
}

}  // namespace
