// The data tab: who sees the dashboard and who the learner's own data, the switch only for
// authors, and the switch moving the state the spectrum tab follows.

#include "dashboard_fixture.h"
#include "features/spectrum_management/learner_data/student_data_view.h"
#include "lib/ui/layout.h"
#include "widgets/shared/client_switch.h"

namespace products_test {
namespace {

using namespace spectrum_management;
using test_support::waitUntil;

// The number of the enumerator goes into the failure messages of the table test, so learner is 0,
// author 1 and loading 2 there.
enum class Who { learner, author, loading };

// A user state with a fixed answer, put in place of the real one through a provider override.
// Learner and author differ in a single field: either viewerId or authorId is set, with the same
// id, and the page has to tell them apart by that. For loading there is no user at all.
class UserOf : public app::UserState {
public:
    explicit UserOf(Who who)
        : who_(who) {}

protected:
    app::UserValue build(state::Ref &) override {
        if (who_ == Who::loading)
            return app::UserValue::loading();
        auto user = std::make_shared<protocol::User>();
        user->id = kUserId;
        if (who_ == Who::author)
            user->authorId = kUserId;
        else
            user->viewerId = kUserId;
        return app::UserValue::data(user);
    }

private:
    Who who_;
};

// The fixture's container is replaced for each page shown, because the kind of user is fixed by an
// override when the container is made. Pages from an earlier call must be gone before the next
// one.
class DataPageTest : public DashboardFixture {
protected:
    DataPage *showPage(Who who, bool authorMode) {
        // The old container is disposed first, so no state of the previous user carries over to
        // the new page.
        root->dispose();
        // The new container starts without the fixture's overrides, so the client and the session
        // manager have to be given again next to the user. The user's lambda copies who, as it may
        // run after this function has returned.
        root = state::Container::root({
            app::clientProvider.overrideWithValue(client),
            app::sessionManagerProvider.overrideWithValue(
                std::shared_ptr<app::SessionManager>(sessions)),
            app::userStateProvider.overrideWith([who] { return std::make_shared<UserOf>(who); }),
        });
        // The mode is set before the page exists, so its first build already sees it.
        root->notifier(app::isAuthorProvider).setState(authorMode);
        showHome([] { return new DataPage(); });
        DataPage *page = nullptr;
        // A function that returns a value cannot use ASSERT, so a timeout is recorded and the
        // function goes on; callers must check the result for null.
        EXPECT_TRUE(waitUntil([&] {
            page = qobject_cast<DataPage *>(topPage());
            return page && page->body();
        }));
        test_support::drainEvents();
        return page;
    }
};

TEST_F(DataPageTest, TheBodyAndTheSwitchFollowTheUserAndTheirMode) {
    server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
    scriptStats(dashboardStats());
    scriptProducts({});
    // The dashboard needs both an author and the author mode; the switch needs an author alone. A
    // learner, or a user still loading, gets the learner's data even with the mode left on.
    const struct {
        Who who;
        bool authorMode;
        bool dashboard;
        bool switchShown;
    } rows[] = {
        {Who::learner, true, false, false}, {Who::learner, false, false, false},
        {Who::author, false, false, true},  {Who::author, true, true, true},
        {Who::loading, true, false, false},
    };
    for (const auto &row : rows) {
        DataPage *page = showPage(row.who, row.authorMode);
        ASSERT_NE(page, nullptr);
        // The row's label in failures: "1/0" is the author with the author mode off.
        const std::string name =
            std::to_string(int(row.who)) + "/" + std::to_string(row.authorMode);
        EXPECT_EQ(page->header()->title(), QStringLiteral("数据界面"));
        EXPECT_EQ(qobject_cast<AuthorDashboardView *>(page->body()) != nullptr, row.dashboard)
            << name;
        // Together with the check above, exactly one of the two bodies must be there in each row.
        EXPECT_EQ(qobject_cast<StudentDataView *>(page->body()) != nullptr, !row.dashboard) << name;
        EXPECT_EQ(page->clientSwitch() != nullptr, row.switchShown) << name;
        if (page->clientSwitch()) {
            EXPECT_TRUE(page->clientSwitch()->isVisible());
            EXPECT_EQ(page->clientSwitch()->value(), row.authorMode) << name;
        }
        // The page has to go before the next showPage disposes the container it reads from.
        router.reset();
        window.reset();
        test_support::drainEvents();
    }
}

TEST_F(DataPageTest, TheSwitchSetsTheAuthorModeAndTheBodyFollows) {
    server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
    scriptStats(dashboardStats());
    scriptProducts({});
    DataPage *page = showPage(Who::author, true);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->clientSwitch(), nullptr);
    // The page starts in author mode, so one click turns it off; the body follows on the same
    // page, without a new showPage.
    QTest::mouseClick(page->clientSwitch(), Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<StudentDataView *>(page->body()) != nullptr; }));
    // The click must change the shared state, not just the look of this switch, as other pages
    // read the same provider.
    EXPECT_FALSE(root->read(app::isAuthorProvider));
    EXPECT_FALSE(page->clientSwitch()->value());

    // The state set elsewhere (the spectrum tab's switch) moves this page too.
    root->notifier(app::isAuthorProvider).setState(true);
    ASSERT_TRUE(
        waitUntil([&] { return qobject_cast<AuthorDashboardView *>(page->body()) != nullptr; }));
    // The switch takes its value from the shared state too, so it does not lag behind when the
    // change comes from elsewhere.
    EXPECT_TRUE(page->clientSwitch()->value());
}

TEST_F(DataPageTest, GalleryOfTheLearnerFallbackAndTheAuthorsHeader) {
    server.replyAlways("viewerAccess", "getAccesses", {.body = "[]"});
    scriptStats(dashboardStats());
    scriptProducts({});
    for (const auto brightness : {ui::Brightness::light, ui::Brightness::dark}) {
        for (const auto &[who, name] :
             {std::pair{Who::learner, "learner"}, std::pair{Who::author, "author-learning"}}) {
            // The mode is off for both users, so they share the learner's body and the pictures
            // differ in the header, where only the author has the switch.
            ASSERT_NE(showPage(who, false), nullptr);
            // showPage takes no brightness, so the theme is set afterwards, and the events are
            // drained before the picture so that it shows the new theme and size.
            host->setTheme(ui::themeFor(ui::PaletteName::zinc, brightness), false);
            window->resize(800, 500);
            test_support::drainEvents();
            renderGallery(QStringLiteral("data-page-%1").arg(QString::fromLatin1(name)),
                          brightness);
            router.reset();
            window.reset();
            test_support::drainEvents();
        }
    }
}

}  // namespace
}  // namespace products_test
